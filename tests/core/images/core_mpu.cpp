// The MPU (Armv7-M PMSA, 8 regions): its registers, the access permissions of its regions for
// privileged and unprivileged code, XN, subregions, overlapping regions, the default map under
// PRIVDEFENA, the frames of exception entry and return, and HFNMIENA. Each case guards a
// 32-byte-aligned area of SRAM past the fixtures' stack and data, at kArea.
#include "runtime.hpp"

namespace {

constexpr uint32_t kArea = 0x20010000;

// AP: access for privileged / unprivileged code.
constexpr uint32_t kNoAccess = 0;
constexpr uint32_t kPrivilegedRw = 1;
constexpr uint32_t kUnprivilegedRo = 2;
constexpr uint32_t kFullAccess = 3;
constexpr uint32_t kReadOnly = 6;

constexpr uint32_t kFlashLog2 = 20;
constexpr uint32_t kSramLog2 = 15;        // the fixtures' data and stack: 0x20000000-0x20007FFF
constexpr uint32_t kPeripheralLog2 = 20;  // both consoles: 0x40000000-0x400FFFFF

void region(uint32_t number, uint32_t base, uint32_t size_log2, uint32_t ap, uint32_t extra = 0) {
    board::reg(scs::MPU_RBAR) = base | scs::MPU_RBAR_VALID | number;
    board::reg(scs::MPU_RASR) = (ap << scs::MPU_RASR_AP_SHIFT) |
                                ((size_log2 - 1) << scs::MPU_RASR_SIZE_SHIFT) | extra |
                                scs::MPU_RASR_ENABLE;
}

// Region 0 covers the whole map with full access: what higher regions leave, anyone may use.
void background() {
    region(0, 0, 32, kFullAccess);
}

void mpu_on(uint32_t ctrl) {
    board::reg(scs::SHCSR) = board::reg(scs::SHCSR) | scs::SHCSR_MEMFAULTENA;
    board::reg(scs::MPU_CTRL) = ctrl | scs::MPU_CTRL_ENABLE;
    scs::barrier();
}

uint32_t read(uint32_t address) {
    return board::reg(address);
}

void drop_privilege() {
    asm volatile("msr control, %0\n isb" ::"r"(1u) : "memory");
}

}  // namespace

namespace cases {

// MPU_TYPE: 8 unified regions. An RBAR write with VALID selects its region in RNR; RBAR reads
// back ADDR and the region; an alias reaches the same region.
void registers() {
    report::value("type", board::reg(scs::MPU_TYPE));
    board::reg(scs::MPU_RBAR) = kArea | scs::MPU_RBAR_VALID | 5;
    report::value("rnr", board::reg(scs::MPU_RNR));
    board::reg(scs::MPU_RASR_A1) = (kReadOnly << scs::MPU_RASR_AP_SHIFT) | scs::MPU_RASR_XN |
                                   (0x81u << scs::MPU_RASR_SRD_SHIFT) |
                                   (9u << scs::MPU_RASR_SIZE_SHIFT);
    report::value("rbar", board::reg(scs::MPU_RBAR));
    report::value("rasr", board::reg(scs::MPU_RASR));
    board::reg(scs::MPU_RNR) = 2;
    report::value("rbar", board::reg(scs::MPU_RBAR_A1));
}

// A privileged read of a no-access region: DACCVIOL, MMFAR the address read.
void read_no_access() {
    background();
    region(1, kArea, 5, kNoAccess);
    mpu_on(0);
    report::value("read", read(kArea + 4));
}

// An unprivileged thread reads a region that is read-only to it, then writes it.
void unprivileged_write() {
    board::reg(kArea) = 0x1234;
    background();
    region(1, kArea, 5, kUnprivilegedRo);
    mpu_on(0);
    drop_privilege();
    report::value("read", read(kArea));
    board::reg(kArea + 8) = 1;
}

// Code copied to SRAM runs; once its region is XN, the call faults on the fetch: IACCVIOL,
// without MMFAR.
void fetch_execute_never() {
    board::reg(kArea) = 0x47704770;  // bx lr; bx lr
    scs::barrier();
    background();
    region(1, kArea, 5, kFullAccess);
    mpu_on(0);
    const auto code = reinterpret_cast<void (*)()>(kArea | 1);
    code();
    report::note("ran");
    region(1, kArea, 5, kFullAccess, scs::MPU_RASR_XN);
    scs::barrier();
    code();
}

// Regions for the code, the stack and the console only. With PRIVDEFENA, privileged code reads an
// address no region holds through the default map; without it, that read faults.
void privdefena() {
    board::reg(kArea + 0x40) = 0x55;
    region(0, 0, kFlashLog2, kFullAccess);
    region(1, 0x20000000, kSramLog2, kFullAccess);
    region(2, 0x40000000, kPeripheralLog2, kFullAccess, scs::MPU_RASR_XN);
    mpu_on(scs::MPU_CTRL_PRIVDEFENA);
    report::value("read", read(kArea + 0x40));
    board::reg(scs::MPU_CTRL) = scs::MPU_CTRL_ENABLE;
    scs::barrier();
    report::value("read", read(kArea + 0x40));
}

// An 8 KiB no-access region with subregion 1 disabled: that 1 KiB falls to the background. The
// two reads are 1 KiB apart: QEMU's mps2-an386 lets the second through when both are in one 1 KiB
// page (the MPU of the silicon checks each access).
void subregion() {
    board::reg(kArea + 0x400) = 0x66;
    background();
    region(1, kArea, 13, kNoAccess, 1u << (scs::MPU_RASR_SRD_SHIFT + 1));
    mpu_on(0);
    report::value("read", read(kArea + 0x400));
    report::value("read", read(kArea + 0x800));
}

// Where regions overlap, the higher-numbered one decides: region 2 opens 256 bytes of the
// no-access region 1.
void overlap() {
    board::reg(kArea + 0x100) = 0x77;
    background();
    region(1, kArea, 10, kNoAccess);
    region(2, kArea + 0x100, 8, kFullAccess);
    mpu_on(0);
    report::value("read", read(kArea + 0x100));
    report::value("read", read(kArea + 0x200));
}

// An SVC whose frame would go to a read-only process stack: MSTKERR, no MMFAR.
void stacking_read_only() {
    background();
    region(1, kArea, 8, kReadOnly);
    mpu_on(0);
    core::svc_on_process_stack(kArea + 0x100);
}

// The SVC handler makes the frame's region no-access before it returns: MUNSTKERR.
void unstacking_no_access() {
    background();
    region(1, kArea, 8, kFullAccess);
    mpu_on(0);
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        region(1, kArea, 8, kNoAccess);
        return exc_return;
    };
    core::svc_on_process_stack(kArea + 0x100);
}

