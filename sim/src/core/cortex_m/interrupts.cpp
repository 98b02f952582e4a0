// Interrupts as the NVIC sees them: the lines of the register blocks and SysTick looked at when
// they may have changed (after a register access, at a block's next event), and a pending
// exception that preempts taken at the next block start.
#include <algorithm>

#include "core/chip_impl.hpp"

namespace efr32sim {

namespace {

bool has_interrupt_lines(const Device& row) {
    return row.irqs[0] >= 0 || row.irqs[1] >= 0;
}

}  // namespace

void Chip::Impl::refresh_interrupts(uint64_t now_cycle) {
    interrupts.dirty = false;
    scs.advance(now_cycle);
    for (size_t i = 0; i < kDevices.size(); ++i) {
        const Device& row = kDevices[i];
        if (!has_interrupt_lines(row)) {
            continue;
        }
        const uint32_t lines = device_models[i]->interrupt_lines(now_cycle);
        for (size_t line = 0; line < row.irqs.size(); ++line) {
            if (row.irqs[line] >= 0) {
                scs.set_line(static_cast<unsigned>(row.irqs[line]), ((lines >> line) & 1) != 0);
            }
        }
    }
    interrupts.wake_at = next_interrupt_event(now_cycle).value_or(UINT64_MAX);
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

// The next event that may raise an interrupt: a SysTick wrap, or an event of a block with
// interrupt lines.
std::optional<uint64_t> Chip::Impl::next_interrupt_event(uint64_t now_cycle) const {
    std::optional<uint64_t> wake = scs.next_event(now_cycle);
    for (size_t i = 0; i < kDevices.size(); ++i) {
        if (!has_interrupt_lines(kDevices[i])) {
            continue;
        }
        if (const auto event = device_models[i]->next_event(now_cycle);
            event && (!wake || *event < *wake)) {
            wake = event;
        }
    }
    return wake;
}

// The same, while any interrupt is watched (nothing otherwise).
std::optional<uint64_t> Chip::Impl::interrupt_wake(uint64_t now_cycle) const {
    return scs.watches_lines() ? next_interrupt_event(now_cycle) : std::nullopt;
}

bool Chip::Impl::interrupt_preempts() {
    return scs.any_pending() && scs.next_to_take(execution_priority()).has_value();
}

// The core branches to itself: time moves on to the next event that may raise an interrupt, as
// the core would wait for it. True when one then preempts; false when none will.
bool Chip::Impl::wait_for_interrupt() {
    constexpr int kMostEvents = 4096;  // events without an interrupt before the core counts as held
    for (int i = 0; i < kMostEvents; ++i) {
        if (interrupts.wake_at == UINT64_MAX) {
            // Nothing to come but what the terminal may type, if a received frame interrupts.
            if (!waits_for_received_frame() || !type_next_key()) {
                return false;
            }
            refresh_interrupts(now());
            continue;
        }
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
