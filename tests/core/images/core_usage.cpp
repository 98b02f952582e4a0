// Usage faults of the instruction stream: an undefined instruction, a branch that clears the Thumb
// bit, an exception return with an EXC_RETURN the core cannot use, and a fault that cannot preempt.
#include "runtime.hpp"

namespace {

void landing() {
    report::value("landed", 0);
}

}  // namespace

namespace cases {

void udf() {
    asm volatile("udf #0");
}

// The branch itself is fine; the first instruction fetched without the Thumb bit faults.
void invstate() {
    asm volatile("bx %0" ::"r"(reinterpret_cast<uint32_t>(&landing) & ~1u));
}

// EXC_RETURN bits 3:0 of 0b0000 are reserved.
void invpc_reserved() {
    core::exception_hook = [](uint32_t, uint32_t) -> uint32_t { return 0xFFFFFFF0; };
    asm volatile("svc #0");
}

// Handler mode, while the SVCall is the only active exception.
void invpc_to_handler() {
    core::exception_hook = [](uint32_t, uint32_t) -> uint32_t { return 0xFFFFFFF1; };
    asm volatile("svc #0");
}

// The UsageFault is enabled but has the SVCall's priority (both 0 at reset): raised in the SVCall
// handler it cannot preempt, and escalates.
void udf_at_running_priority() {
    board::reg(scs::SHCSR) = scs::SHCSR_USGFAULTENA;
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        asm volatile("udf #0");
        return exc_return;
    };
    asm volatile("svc #0");
}

}  // namespace cases
