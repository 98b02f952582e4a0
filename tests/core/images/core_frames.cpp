// What an exception frame carries across the entry and the return, and what a refused return
// leaves active: the stacked EPSR.T of a branch to an even address, of an even vector and of a
// return to a frame with T clear, the GE flags a return takes from the frame, a handler that
// returns once with a reserved EXC_RETURN and then right, a stacking fault less urgent than the
// exception it stacked, and a handler address that looks like an EXC_RETURN.
#include "runtime.hpp"

namespace {

constexpr uint32_t kXpsrThumb = 1u << 24;
constexpr uint32_t kXpsrGe = 0xFu << 16;
constexpr uint32_t kShcsrSvcallAct = 1u << 7;
constexpr uint32_t kShcsrBusFaultPended = 1u << 14;
constexpr uint32_t kBusFaultPriority = 0xE000ED19;    // SHPR1 byte 1
constexpr uint32_t kUsageFaultPriority = 0xE000ED1A;  // SHPR1 byte 2
constexpr uint32_t kNowhere = 0x60000100;             // unmapped on both machines
constexpr uint32_t kLine = 5;                         // an external interrupt no device drives

alignas(8) uint32_t main_stack[256];
alignas(128) core::VectorTable table;

// The EXC_RETURN the SVCall was entered with, for the fault that follows its refused return.
uint32_t saved_return;

void landing() {
    report::value("landed", 0);
}

// A fault handler that shows the frame's xPSR T bit and ends the report.
extern "C" void show_thumb_bit(const uint32_t* frame, uint32_t exc_return) {
    report::exception(3, exc_return);
    report::value("stacked_t", frame[7] & kXpsrThumb);
    report::end();
}

extern "C" __attribute__((naked)) void thumb_bit_handler() {
    asm volatile(
        "tst lr, #4\n"  // the frame is on the stack EXC_RETURN names
        "ite eq\n"
        "mrseq r0, msp\n"
        "mrsne r0, psp\n"
        "mov r1, lr\n"
        "b show_thumb_bit\n");
}

// A fault handler that reports itself, clears the fault status and returns with the EXC_RETURN
// the refused one replaced.
extern "C" uint32_t return_again(uint32_t exc_return) {
    uint32_t number;
    asm volatile("mrs %0, ipsr" : "=r"(number));
    report::exception(number & 0x1FF, exc_return);
    board::reg(scs::CFSR) = board::reg(scs::CFSR);
    board::reg(scs::HFSR) = board::reg(scs::HFSR);
    return saved_return;
}

extern "C" __attribute__((naked)) void return_again_handler() {
    asm volatile(
        "mov r0, lr\n"
        "push {r4, lr}\n"
        "bl return_again\n"
        "pop {r4, lr}\n"
        "bx r0\n");
}

// The SVCall returns with EXC_RETURN bits 3:0 0b0000 (reserved); the fault it raises returns with
// the SVCall's own, to the thread.
void refused_then_right(uint32_t fault) {
    core::use_vectors(table, fault, return_again_handler);
    core::exception_hook = [](uint32_t exception, uint32_t exc_return) -> uint32_t {
        if (exception != scs::kSvcall) {
            return exc_return;
        }
        saved_return = exc_return;
        return 0xFFFFFFF0;
    };
    asm volatile("svc #0" ::: "memory");
    core::exception_hook = nullptr;
    report::value("svcallact", board::reg(scs::SHCSR) & kShcsrSvcallAct);
}

}  // namespace

namespace cases {

// BLX to an even address clears EPSR.T; the first instruction there is an INVSTATE UsageFault,
// whose frame holds xPSR as it was, T clear (Armv7-M ARM BLXWritePC, PushStack).
void invstate_thumb_clear() {
    core::use_vectors(table, scs::kHardFault, thumb_bit_handler);
    asm volatile("blx %0" ::"r"(reinterpret_cast<uint32_t>(&landing) & ~1u) : "lr");
}

// An SVCall vector with bit 0 clear: the entry loads EPSR.T from it, and the handler's first
// instruction is an INVSTATE UsageFault, escalated, whose frame holds xPSR with T clear
// (Armv7-M ARM ExceptionTaken, PushStack).
void vector_thumb_clear() {
    core::use_vectors(table, scs::kHardFault, thumb_bit_handler);
    table.handlers[scs::kSvcall - 1] =
        reinterpret_cast<core::Handler>(reinterpret_cast<uint32_t>(&landing) & ~1u);
    scs::barrier();
    asm volatile("svc #0" ::: "memory");
}

// A return to a frame whose xPSR has T clear: the return loads EPSR.T from it, and the first
// instruction back in the thread is an INVSTATE UsageFault, escalated, whose frame holds xPSR
// with T clear (Armv7-M ARM ExceptionReturn, PopStack). The thread runs on PSP, where the hook
// finds the frame.
void return_thumb_clear() {
    core::use_vectors(table, scs::kHardFault, thumb_bit_handler);
    core::use_process_stack(main_stack + 256);
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        uint32_t* frame;
        asm volatile("mrs %0, psp" : "=r"(frame));
        frame[7] &= ~kXpsrThumb;
        return exc_return;
    };
    // The return address word-aligned: the core faults there for EPSR.T alone.
    asm volatile(
        ".balign 4\n"
        "nop\n"
        "svc #0\n" ::
            : "memory");
}

