#include "cmu.hpp"

namespace efr32sim {

std::optional<uint32_t> Cmu::read(uint32_t offset, uint64_t now) const {
    switch (offset) {
        case OSCENCMD:
        case HFCLKSEL:
            return 0;  // command registers read as 0
        case LFACLKSEL:
            return lfaclksel_;
        case LFECLKSEL:
            return lfeclksel_;
        case STATUS: {
            const bool lfxo_ready = lfxo_ready_at_ && now >= *lfxo_ready_at_;
            return status_ | (lfxo_ready ? LFXORDY : 0);
        }
        case HFCLKSTATUS:
            return 1;  // HFRCO drives HFCLK
        case HFBUSCLKEN0:
            return hfbusclken0_;
        case HFPERCLKEN0:
            return hfperclken0_;
        default:
            return std::nullopt;
    }
}

bool Cmu::write(uint32_t offset, uint32_t value, uint64_t now) {
    ++version_;
    switch (offset) {
        case OSCENCMD:
            if (value & AUXHFRCOEN) {
                status_ |= AUXHFRCOENS | AUXHFRCORDY;
            }
            if (value & AUXHFRCODIS) {
                status_ &= ~(AUXHFRCOENS | AUXHFRCORDY);
            }
            if (value & LFRCOEN) {
                status_ |= LFRCOENS | LFRCORDY;
            }
            if (value & LFRCODIS) {
                status_ &= ~(LFRCOENS | LFRCORDY);
            }
            if ((value & LFXOEN) && !lfxo_ready_at_) {
                status_ |= LFXOENS;
                lfxo_ready_at_ = now + lfxo_startup_cycles_;
            }
            if (value & LFXODIS) {
                status_ &= ~LFXOENS;
                lfxo_ready_at_.reset();
            }
            return true;
        case HFCLKSEL:
            hfclksel_ = value;
            return true;
        case LFACLKSEL:
            lfaclksel_ = value;
            return true;
        case LFECLKSEL:
            lfeclksel_ = value;
            return true;
        case STATUS:
        case HFCLKSTATUS:
            return true;  // read-only
        case HFBUSCLKEN0:
            hfbusclken0_ = value;
            return true;
        case HFPERCLKEN0:
            hfperclken0_ = value;
            return true;
        default:
            --version_;
            return false;
    }
}

std::optional<uint64_t> Cmu::next_event(uint64_t now) const {
    if (lfxo_ready_at_ && *lfxo_ready_at_ > now) {
        return lfxo_ready_at_;
    }
    return std::nullopt;
}

}  // namespace efr32sim
