// SysTick, counted lazily: the counter is (base_time, base_value) plus the cycles since, so nothing
// runs per cycle and any read gives the value the counter has at that virtual time.
#include <algorithm>

#include "scs/scs.hpp"

namespace efr32sim {

// The reference clock (CLKSOURCE 0) is not modelled: on it the counter stands still.
bool Scs::systick_counts() const {
    constexpr uint32_t kOnCoreClock = SYST_CSR_ENABLE | SYST_CSR_CLKSOURCE;
    return (state_.systick.csr & kOnCoreClock) == kOnCoreClock;
}

bool Scs::systick_on_reference_clock() const {
    return (state_.systick.csr & (SYST_CSR_ENABLE | SYST_CSR_CLKSOURCE)) == SYST_CSR_ENABLE;
}

// One count a cycle: a non-zero value decrements, 0 reloads from RVR. From 0 the counter is back
// at 0 every RVR + 1 counts.
uint32_t Scs::systick_value(uint64_t now) const {
    const SysTick& tick = state_.systick;
    if (!systick_counts() || now <= tick.base_time) {
        return tick.base_value;
    }
    const uint64_t counts = now - tick.base_time;
    if (counts < tick.base_value) {
        return static_cast<uint32_t>(tick.base_value - counts);
    }
    const uint64_t period = uint64_t{tick.rvr} + 1;
    const uint64_t phase = (counts - tick.base_value) % period;
    return phase == 0 ? 0 : static_cast<uint32_t>(period - phase);
}

// The first 1 -> 0 step after time (a reload of 0 is no such step, so RVR 0 stops them).
std::optional<uint64_t> Scs::systick_wrap_after(uint64_t time) const {
    const SysTick& tick = state_.systick;
    if (!systick_counts()) {
        return std::nullopt;
    }
    const uint64_t zero = tick.base_time + tick.base_value;
    const uint64_t period = uint64_t{tick.rvr} + 1;
    if (tick.base_value > 0 && zero > time) {
        return zero;
    }
    if (tick.rvr == 0) {
        return std::nullopt;
    }
    const uint64_t since = time > zero ? time - zero : 0;
    return zero + (since / period + 1) * period;
}

void Scs::systick_rebase(uint64_t now) {
    SysTick& tick = state_.systick;
    if (now > tick.base_time) {
        tick.base_value = systick_value(now);
        tick.base_time = now;
    }
}

void Scs::advance(uint64_t now) {
    SysTick& tick = state_.systick;
    if (now <= tick.base_time) {
        return;
    }
    if (const auto wrap = systick_wrap_after(tick.base_time); wrap && *wrap <= now) {
        if (!tick.countflag) {
            tick.countflag = true;
            ++version_;
        }
        if (tick.csr & SYST_CSR_TICKINT) {
            set_pending(kSystick);
        }
    }
    systick_rebase(now);
}

// A wrap is an event only while it changes something: it sets COUNTFLAG, or it pends SysTick.
// Once both are done, a core that polls anything else waits for nothing from SysTick.
std::optional<uint64_t> Scs::next_event(uint64_t now) const {
    if (!systick_counts()) {
        return std::nullopt;
    }
    const SysTick& tick = state_.systick;
    const bool pends = (tick.csr & SYST_CSR_TICKINT) != 0 && !pending(kSystick);
    const auto wrap = systick_wrap_after(tick.base_time);
    if (!wrap || (tick.countflag && !pends)) {
        return std::nullopt;
    }
    return std::max(*wrap, now);
}

}  // namespace efr32sim
