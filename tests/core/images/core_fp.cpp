// A floating-point instruction with the FPU's access (CPACR CP10/CP11) off and on.
#include "fpu.hpp"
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
    fpu::enable();
    report::value("fp", add_floats());
}

// An exception taken with the FP context live reserves the extended frame (EXC_RETURN 0xFFFFFFE9)
// but, with FPCCR.LSPEN at its reset value, stacks the FP registers only when the handler first
// uses the FPU: LSPACT is set until then.
void lazy_stacking() {
    fpu::enable();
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

// At a lazy stacking FPCCR records the interrupted code: thread mode (THREAD), HardFault able to
// preempt it (HFRDY), and BusFault and MemManage too once SHCSR enables them (BFRDY, MMRDY), with
// ASPEN, LSPEN and LSPACT: c0000019, then c0000079.
void lazy_context() {
    fpu::enable();
    report::value("fp", add_floats());
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        report::value("fpccr", board::reg(scs::FPCCR));
        return exc_return;
    };
    asm volatile("svc #0");
    board::reg(scs::SHCSR) = scs::SHCSR_BUSFAULTENA | scs::SHCSR_MEMFAULTENA;
    report::value("fp", add_floats());
    asm volatile("svc #0");
}

// A handler's first FP instruction starts its FP context with FPSCR's defaults from FPDSCR
// (DN here, set after the thread started its own context); the thread's FPSCR comes back from the
// frame on the return.
void fpdscr_defaults() {
    fpu::enable();
    report::value("fp", add_floats());
    board::reg(scs::FPDSCR) = scs::FPDSCR_DN;
    scs::barrier();
    report::value("fpscr", fpu::read_fpscr());
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        report::value("fpscr", fpu::read_fpscr());
        return exc_return;
    };
    asm volatile("svc #0");
    report::value("fpscr", fpu::read_fpscr());
}

}  // namespace cases