// A thread on the process stack with an FP context takes an SVC: the extended frame is reserved,
// its FP part (0x20..0x67 of the frame) stored only when the handler first uses the FPU. That part
// lies in a read-only region: the handler's FP instruction takes MLSPERR, a MemManage fault that
// preempts the SVC handler (which runs at a lower priority).
void lazy_fp_read_only() {
    board::reg(scs::CPACR) = scs::CPACR_CP10_CP11_FULL;
    board::reg(scs::SHPR2) = 0x80u << 24;
    background();
    constexpr uint32_t kTop = kArea + 0x108;  // the frame at kArea + 0xA0, its FP part at + 0xC0
    region(1, kArea + 0xC0, 6, kReadOnly);
    mpu_on(0);
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        asm volatile(".fpu fpv4-sp-d16\n vmov.f32 s1, #1.5\n vadd.f32 s1, s1, s1" ::: "s1");
        return exc_return;
    };
    asm volatile(
        "msr psp, %0\n"
        "mrs r1, control\n"
        "orr r1, r1, #2\n"
        "msr control, r1\n"
        "isb\n"
        ".fpu fpv4-sp-d16\n"
        "vmov.f32 s0, #1.5\n"
        "vadd.f32 s0, s0, s0\n"
        "svc #0\n" ::"r"(kTop)
        : "r1", "memory");
}

// With HFNMIENA clear the MPU is off while HardFault runs: the handler of a DACCVIOL escalated
// to HardFault (MemManage disabled) reads what the thread could not.
void hfnmiena_clear() {
    alignas(128) static core::VectorTable table;
    core::use_vectors(table, scs::kHardFault, [] {
        report::value("read", read(kArea));
        report::value("cfsr", board::reg(scs::CFSR));
        report::value("hfsr", board::reg(scs::HFSR));
        report::end();
    });
    board::reg(kArea) = 0x88;
    background();
    region(1, kArea, 5, kNoAccess);
    board::reg(scs::MPU_CTRL) = scs::MPU_CTRL_ENABLE;
    scs::barrier();
    report::value("read", read(kArea));
}

// FAULTMASK raises the execution priority to -1: with HFNMIENA clear the MPU lets the read of a
// no-access region through, and checks it again once FAULTMASK is cleared.
void faultmask() {
    board::reg(kArea) = 0x99;
    background();
    region(1, kArea, 5, kNoAccess);
    mpu_on(0);
    asm volatile("cpsid f" ::: "memory");
    const uint32_t seen = read(kArea);
    asm volatile("cpsie f" ::: "memory");
    report::value("read", seen);
    report::value("read", read(kArea));
}

}  // namespace cases
