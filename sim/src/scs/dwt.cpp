#include "scs/dwt.hpp"

namespace efr32sim {

void Dwt::reset() {
    state_ = State{};
    ++version_;
}

std::optional<uint32_t> Dwt::read(uint32_t offset, uint64_t now) {
    switch (offset) {
        case DWT_CTRL:
            return (kNumcomp << DWT_CTRL_NUMCOMP_SHIFT) | state_.ctrl;
        case DWT_CYCCNT:
            return cyccnt(now);
        case DWT_CPICNT:
        case DWT_EXCCNT:
        case DWT_SLEEPCNT:
        case DWT_LSUCNT:
        case DWT_FOLDCNT:
            return 0;
        default:
            return std::nullopt;
    }
}

std::optional<uint32_t> Dwt::peek(uint32_t offset, uint64_t now) {
    return read(offset, now);
}

bool Dwt::write(uint32_t offset, uint32_t value, uint64_t now) {
    switch (offset) {
        case DWT_CTRL:
            rebase(now);
            state_.ctrl = value & DWT_CTRL_WRITABLE;
            break;
        case DWT_CYCCNT:
            state_.base_value = value;
            state_.base_time = now;
            break;
        case DWT_CPICNT:
        case DWT_EXCCNT:
        case DWT_SLEEPCNT:
        case DWT_LSUCNT:
        case DWT_FOLDCNT:
            break;  // nothing to count
        default:
            return false;
    }
    ++version_;
    return true;
}

void Dwt::set_trace_enabled(bool on, uint64_t now) {
    rebase(now);
    state_.trace_enabled = on;
    ++version_;
}

bool Dwt::counting() const {
    return state_.trace_enabled && (state_.ctrl & DWT_CTRL_CYCCNTENA) != 0;
}

// A 32-bit counter: it wraps.
uint32_t Dwt::cyccnt(uint64_t now) const {
    if (!counting() || now < state_.base_time) {
        return state_.base_value;
    }
    return state_.base_value + static_cast<uint32_t>(now - state_.base_time);
}

void Dwt::rebase(uint64_t now) {
    state_.base_value = cyccnt(now);
    state_.base_time = now;
}

}  // namespace efr32sim