// A return to thread mode whose frame holds a non-zero IPSR is an INVPC UsageFault. The returning
// SVCall was deactivated before the frame was read (Armv7-M ARM ExceptionReturn), so the enabled
// UsageFault preempts the thread in its own right. The thread runs on PSP, where the hook finds
// the frame.
void return_ipsr_mismatch() {
    board::reg(scs::SHCSR) = scs::SHCSR_USGFAULTENA;
    scs::barrier();
    core::use_process_stack(main_stack + 256);
    core::exception_hook = [](uint32_t exception, uint32_t exc_return) -> uint32_t {
        if (exception == scs::kSvcall) {
            uint32_t* frame;
            asm volatile("mrs %0, psp" : "=r"(frame));
            frame[7] |= scs::kSvcall;
        }
        return exc_return;
    };
    asm volatile("svc #0" ::: "memory");
}

// The return writes the whole APSR from the frame, GE[3:0] too. The thread runs on PSP, where
// the hook finds the frame.
void ge_restored() {
    core::use_process_stack(main_stack + 256);
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        uint32_t* frame;
        asm volatile("mrs %0, psp" : "=r"(frame));
        frame[7] = (frame[7] & ~kXpsrGe) | (0xAu << 16);
        return exc_return;
    };
    uint32_t apsr;
    asm volatile(
        "msr apsr_nzcvqg, %1\n"
        "svc #0\n"
        "mrs %0, apsr\n"
        : "=r"(apsr)
        : "r"(0u)
        : "cc", "memory");
    report::value("ge", apsr & kXpsrGe);
}

// The refused return deactivates the SVCall (Armv7-M ARM ExceptionReturn, DeActivate): the
// UsageFault, disabled, escalates to HardFault, whose return to the thread is then a good one.
void refused_return_hardfault() {
    refused_then_right(scs::kHardFault);
}

// With the SVCall no longer active, the enabled UsageFault preempts the thread in its own right.
void refused_return_usagefault() {
    board::reg(scs::SHCSR) = scs::SHCSR_USGFAULTENA;
    scs::barrier();
    refused_then_right(scs::kUsageFault);
}

// The SVCall pends an interrupt of higher priority than the UsageFault. The Armv7-M ARM takes the
// UsageFault (ExceptionReturn: ExceptionTaken(UsageFault)), which the interrupt then preempts, its
// EXC_RETURN that of handler mode. QEMU chains to the interrupt instead, with the refused
// EXC_RETURN in LR: the interrupt's return is refused in turn, and only then is the UsageFault
// taken.
void refused_return_preempted() {
    board::reg(scs::SHCSR) = scs::SHCSR_USGFAULTENA;
    *reinterpret_cast<volatile uint8_t*>(kUsageFaultPriority) = 0x80;
    *reinterpret_cast<volatile uint8_t*>(scs::NVIC_IPR0 + kLine) = 0x40;
    board::reg(scs::NVIC_ISER0) = 1u << kLine;
    scs::barrier();
    core::use_vectors(table, scs::kUsageFault, return_again_handler);
    core::exception_hook = [](uint32_t exception, uint32_t exc_return) -> uint32_t {
        if (exception != scs::kSvcall) {
            return exc_return;
        }
        board::reg(scs::NVIC_ISPR0) = 1u << kLine;
        scs::barrier();
        saved_return = exc_return;
        return 0xFFFFFFF0;
    };
    asm volatile("svc #0" ::: "memory");
    core::exception_hook = nullptr;
    report::value("svcallact", board::reg(scs::SHCSR) & kShcsrSvcallAct);
}

// The SVCall's frame goes nowhere, and the stacking BusFault, enabled at a lower priority, arrives
// late: the SVCall is entered, the BusFault stays pending (Armv7-M ARM, derived exceptions on
// exception entry).
void stacking_fault_lower_priority() {
    board::reg(scs::SHCSR) = scs::SHCSR_BUSFAULTENA;
    *reinterpret_cast<volatile uint8_t*>(kBusFaultPriority) = 0x60;
    scs::barrier();
    core::exception_hook = [](uint32_t, uint32_t) -> uint32_t {
        report::value("cfsr", board::reg(scs::CFSR));
        report::value("busfault_pended", board::reg(scs::SHCSR) & kShcsrBusFaultPended);
        report::end();
    };
    core::svc_on_process_stack(kNowhere);
}

// A handler address in the EXC_RETURN region is no exception return, as no branch went there: the
// SVCall's first fetch is from execute-never memory (IACCVIOL), escalated to HardFault.
void vector_in_exc_return_region() {
    core::use_vectors(table, scs::kSvcall, reinterpret_cast<core::Handler>(0xFFFFFFF9u));
    asm volatile("svc #0" ::: "memory");
}

}  // namespace cases
