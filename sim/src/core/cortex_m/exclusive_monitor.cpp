// The core's local exclusive monitor, as far as Unicorn does not keep it: Unicorn pairs each
// LDREX with its STREX itself, but knows nothing of the exception entries and returns done here,
// each of which clears the local monitor (Armv7-M ARM, ClearExclusiveLocal() in the
// ExceptionTaken() and ExceptionReturn() pseudocode), so that a STREX after one fails. The
// exclusive instructions get a check hook of their own: an LDREX opens the monitor, a STREX
// closes it, and one that finds it closed fails here (status 1, nothing stored) instead of
// running.
#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {

void Chip::Impl::clear_exclusive_monitor() {
    exclusive.open = false;
}

// Before an exclusive instruction at pc: true if it is a STREX that must fail, in which case the
// core stops before it and fail_exclusive_store() completes it.
bool Chip::Impl::exclusive_access(uint32_t pc, std::span<const uint8_t> code) {
    const auto access = thumb::exclusive_of(code);
    if (!access) {
        return false;
    }
    if (!access->store) {
        exclusive.open = true;
        return false;
    }
    if (exclusive.open) {
        exclusive.open = false;
        return false;
    }
    exclusive.failed_store = ExclusiveMonitor::FailedStore{pc, access->status};
    return true;
}

// The failed STREX as the core completes it: its status register 1, the next instruction next.
void Chip::Impl::fail_exclusive_store() {
    const ExclusiveMonitor::FailedStore store = *exclusive.failed_store;
    exclusive.failed_store.reset();
    settle_block(store.pc);
    write_reg(core_reg_id(static_cast<int>(store.status)), 1);
    write_reg(UC_ARM_REG_PC, (store.pc + 4) | 1);
    time.committed += 1;
}

}  // namespace efr32sim
