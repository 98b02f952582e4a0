#include "scs/itm.hpp"

namespace efr32sim {
namespace {

// A register after a write of size bytes at offset: the bytes written, the others as they were.
uint32_t merged(uint32_t old, uint32_t offset, uint32_t value, unsigned size) {
    const uint32_t shift = 8 * (offset & 3);
    const uint32_t mask = (size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1) << shift;
    return (old & ~mask) | ((value << shift) & mask);
}

}  // namespace

void Itm::reset() {
    state_ = State{};
    ++version_;
}

std::optional<uint32_t> Itm::read(uint32_t offset, uint64_t) {
    if (stimulus(offset)) {
        return ITM_STIM_FIFOREADY;
    }
    switch (offset) {
        case ITM_TER:
            return state_.ter;
        case ITM_TPR:
            return state_.tpr;
        case ITM_TCR:
            return state_.tcr;
        case ITM_LAR:
            return 0;  // write only
        case ITM_LSR:
            return ITM_LSR_SLI | (state_.locked ? ITM_LSR_SLK : 0);
        default:
            return std::nullopt;
    }
}

std::optional<uint32_t> Itm::peek(uint32_t offset, uint64_t now) {
    return read(offset, now);
}

bool Itm::write(uint32_t offset, uint32_t value, uint64_t now) {
    return write_bytes(offset, value, 4, now);
}

bool Itm::write_bytes(uint32_t offset, uint32_t value, unsigned size, uint64_t now) {
    const bool on = dwt_.trace_enabled();
    if (stimulus(offset)) {
        const bool port0_enabled = (state_.tcr & ITM_TCR_ITMENA) != 0 && (state_.ter & 1u) != 0;
        if (on && offset / 4 == 0 && port0_enabled && journal_.itm_on) {
            for (unsigned byte = 0; byte < size; ++byte) {
                journal_.itm.push_back(static_cast<char>(value >> (8 * byte)));
                journal_.itm_cycles.push_back(now);
            }
        }
        return true;
    }
    const bool writable = on && !state_.locked;
    switch (offset & ~3u) {
        case ITM_TER:
            state_.ter = writable ? merged(state_.ter, offset, value, size) : state_.ter;
            break;
        case ITM_TPR:
            state_.tpr =
                writable ? merged(state_.tpr, offset, value, size) & ITM_TPR_WRITABLE : state_.tpr;
            break;
        case ITM_TCR:
            state_.tcr =
                writable ? merged(state_.tcr, offset, value, size) & ITM_TCR_WRITABLE : state_.tcr;
            break;
        case ITM_LAR:
            // Any other value sets the lock again.
            state_.locked = on ? merged(0, offset, value, size) != kLarKey : state_.locked;
            break;
        case ITM_LSR:
            break;  // read only
        default:
            return false;
    }
    ++version_;
    return true;
}

}  // namespace efr32sim
