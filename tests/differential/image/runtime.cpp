// The half of a generated program's image that is the same on both machines and linked right
// after the program, so that every code address a report can show (a stacked PC or LR, also one
// inside a handler that was preempted) is the same on both: the vector table, reset, the
// exception handler that logs each exception and resumes past a fault, the checkpoint that folds
// the registers into a hash, and the end that saves the final state for report_printer.cpp.
#include <stdint.h>

#include "layout.hpp"
#include "scs_registers.hpp"
#include "system_registers.hpp"

extern "C" {
extern const uint32_t diff_seed;  // the program's own
void diff_program();
[[noreturn]] void diff_report();  // report_printer.cpp
}

namespace {

volatile uint32_t& word(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(address);
}

void barrier() {
    asm volatile("dsb\n isb" ::: "memory");
}

// The next word of a xorshift sequence: the scratch pattern.
uint32_t next(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Where an interrupt pended by a store is taken may be anywhere between that store and the ISB
// after it (QEMU takes it at once, efr32sim at the end of the block): the record shows the PC
// after the barriers, where both must have taken it.
uint32_t after_barriers(uint32_t pc) {
    for (;;) {
        const volatile uint16_t* code = reinterpret_cast<const volatile uint16_t*>(pc);
        const bool barrier = code[0] == 0xF3BF && (code[1] & 0xFFCF) == 0x8F4F;  // DSB, DMB, ISB
        if (!barrier) {
            return pc;
        }
        pc += 4;
    }
}

bool is_fault(uint32_t number) {
    return number >= scs::kHardFault && number <= scs::kUsageFault;
}

bool fp_enabled() {
    return (word(scs::CPACR) & scs::CPACR_CP10_CP11_FULL) == scs::CPACR_CP10_CP11_FULL;
}

bool failed_to_stack(uint32_t cfsr) {
    return (cfsr & (sysreg::CFSR_STKERR | sysreg::CFSR_MSTKERR)) != 0;
}

void log_exception(uint32_t number, const volatile uint32_t* frame, uint32_t exc_return,
                   uint32_t cfsr, uint32_t hfsr) {
    const uint32_t count = word(layout::kRecordCount);
    word(layout::kRecordCount) = count + 1;
    if (count >= layout::kMaxRecords) {
        return;
    }
    volatile uint32_t* record =
        reinterpret_cast<volatile uint32_t*>(layout::kLog) + count * layout::kRecordWords;
    record[layout::kRecException] = number;
    // A tick's frame is wherever the thread was when it came: what it shows is timing.
    const bool timed = number == scs::kSystick;
    const bool no_frame = timed || failed_to_stack(cfsr);
    for (uint32_t i = 0; i < 8; ++i) {
        record[layout::kRecR0 + i] = no_frame ? 0 : frame[i];
    }
    // A refused return's frame is that of the exception that tried it, perhaps an interrupt's.
    const bool refused = (cfsr & sysreg::CFSR_INVPC) != 0;
    if (!no_frame && ((!is_fault(number) && number != scs::kSvcall) || refused)) {
        record[layout::kRecPc] = after_barriers(frame[6]);
    }
    record[layout::kRecExcReturn] = exc_return;
    uint32_t control;
    asm volatile("mrs %0, control" : "=r"(control));
    record[layout::kRecControl] = control;
    record[layout::kRecCfsr] = cfsr;
    record[layout::kRecHfsr] = hfsr;
    uint32_t far = 0;
    if ((cfsr & scs::CFSR_MMARVALID) != 0) {
        far = word(scs::MMFAR);
    } else if ((cfsr & scs::CFSR_BFARVALID) != 0) {
        far = word(scs::BFAR);
    }
    record[layout::kRecFar] = far;
    // Whether the next tick is already pending when its handler looks is timing too.
    record[layout::kRecIcsr] = word(scs::ICSR) & (timed ? sysreg::ICSR_VECTACTIVE_RETTOBASE : ~0u);
    record[layout::kRecShcsr] = word(scs::SHCSR);
}

// Past the instruction that faulted, or back to the caller of a branch that could not fetch.
void resume(volatile uint32_t* frame, uint32_t cfsr) {
    if ((cfsr & (sysreg::CFSR_IACCVIOL | sysreg::CFSR_IBUSERR | sysreg::CFSR_INVSTATE)) != 0) {
        frame[6] = frame[5] & ~1u;
        frame[7] = frame[7] | sysreg::XPSR_T;
    } else if ((cfsr & sysreg::CFSR_RESUME_PAST) != 0) {
        const uint16_t first = *reinterpret_cast<const uint16_t*>(frame[6]);
        frame[6] = frame[6] + (first >= 0xE800 ? 4 : 2);
    }
    // Otherwise an SVC escalated to HardFault: its frame already returns past it.
}

// The thread's process stack pointed nowhere: a frame on a good one that returns where the
// program said, and the thread goes on there.
void restack() {
    volatile uint32_t* frame = reinterpret_cast<volatile uint32_t*>(layout::kProcessStackTop - 32);
    for (uint32_t i = 0; i < 6; ++i) {
        frame[i] = 0;
    }
    frame[6] = word(layout::kResumeAt) & ~1u;
    frame[7] = sysreg::XPSR_T;
    asm volatile("msr psp, %0" ::"r"(frame) : "memory");
}

// An SVC's result, in r0, from its four arguments and its immediate; SVC 255 also gives the
// thread its privilege back.
void serve_call(volatile uint32_t* frame) {
    const uint32_t immediate = *reinterpret_cast<const uint8_t*>(frame[6] - 2);
    if (immediate == layout::kSvcPrivilege) {
        uint32_t control;
        asm volatile("mrs %0, control" : "=r"(control));
        asm volatile("msr control, %0\n isb" ::"r"(control & ~1u) : "memory");
    }
    frame[0] = (frame[0] ^ (frame[1] << 3)) + frame[2] - frame[3] + immediate * 0x9E3779B9u;
}

// A refused return's fault outranks whatever may be pending: UsageFault is disabled (HardFault is
// taken) or at priority 0. Where a pending exception outranks it, the Armv7-M ARM takes the
// UsageFault and lets the other preempt it, while QEMU chains to the other with the refused
// EXC_RETURN in LR.
bool refusal_outranks_pending() {
    return (word(scs::SHCSR) & scs::SHCSR_USGFAULTENA) == 0 ||
           (word(sysreg::SHPR1) & sysreg::kPriorityBits & 0x00FF0000u) == 0;
}

// Returns the EXC_RETURN to leave with.
uint32_t act(uint32_t number, uint32_t exc_return) {
    if (number >= layout::kActionCount) {
        return exc_return;
    }
    volatile uint32_t* action = reinterpret_cast<volatile uint32_t*>(layout::kActions) + 2 * number;
    const uint32_t pend = action[0];
    const uint32_t flags = action[1];
    action[0] = 0;
    action[1] = 0;
    if ((flags & layout::kActionStopTick) != 0) {
        word(scs::SYST_CSR) = 0;
        word(scs::ICSR) = scs::ICSR_PENDSTCLR;
    }
    if ((flags & layout::kActionUseFp) != 0 && fp_enabled()) {
        asm volatile(
            ".fpu fpv4-sp-d16\n"
            "vmov s0, %0\n"
            "vadd.f32 s0, s0, s0\n"
            "vmov s15, s0\n" ::"r"(number | 0x3F800000u)
            : "memory");
    }
    if (pend != 0) {
        word(scs::NVIC_ISPR0) = pend;
        barrier();
    }
    if ((flags & layout::kActionPendSv) != 0) {
        word(scs::ICSR) = sysreg::ICSR_PENDSVSET;
        barrier();
    }
    if ((flags & layout::kActionBadReturn) != 0 && refusal_outranks_pending()) {
        word(layout::kSavedReturn) = exc_return;
        return 0xFFFFFFF0u | (pend & 0xE);  // a reserved value: INVPC
    }
    return exc_return;
}

}  // namespace

extern "C" uint32_t diff_on_exception(volatile uint32_t* frame, uint32_t exc_return,
                                      volatile uint32_t* main_frame) {
    uint32_t number;
    asm volatile("mrs %0, ipsr" : "=r"(number));
    number &= 0x1FF;
    const uint32_t cfsr = word(scs::CFSR);
    const uint32_t hfsr = word(scs::HFSR);
    if (is_fault(number) && (cfsr & sysreg::CFSR_INVPC) != 0) {
        // LR holds the refused EXC_RETURN, which names no stack: the frame is on the one the
        // right EXC_RETURN names.
        if ((word(layout::kSavedReturn) & 4) == 0) {
            frame = main_frame;
        } else {
            asm volatile("mrs %0, psp" : "=r"(frame));
        }
    }
    log_exception(number, frame, exc_return, cfsr, hfsr);
    if (is_fault(number)) {
        word(scs::CFSR) = cfsr;  // write one to clear: the next fault's record starts afresh
        word(scs::HFSR) = hfsr;
        if ((cfsr & sysreg::CFSR_INVPC) != 0) {
            // A refused exception return: the frame is that of the exception that tried it.
            return act(number, word(layout::kSavedReturn));
        }
        if (failed_to_stack(cfsr)) {
            restack();
        } else {
            resume(frame, cfsr);
        }
    } else if (number == scs::kSvcall) {
        serve_call(frame);
    }
    return act(number, exc_return);
}

// Every exception's entry: the frame from the stack EXC_RETURN names (and MSP, for a refused
// return's), and the return with the EXC_RETURN diff_on_exception gives back.
extern "C" __attribute__((naked)) void diff_exception_entry() {
    asm volatile(
        "tst lr, #4\n"
        "ite eq\n"
        "mrseq r0, msp\n"
        "mrsne r0, psp\n"
        "mov r1, lr\n"
        "mrs r2, msp\n"
        "push {r4, lr}\n"
        "bl diff_on_exception\n"
        "pop {r4, lr}\n"
        "bx r0\n");
}

// Called with BL between a program's groups: folds r0-r12 and the APSR (flags, Q, GE) into the
// check hash and returns with every register and flag as it found them (LR is the call's own).
extern "C" __attribute__((naked)) void diff_checkpoint() {
    asm volatile(
        "push {r0-r12, lr}\n"
        "mrs r4, apsr\n"
        "mov r0, sp\n"
        "movw r1, #:lower16:%c0\n"
        "movt r1, #:upper16:%c0\n"
        "ldr r2, [r1]\n"
        "movw r3, #0x0193\n"
        "movt r3, #0x0100\n"  // the FNV prime
        "movs r5, #13\n"
        "1: ldr r6, [r0], #4\n"
        "eors r2, r2, r6\n"
        "muls r2, r3, r2\n"
        "subs r5, r5, #1\n"
        "bne 1b\n"
        "eors r2, r2, r4\n"
        "muls r2, r3, r2\n"
        "str r2, [r1]\n"
        "ldr r2, [r1, #4]\n"
        "adds r2, r2, #1\n"
        "str r2, [r1, #4]\n"
        "msr apsr_nzcvqg, r4\n"
        "pop {r0-r12, lr}\n"
        "bx lr\n" ::"i"(layout::kCheckHash));
}

namespace {

uint32_t& final_word(uint32_t index) {
    return reinterpret_cast<uint32_t*>(layout::kFinalRegs)[index];
}

}  // namespace

// After the program's last group: what the thread left, then every mask cleared so that what
// it left pending is taken and logged.
extern "C" [[noreturn]] void diff_finish_state() {
    uint32_t value;
    asm volatile("mrs %0, control" : "=r"(value));
    final_word(layout::kFinControl) = value;
    asm volatile("mrs %0, primask" : "=r"(value));
    final_word(layout::kFinPrimask) = value;
    asm volatile("mrs %0, basepri" : "=r"(value));
    final_word(layout::kFinBasepri) = value;
    asm volatile("mrs %0, faultmask" : "=r"(value));
    final_word(layout::kFinFaultmask) = value;
    asm volatile("mrs %0, psp" : "=r"(value));
    final_word(layout::kFinPsp) = value;
    final_word(layout::kFinIser) = word(scs::NVIC_ISER0);
    final_word(layout::kFinIspr) = word(scs::NVIC_ISPR0);
    final_word(layout::kFinIabr) = word(sysreg::NVIC_IABR0);
    final_word(layout::kFinIcsr) = word(scs::ICSR);
    final_word(layout::kFinShcsr) = word(scs::SHCSR);
    final_word(layout::kFinCfsr) = word(scs::CFSR);
    final_word(layout::kFinHfsr) = word(scs::HFSR);
    final_word(layout::kFinCcr) = word(scs::CCR);
    final_word(layout::kFinAircr) = word(sysreg::AIRCR) & sysreg::AIRCR_PRIGROUP;
    final_word(layout::kFinShpr1) = word(sysreg::SHPR1) & sysreg::kPriorityBits;
    final_word(layout::kFinShpr2) = word(sysreg::SHPR2) & sysreg::kPriorityBits;
    final_word(layout::kFinShpr3) = word(sysreg::SHPR3) & sysreg::kPriorityBits;
    final_word(layout::kFinCpacr) = word(scs::CPACR);
    for (uint32_t i = 0; i < layout::kFinIprWords; ++i) {
        final_word(layout::kFinIpr + i) = word(scs::NVIC_IPR0 + 4 * i) & sysreg::kPriorityBits;
    }
    word(layout::kFpSaved) = 0;
    if (fp_enabled()) {
        asm volatile(".fpu fpv4-sp-d16\n vstmia %0, {s0-s31}" ::"r"(layout::kFinalFp) : "memory");
        asm volatile(".fpu fpv4-sp-d16\n vmrs %0, fpscr" : "=r"(value));
        word(layout::kFinalFp + 4 * 32) = value;
        word(layout::kFpSaved) = 1;
    }
    asm volatile(
        "cpsie i\n"
        "cpsie f\n"
        "msr basepri, %0\n"
        "isb\n" ::"r"(0u)
        : "memory");
    final_word(layout::kFinLateIspr) = word(scs::NVIC_ISPR0);
    final_word(layout::kFinLateIcsr) = word(scs::ICSR);
    diff_report();
}

// The program ends with a branch here: r0-r12, the APSR and MSP as it left them.
extern "C" __attribute__((naked, noreturn)) void diff_finish() {
    asm volatile(
        "push {r12}\n"
        "movw r12, #:lower16:%c0\n"
        "movt r12, #:upper16:%c0\n"
        "stmia r12!, {r0-r11}\n"
        "pop {r0}\n"
        "str r0, [r12], #4\n"
        "mrs r0, apsr\n"
        "str r0, [r12], #4\n"
        "mov r0, sp\n"
        "str r0, [r12]\n"
        "b diff_finish_state\n" ::"i"(layout::kFinalRegs));
}

// The program starts with every register pointing into the scratch RAM and the flags clear, so
// that a shrunk program whose constants were cut still loads and stores where both machines
// have RAM (address 0 is RAM on the mps2-an386 board, flash on the EFR32).
extern "C" __attribute__((naked, noreturn)) void diff_start() {
    asm volatile(
        "movw r0, #:lower16:%c0\n"
        "movt r0, #:upper16:%c0\n"
        "mov r1, r0\n mov r2, r0\n mov r3, r0\n mov r4, r0\n mov r5, r0\n mov r6, r0\n"
        "mov r7, r0\n mov r8, r0\n mov r9, r0\n mov r10, r0\n mov r11, r0\n mov r12, r0\n"
        "msr apsr_nzcvqg, r0\n"
        "bl diff_program\n"
        "b .\n" ::"i"(layout::kScratch + layout::kScratchSize / 2));
}

extern "C" [[noreturn]] void Reset_Handler() {
    for (uint32_t a = layout::kState; a < layout::kLog + layout::kMaxRecords * 64; a += 4) {
        word(a) = 0;
    }
    uint32_t x = diff_seed | 1;
    for (uint32_t a = layout::kScratch; a < layout::kScratch + layout::kScratchSize; a += 4) {
        x = next(x);
        word(a) = x;
    }
    asm volatile("msr psp, %0" ::"r"(layout::kProcessStackTop));
    diff_start();
}

namespace {

using Handler = void (*)();
struct VectorTable {
    uint32_t initial_sp;
    Handler handlers[layout::kActionCount - 1];
};

constexpr VectorTable make_vectors() {
    VectorTable table{layout::kMainStackTop, {}};
    table.handlers[0] = Reset_Handler;
    for (uint32_t i = 1; i < layout::kActionCount - 1; ++i) {
        table.handlers[i] = diff_exception_entry;
    }
    return table;
}

__attribute__((section(".vectors"), used)) constexpr VectorTable vectors = make_vectors();

}  // namespace
