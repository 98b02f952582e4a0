// The busy-wait detector: a poll is a loop, one load instruction reached again and again reading
// the same value while nothing changes. Once the loop has shown its period, virtual time moves to
// the next event instead of emulating the spin; with no event to come, the next typed key goes on
// the line or the run stops.
#include <algorithm>

#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

// Two reads by one instruction closer than this can be turns of one poll loop.
constexpr uint64_t kPollLoopCycles = 64;

}  // namespace

// The same instruction read the same register again and found the same value, nothing changed in
// between, within one short loop. A read whose instruction is not known is never a repeat: two
// reads at different instructions are straight-line code, not a loop.
bool Chip::Impl::PollDetector::repeated_by(const PollDetector& read) const {
    const uint64_t gap = read.cycle - cycle;
    return valid && read.valid && read.pc == pc && read.device == device && read.offset == offset &&
           read.size == size && read.value == value && read.version == version && gap > 0 &&
           gap <= kPollLoopCycles;
}

// The loop has shown itself: three reads by one instruction, the last two gaps equal.
bool Chip::Impl::PollDetector::loop_shown_by(const PollDetector& read) const {
    return read.repeated && repeated && read.gap == gap;
}

std::optional<uint64_t> Chip::Impl::next_event(uint64_t now_cycle) const {
    std::optional<uint64_t> at;
    for (const Peripheral* model : timed_models) {
        if (const auto event = model->next_event(now_cycle); event && (!at || *event < *at)) {
            at = event;
        }
    }
    return at;
}

// The port's events wait for a read of the USART to happen; one already due (frames that ended
// while the core polled another device, a typed key put on the line from when the receiver fell
// idle) happens now, and the poll waits for what comes after it.
std::optional<uint64_t> Chip::Impl::upcoming_event(uint64_t now_cycle) {
    auto at = next_event(now_cycle);
    if (at && *at <= now_cycle) {
        port.catch_up(now_cycle);
        at = next_event(now_cycle);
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

// A poll with no event to come: one waiting for input while the receiver is ready gets the next
// typed key (true) or stops the run for input; any other is stalled.
bool Chip::Impl::type_key_or_stall(Poll poll, uint64_t now_cycle) {
    if (poll == Poll::Input && port.ready_for_input(now_cycle)) {
        return type_next_key();
    }
    stops.pending_stop = Stop::Stalled;
    return false;
}

// Where a skip lands: on the first poll at or after the event, as running the loop would. An
// event that may raise an interrupt is not passed: the skip lands on the last poll before it, so
// the interrupt is taken at the same block start as in a run that polls all along.
uint64_t Chip::Impl::skip_target(uint64_t event, uint64_t gap, uint64_t now_cycle) const {
    uint64_t target = now_cycle + (event - now_cycle + gap - 1) / gap * gap;
    if (const auto wake = interrupt_wake(now_cycle)) {
        const uint64_t before =
            *wake > now_cycle ? now_cycle + (*wake - 1 - now_cycle) / gap * gap : now_cycle;
        target = std::min(target, before);
    }
    return target;
}

// The polls up to the event are left out: time moves to the loop's first read after it (see
// skip_target), and the register is read there. That read is taken as the loop would have found
// it, one turn after a read like the one before the skip.
Chip::Impl::PollDetector Chip::Impl::skip_polls(const PollDetector& read, uint64_t event) {
    const uint64_t target = skip_target(event, read.gap, read.cycle);
    time.skipped += target - read.cycle;
    PollDetector turn_before = read;
    turn_before.cycle = target - read.gap;
    PollDetector landed = read;
    landed.value = register_read(read.device, read.offset, read.size, target, true).value_or(0);
    landed.version = peripheral_version();
    landed.cycle = target;
    landed.repeated = turn_before.repeated_by(landed);
    return landed;
}

// A poll's three phases: is this read the loop's load again; once the loop has shown itself, what
// event comes next (or a typed key, or a stall); and the skip to that event.
void Chip::Impl::after_poll(size_t device, uint32_t offset, unsigned size, Poll poll,
                            uint32_t& value, uint64_t& cycle) {
    PollDetector read{time.access_pc.has_value(),
                      time.access_pc.value_or(0),
                      device,
                      offset,
                      size,
                      value,
                      peripheral_version(),
                      cycle};
    read.repeated = last_read.repeated_by(read);
    read.gap = cycle - last_read.cycle;
    if (last_read.loop_shown_by(read)) {
        auto event = upcoming_event(cycle);
        if (!event && type_key_or_stall(poll, cycle)) {
            event = upcoming_event(cycle);
        }
        read.version = peripheral_version();  // a key typed or a port caught up is not a change
        // A device with its clock off reads as 0 until a write turns the clock on, which only an
        // interrupt handler could make while the core polls: nothing to skip to.
        if (event && *event > cycle && poll != Poll::ClockOff && config.skip_busy_waits) {
            read = skip_polls(read, *event);
            value = read.value;
            cycle = read.cycle;
        }
    }
    last_read = read;
}

}  // namespace efr32sim
