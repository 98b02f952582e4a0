// Bus faults on the exception frame: stacking onto a process stack that points nowhere (STKERR),
// and unstacking from one (UNSTKERR). The handlers run on the main stack, which stays good.
#include "runtime.hpp"

// Thread mode on the process stack at `psp`, then `instruction`, in one block: no code may touch a
// bad stack in between.
#define ON_PROCESS_STACK(psp, instruction)  \
    asm volatile(                           \
        "msr psp, %0\n"                     \
        "mrs r1, control\n"                 \
        "orr r1, r1, #2\n"                  \
        "msr control, r1\n"                 \
        "isb\n" instruction "\n" ::"r"(psp) \
        : "r1", "memory")

namespace {

constexpr uint32_t kNowhere = 0x60000100;  // unmapped on both machines

alignas(8) uint32_t process_stack[64];

}  // namespace

namespace cases {

void svc() {
    ON_PROCESS_STACK(kNowhere, "svc #0");
}

void svc_busfault() {
    board::reg(scs::SHCSR) = scs::SHCSR_BUSFAULTENA;
    scs::barrier();
    ON_PROCESS_STACK(kNowhere, "svc #0");
}

// The fault and the stacking error both show in CFSR.
void udf() {
    ON_PROCESS_STACK(kNowhere, "udf #0");
}

void unstack() {
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        asm volatile("msr psp, %0" ::"r"(kNowhere));
        return exc_return;
    };
    ON_PROCESS_STACK(reinterpret_cast<uint32_t>(process_stack + 64), "svc #0");
}

// The return deactivates the SVCall before it unstacks (Armv7-M ARM ExceptionReturn): the enabled
// BusFault preempts the thread in its own right.
void unstack_busfault() {
    board::reg(scs::SHCSR) = scs::SHCSR_BUSFAULTENA;
    scs::barrier();
    unstack();
}

}  // namespace cases
