// A floating-point instruction with the FPU's access (CPACR CP10/CP11) off and on.
#include "runtime.hpp"

namespace {

// 1.5 + 2.25 in single precision.
uint32_t add_floats() {
    uint32_t sum;
    asm volatile(
        ".fpu fpv4-sp-d16\n"
        "vmov.f32 s0, #1.5\n"
        "vmov.f32 s1, #2.25\n"
        "vadd.f32 s0, s0, s1\n"
        "vmov %0, s0\n"
        : "=r"(sum)
        :
        : "s0", "s1");
    return sum;
}

void enable_fpu() {
    board::reg(scs::CPACR) = scs::CPACR_CP10_CP11_FULL;
    scs::barrier();
}

}  // namespace

namespace cases {

void nocp_hardfault() {
    report::value("fp", add_floats());
}

void nocp_usagefault() {
    board::reg(scs::SHCSR) = scs::SHCSR_USGFAULTENA;
    report::value("fp", add_floats());
}

void enabled() {
    enable_fpu();
    report::value("fp", add_floats());
}

// An exception taken with the FP context live reserves the extended frame (EXC_RETURN 0xFFFFFFE9)
// but, with FPCCR.LSPEN at its reset value, stacks the FP registers only when the handler first
// uses the FPU: LSPACT is set until then.
void lazy_stacking() {
    enable_fpu();
    report::value("fp", add_floats());
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        report::value("lspact", board::reg(scs::FPCCR) & scs::FPCCR_LSPACT);
        report::value("fp", add_floats());
        report::value("lspact", board::reg(scs::FPCCR) & scs::FPCCR_LSPACT);
        return exc_return;
    };
    asm volatile("svc #0");
    report::note("resumed");
}

}  // namespace cases
