// The busy-wait detector: a read that repeats the one before is a poll, and virtual time moves to
// the next event instead of emulating the spin; with no event to come, the next typed key goes on
// the line or the run stops.
#include <algorithm>

#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

// Two identical reads closer than this are one poll loop.
constexpr uint64_t kPollLoopCycles = 64;

}  // namespace

std::optional<uint64_t> Chip::Impl::next_event(uint64_t now_cycle) const {
    std::optional<uint64_t> at;
    for (const Peripheral* model : timed_models) {
        if (const auto event = model->next_event(now_cycle); event && (!at || *event < *at)) {
            at = event;
        }
    }
    return at;
}

// The next typed key goes on the line, if the firmware waits for one and a key is queued.
bool Chip::Impl::type_next_key() {
    if (terminal.typed.empty()) {
        stops.pending_stop = Stop::WaitingForInput;
        return false;
    }
    // The key goes on the line from the moment the firmware was left waiting, so its timing does
    // not depend on where in its poll loop that was noticed.
    port.send(terminal.typed.front(), std::max(port.last_event(), terminal.typed_since));
    terminal.typed.pop_front();
    return true;
}

// A read that repeats the previous one (same register, same value, nothing changed in between,
// within one short loop) is a poll: move time to the next event, or stop if none will come.
void Chip::Impl::after_poll(size_t device, uint32_t offset, unsigned size, Poll poll,
                            uint32_t& value, uint64_t& cycle) {
    const uint64_t gap = cycle - last_read.cycle;
    const bool repeat = last_read.valid && last_read.device == device &&
                        last_read.offset == offset && last_read.size == size &&
                        last_read.value == value && last_read.version == peripheral_version() &&
                        gap <= kPollLoopCycles;
    if (repeat) {
        // The port's events wait for a read of the USART to happen; one already due (frames
        // that ended while the core polled another device, a typed key put on the line from when
        // the receiver fell idle) happens now, and the poll waits for what comes after it.
        const auto upcoming = [&] {
            auto at = next_event(cycle);
            if (at && *at <= cycle) {
                port.catch_up(cycle);
                at = next_event(cycle);
            }
            return at;
        };
        auto event = upcoming();
        if (!event) {
            if (poll == Poll::Input && port.ready_for_input(cycle)) {
                if (type_next_key()) {
                    event = upcoming();
                }
            } else {
                stops.pending_stop = Stop::Stalled;
            }
        }
        // Skip once the loop has shown its period (three reads, two equal gaps), landing on the
        // first poll at or after the event, as running the loop would. An event that may raise
        // an interrupt is not passed: the skip lands on the last poll before it, so the interrupt
        // is taken at the same block start as in a run that polls all along.
        // A device with its clock off reads as 0 until a write turns the clock on, which only an
        // interrupt handler could make while the core polls: nothing to skip to.
        if (event && *event > cycle && poll != Poll::ClockOff && config.skip_busy_waits &&
            last_read.repeated && last_read.gap == gap && gap > 0) {
            uint64_t target = cycle + (*event - cycle + gap - 1) / gap * gap;
            if (const auto wake = interrupt_wake(cycle)) {
                const uint64_t before =
                    *wake > cycle ? cycle + (*wake - 1 - cycle) / gap * gap : cycle;
                target = std::min(target, before);
            }
            time.skipped += target - cycle;
            cycle = target;
            value = register_read(device, offset, size, cycle, true).value_or(0);
        }
    }
    last_read =
        PollDetector{true, device, offset, size, value, peripheral_version(), cycle, repeat, gap};
}

}  // namespace efr32sim
