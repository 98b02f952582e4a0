// Thread mode as an RTOS runs it: on the process stack (CONTROL.SPSEL), unprivileged
// (CONTROL.nPRIV), and the registers an exception return gives back to the thread.
#include "runtime.hpp"

namespace {

uint32_t read_control() {
    uint32_t control;
    asm volatile("mrs %0, control" : "=r"(control));
    return control;
}

uint32_t read_msp() {
    uint32_t msp;
    asm volatile("mrs %0, msp" : "=r"(msp));
    return msp;
}

void write_control(uint32_t control) {
    asm volatile("msr control, %0\n isb" ::"r"(control) : "memory");
}

// The handlers' own stack, apart from the thread's.
alignas(8) uint32_t main_stack[256];

// An SVC handler that makes the thread privileged again.
uint32_t make_privileged(uint32_t, uint32_t exc_return) {
    write_control(read_control() & ~1u);
    return exc_return;
}

constexpr uint32_t kLow = 5;  // an external interrupt no device drives (exception 21)

}  // namespace

namespace cases {

// A thread on PSP takes an SVC and comes back on PSP (CONTROL.SPSEL 1), with MSP as the handler
// left it.
void psp_svc() {
    core::use_process_stack(main_stack + 256);
    const uint32_t msp = read_msp();
    asm volatile("svc #0" ::: "memory");
    report::value("control", read_control());
    report::note(read_msp() == msp ? "msp kept" : "msp changed");
}

// The handler clobbers r0-r3 and r12; the return restores them from the frame, in their slots.
void return_registers() {
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        asm volatile(
            "mov r0, #0\n"
            "mov r1, #0\n"
            "mov r2, #0\n"
            "mov r3, #0\n"
            "mov r12, #0\n" ::
                : "r0", "r1", "r2", "r3", "r12");
        return exc_return;
    };
    uint32_t seen[6];
    asm volatile(
        "push {r4, lr}\n"
        "mov r4, %0\n"
        "mov r0, #0x10\n"
        "mov r1, #0x11\n"
        "mov r2, #0x12\n"
        "mov r3, #0x13\n"
        "mov r12, #0x1c\n"
        "mov lr, #0x1e\n"
        "svc #0\n"
        "str r0, [r4, #0]\n"
        "str r1, [r4, #4]\n"
        "str r2, [r4, #8]\n"
        "str r3, [r4, #12]\n"
        "str r12, [r4, #16]\n"
        "str lr, [r4, #20]\n"
        "pop {r4, lr}\n" ::"r"(seen)
        : "r0", "r1", "r2", "r3", "r12", "memory");
    for (uint32_t word : seen) {
        report::value("reg", word);
    }
}

// An unprivileged thread: its CPS and its MSR to PRIMASK, BASEPRI, FAULTMASK and CONTROL change
// nothing; it still takes an SVC (on the main stack), whose handler makes it privileged again.
void unprivileged_svc() {
    write_control(1);
    asm volatile("cpsid i\n cpsid f" ::: "memory");
    asm volatile("msr basepri, %0\n msr primask, %1\n isb" ::"r"(0x40u), "r"(1u) : "memory");
    write_control(3);
    uint32_t primask, faultmask, basepri;
    asm volatile("mrs %0, primask\n mrs %1, faultmask\n mrs %2, basepri"
                 : "=r"(primask), "=r"(faultmask), "=r"(basepri));
    report::value("control", read_control());
    report::value("masks", primask | faultmask << 1 | basepri << 8);
    core::exception_hook = make_privileged;
    asm volatile("svc #0" ::: "memory");
    report::value("control", read_control());
}

// The same thread on the process stack.
void unprivileged_psp() {
    core::use_process_stack(main_stack + 256);
    write_control(3);
    core::exception_hook = make_privileged;
    asm volatile("svc #0" ::: "memory");
    report::value("control", read_control());
}

// An unprivileged access to the System Control Space is a precise BusFault.
void unprivileged_scs_write() {
    write_control(1);
    board::reg(scs::SHPR3) = 0;
}

void unprivileged_scs_read() {
    write_control(1);
    report::value("cpuid", board::reg(scs::CPUID));
}

// STIR is open to an unprivileged thread while CCR.USERSETMPEND is set.
void unprivileged_stir() {
    board::reg(scs::NVIC_ISER0) = 1u << kLow;
    board::reg(scs::CCR) = board::reg(scs::CCR) | scs::CCR_USERSETMPEND;
    scs::barrier();
    write_control(1);
    board::reg(scs::STIR) = kLow;
    scs::barrier();
    report::note("pended");
}

}  // namespace cases
