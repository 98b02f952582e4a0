// Sleep: WFI until an interrupt is pending (one that PRIMASK masks wakes it too, and is taken only
// once unmasked), WFE until the event register is set, YIELD as a hint that does nothing, and
// SCR.SLEEPONEXIT, which sleeps on the return to thread mode instead of running the thread.
#include "runtime.hpp"

namespace {

// Far enough that a core that does not sleep reports before the tick comes.
constexpr uint32_t kLongReload = 199'999;
constexpr uint32_t kShortReload = 1'999;

volatile uint32_t ticks;

void start_systick(uint32_t reload) {
    board::reg(scs::SYST_RVR) = reload;
    board::reg(scs::SYST_CVR) = 0;
    board::reg(scs::SYST_CSR) =
        scs::SYST_CSR_ENABLE | scs::SYST_CSR_TICKINT | scs::SYST_CSR_CLKSOURCE;
}

void stop_systick() {
    board::reg(scs::SYST_CSR) = 0;
    board::reg(scs::ICSR) = scs::ICSR_PENDSTCLR;  // a tick that came while reporting
}

uint32_t stop_systick_hook(uint32_t, uint32_t exc_return) {
    stop_systick();
    return exc_return;
}

}  // namespace

namespace cases {

// A masked interrupt ends the sleep; its handler runs after CPSIE.
void wfi_masked() {
    core::exception_hook = stop_systick_hook;
    asm volatile("cpsid i" ::: "memory");
    start_systick(kLongReload);
    asm volatile("wfi" ::: "memory");
    report::value("pended", (board::reg(scs::ICSR) & scs::ICSR_PENDSTSET) != 0 ? 1 : 0);
    asm volatile("cpsie i\n isb" ::: "memory");
    report::note("resumed");
}

// The first WFE finds the event SEV set and clears it; the second sleeps until the SysTick
// exception's entry sets it again. (QEMU runs WFE as a hint that does not sleep.)
void wfe_event() {
    core::exception_hook = stop_systick_hook;
    asm volatile("sev\n wfe" ::: "memory");
    start_systick(kLongReload);
    asm volatile("wfe" ::: "memory");
    stop_systick();
    report::note("woke");
}

void yield() {
    asm volatile("yield" ::: "memory");
    report::note("yielded");
}

// With SLEEPONEXIT the core sleeps again as each handler returns: the thread after its WFI runs
// only once the third tick's handler has cleared it. (QEMU does not model SLEEPONEXIT: its thread
// runs after the first tick.)
void sleep_on_exit() {
    ticks = 0;
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        ticks = ticks + 1;
        if (ticks == 3) {
            stop_systick();
            board::reg(scs::SCR) = 0;
        }
        return exc_return;
    };
    board::reg(scs::SCR) = scs::SCR_SLEEPONEXIT;
    start_systick(kShortReload);
    asm volatile("wfi" ::: "memory");
    stop_systick();
    report::value("ticks", ticks);
}

}  // namespace cases
