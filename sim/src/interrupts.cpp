// Interrupts as the NVIC sees them: the lines of the register blocks and SysTick looked at when
// they may have changed (after a register access, at a block's next event), and a pending
// exception that preempts taken at the next block start.
#include <algorithm>

#include "chip_impl.hpp"

namespace efr32sim {

void Chip::Impl::refresh_interrupts(uint64_t now_cycle) {
    interrupts.dirty = false;
    scs.advance(now_cycle);
    uint64_t wake = scs.next_event(now_cycle).value_or(UINT64_MAX);
    for (size_t i = 0; i < kBlocks.size(); ++i) {
        const Block& row = kBlocks[i];
        if (row.irqs[0] < 0 && row.irqs[1] < 0) {
            continue;
        }
        Peripheral& model = *block_models[i];
        const uint32_t lines = model.interrupt_lines(now_cycle);
        for (size_t line = 0; line < row.irqs.size(); ++line) {
            if (row.irqs[line] >= 0) {
                scs.set_line(static_cast<unsigned>(row.irqs[line]), ((lines >> line) & 1) != 0);
            }
        }
        if (const auto event = model.next_event(now_cycle)) {
            wake = std::min(wake, *event);
        }
    }
    interrupts.wake_at = wake;
    update_attention();
}

// At a block start, while something is pending or a line is watched: a pending exception that
// preempts now, or (at a branch to itself) one that an event to come will raise.
bool Chip::Impl::look_for_interrupt(bool branch_to_self) {
    const bool watching = scs.watches_lines();
    if (watching && (interrupts.dirty || now() >= interrupts.wake_at)) {
        refresh_interrupts(now());
    }
    const bool due = interrupt_preempts() || (branch_to_self && watching && wait_for_interrupt());
    // With EPSR.T clear nothing of the block runs: the core takes INVSTATE first.
    return due && thumb_state();
}

// Whether a block start needs to look for interrupts at all, once the SCS may have changed.
void Chip::Impl::update_attention() {
    interrupts.attention = scs.any_pending() || scs.watches_lines();
}

// The next event that may raise an interrupt (SysTick, a block with interrupt lines), while any
// is watched.
std::optional<uint64_t> Chip::Impl::interrupt_wake(uint64_t now_cycle) const {
    if (!scs.watches_lines()) {
        return std::nullopt;
    }
    std::optional<uint64_t> wake = scs.next_event(now_cycle);
    for (size_t i = 0; i < kBlocks.size(); ++i) {
        if (kBlocks[i].irqs[0] < 0 && kBlocks[i].irqs[1] < 0) {
            continue;
        }
        if (const auto event = block_models[i]->next_event(now_cycle);
            event && (!wake || *event < *wake)) {
            wake = event;
        }
    }
    return wake;
}

bool Chip::Impl::interrupt_preempts() {
    return scs.any_pending() && scs.next_to_take(execution_priority()).has_value();
}

// The core branches to itself: time moves on to the next event that may raise an interrupt, as
// the core would wait for it. True when one then preempts; false when none will.
bool Chip::Impl::wait_for_interrupt() {
    constexpr int kMostEvents = 4096;  // events without an interrupt before the core counts as held
    for (int i = 0; i < kMostEvents && interrupts.wake_at != UINT64_MAX; ++i) {
        if (interrupts.wake_at > now()) {
            time.skipped += interrupts.wake_at - now();
        }
        refresh_interrupts(now());
        if (interrupt_preempts()) {
            return true;
        }
    }
    return false;
}

}  // namespace efr32sim
