// The FP context beyond the registers themselves: what lazy stacking records in FPCCR of the code
// it interrupted, and the new FP context a handler (or thread mode) starts at its first FP
// instruction, whose FPSCR settings come from FPDSCR.
#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

// FPSCR's AHP, DN, FZ and RMode (bits 26:22), which a new FP context takes from FPDSCR.
constexpr uint32_t kFpscrDefaults =
    Scs::FPDSCR_AHP | Scs::FPDSCR_DN | Scs::FPDSCR_FZ | Scs::FPDSCR_RMODE_MASK;

}  // namespace

// Armv7-M ARM, the PushStack() pseudocode: with the FP registers' stacking
// deferred, FPCCR records whether the interrupted code was unprivileged thread code (USER), in
// thread mode (THREAD), and which fault handlers its execution priority would let preempt
// (HFRDY, BFRDY and MMRDY when enabled, MONRDY when the debug monitor is), so that the deferred
// stacking can take the right fault later.
uint32_t Chip::Impl::lazy_fp_context(bool from_thread) const {
    const int priority = execution_priority();
    const auto ready = [&](unsigned exception, bool enabled, uint32_t bit) {
        return enabled && scs.group_priority(scs.priority(exception)) < priority ? bit : 0;
    };
    const bool unprivileged = from_thread && (read_reg(UC_ARM_REG_CONTROL) & CONTROL_NPRIV) != 0;
    return (unprivileged ? Scs::FPCCR_USER : 0) | (from_thread ? Scs::FPCCR_THREAD : 0) |
           (priority > -1 ? Scs::FPCCR_HFRDY : 0) |
           ready(Scs::kMemManage, scs.fault_enabled(Scs::kMemManage), Scs::FPCCR_MMRDY) |
           ready(Scs::kBusFault, scs.fault_enabled(Scs::kBusFault), Scs::FPCCR_BFRDY) |
           ready(Scs::kDebugMonitor, scs.monitor_enabled(), Scs::FPCCR_MONRDY);
}

// A new FP context takes something from FPDSCR that the reset FPSCR does not have: the FP
// instructions need their check hooks to start it.
bool Chip::Impl::new_fp_context_matters() const {
    return (scs.fpccr() & Scs::FPCCR_ASPEN) != 0 && (scs.fpdscr() & kFpscrDefaults) != 0;
}

// Armv7-M ARM, the ExecuteFPCheck() pseudocode: an FP instruction with CONTROL.FPCA clear and
// FPCCR.ASPEN set starts a new FP context: FPCA is set and FPSCR's AHP, DN, FZ and RMode come from
// FPDSCR. Unicorn starts the context itself from an FPDSCR of its own that is always 0, so the
// context is started here, before the instruction, and the instruction translated again with FPCA
// set. True if it was: the core must stop before the instruction.
bool Chip::Impl::start_fp_context(uint32_t pc) {
    const uint32_t control = read_reg(UC_ARM_REG_CONTROL);
    if ((control & CONTROL_FPCA) != 0 || (scs.fpccr() & Scs::FPCCR_ASPEN) == 0) {
        return false;
    }
    const uint32_t fpscr = read_reg(UC_ARM_REG_FPSCR);
    write_reg(UC_ARM_REG_FPSCR, (fpscr & ~kFpscrDefaults) | (scs.fpdscr() & kFpscrDefaults));
    write_reg(UC_ARM_REG_CONTROL, control | CONTROL_FPCA);
    stops.retranslate = std::make_pair(pc, 4u);
    return true;
}

}  // namespace efr32sim
