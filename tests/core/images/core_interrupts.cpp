// Exceptions that return: SVCall, SysTick, and external interrupts through the NVIC, masked by
// PRIMASK and BASEPRI, taken in priority order, tail-chained and nested; the checks of a return to
// thread mode, and FAULTMASK cleared by a return.
#include "runtime.hpp"

namespace {

// Two external interrupts no device drives on either machine.
constexpr uint32_t kLow = 5;   // exception 21
constexpr uint32_t kHigh = 6;  // exception 22
constexpr uint8_t kLowPriority = 0x80;
constexpr uint8_t kHighPriority = 0x40;  // above kLow; both fit in three priority bits

void set_priority(uint32_t irq, uint8_t priority) {
    *reinterpret_cast<volatile uint8_t*>(scs::NVIC_IPR0 + irq) = priority;
}

void enable(uint32_t irq) {
    board::reg(scs::NVIC_ISER0) = 1u << irq;
}

void pend(uint32_t irq) {
    board::reg(scs::NVIC_ISPR0) = 1u << irq;
    scs::barrier();
}

void enable_both() {
    set_priority(kLow, kLowPriority);
    set_priority(kHigh, kHighPriority);
    enable(kLow);
    enable(kHigh);
}

volatile uint32_t systick_entries;

void start_systick(uint32_t reload) {
    board::reg(scs::SYST_RVR) = reload;
    board::reg(scs::SYST_CVR) = 0;
    board::reg(scs::SYST_CSR) =
        scs::SYST_CSR_ENABLE | scs::SYST_CSR_TICKINT | scs::SYST_CSR_CLKSOURCE;
}

// A thread frame on the process stack, as a scheduler would leave one: r0-r3, r12, lr, pc, xPSR.
alignas(8) uint32_t thread_frame[8];

// A copy of the vector table in RAM whose SysTick handler counts without a word on the console,
// so that nothing but the thread's own code runs between two ticks.
alignas(1024) core::VectorTable quiet_table;
volatile bool end_at_tenth_tick;

void quiet_tick() {
    systick_entries = systick_entries + 1;
    if (systick_entries == 10) {
        board::reg(scs::SYST_CSR) = 0;
        if (end_at_tenth_tick) {
            report::value("systick", systick_entries);
            report::end();
        }
    }
}

void count_ticks_quietly(bool end_there) {
    systick_entries = 0;
    end_at_tenth_tick = end_there;
    core::use_vectors(quiet_table, scs::kSystick, quiet_tick);
    start_systick(1899);
}

void thread_landing() {
    report::note("landed in thread mode");
    report::end();
}

}  // namespace

namespace cases {

void svc() {
    asm volatile("svc #0");
    report::note("resumed");
}

// Stops the counter in its handler and drops a tick that came while the handler reported, so it
// is entered once.
void systick() {
    systick_entries = 0;
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        board::reg(scs::SYST_CSR) = 0;
        board::reg(scs::ICSR) = scs::ICSR_PENDSTCLR;
        systick_entries = systick_entries + 1;
        return exc_return;
    };
    board::reg(scs::SYST_RVR) = 99;
    board::reg(scs::SYST_CVR) = 0;
    board::reg(scs::SYST_CSR) =
        scs::SYST_CSR_ENABLE | scs::SYST_CSR_TICKINT | scs::SYST_CSR_CLKSOURCE;
    for (uint32_t spin = 0; spin < 100'000 && systick_entries == 0; ++spin) {
    }
    report::value("systick", systick_entries);
}

// SysTick ticks every period whatever the core does: the thread spins on RAM alone.
void systick_ram_loop() {
    count_ticks_quietly(false);
    while (systick_entries < 10) {
    }
    report::value("systick", systick_entries);
}

// The same with the thread branching to itself: the tenth tick's handler ends the report.
void systick_branch_to_self() {
    count_ticks_quietly(true);
    asm volatile("b ." ::: "memory");
}

void nvic() {
    enable(kLow);
    pend(kLow);
    report::note("resumed");
}

void primask() {
    asm volatile("cpsid i" ::: "memory");
    enable(kLow);
    pend(kLow);
    report::note("masked");
    asm volatile("cpsie i\n isb" ::: "memory");
    report::note("resumed");
}

// BASEPRI at the low interrupt's level masks it, not the high one.
void basepri() {
    enable_both();
    asm volatile("msr basepri, %0\n isb" ::"r"(uint32_t{kLowPriority}) : "memory");
    pend(kLow);
    pend(kHigh);
    report::note("masked");
    asm volatile("msr basepri, %0\n isb" ::"r"(0u) : "memory");
    report::note("resumed");
}

// Pended low first, taken high first, the low one chained straight after.
void priority() {
    enable_both();
    asm volatile("cpsid i" ::: "memory");
    pend(kLow);
    pend(kHigh);
    asm volatile("cpsie i\n isb" ::: "memory");
    report::note("resumed");
}

// A lower-priority interrupt pended in a handler waits until that handler returns.
void pend_lower() {
    enable_both();
    core::exception_hook = [](uint32_t exception, uint32_t exc_return) -> uint32_t {
        if (exception == scs::kFirstIrq + kHigh) {
            pend(kLow);
            report::note("pended");
        }
        return exc_return;
    };
    pend(kHigh);
    report::note("resumed");
}

// A higher-priority interrupt pended in a handler preempts it at once.
void preempt() {
    enable_both();
    core::exception_hook = [](uint32_t exception, uint32_t exc_return) -> uint32_t {
        if (exception == scs::kFirstIrq + kLow) {
            pend(kHigh);
            report::note("preempted");
        }
        return exc_return;
    };
    pend(kLow);
    report::note("resumed");
}

// The high interrupt, nested in the low one, returns to thread mode on a thread frame: with the
// low one still active and CCR.NONBASETHRDENA clear, the core refuses the return before it
// unstacks anything.
void return_to_thread_nested() {
    enable_both();
    core::exception_hook = [](uint32_t exception, uint32_t exc_return) -> uint32_t {
        if (exception == scs::kFirstIrq + kLow) {
            pend(kHigh);
        } else if (exception == scs::kFirstIrq + kHigh) {
            thread_frame[6] = reinterpret_cast<uint32_t>(&thread_landing) & ~1u;
            thread_frame[7] = 1u << 24;  // Thumb, IPSR 0
            asm volatile("msr psp, %0" ::"r"(thread_frame) : "memory");
            return 0xFFFFFFFD;
        }
        return exc_return;
    };
    pend(kLow);
    report::note("resumed");
}

// An exception return (from anything but NMI) clears FAULTMASK.
void faultmask_cleared() {
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        asm volatile("cpsid f" ::: "memory");
        return exc_return;
    };
    asm volatile("svc #0");
    uint32_t faultmask;
    asm volatile("mrs %0, faultmask" : "=r"(faultmask));
    report::value("faultmask", faultmask);
}

}  // namespace cases
