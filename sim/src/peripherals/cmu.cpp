#include "peripherals/cmu.hpp"

namespace efr32sim {

std::optional<uint32_t> Cmu::read(uint32_t offset, uint64_t now) {
    switch (offset) {
        case OSCENCMD:
        case HFCLKSEL:
            return 0;  // command registers read as 0
        case LFACLKSEL:
            return state_.lfaclksel;
        case LFECLKSEL:
            return state_.lfeclksel;
        case STATUS: {
            const bool lfxo_ready = state_.lfxo_ready_at && now >= *state_.lfxo_ready_at;
            return state_.status | (lfxo_ready ? STATUS_LFXORDY : 0);
        }
        case HFCLKSTATUS:
            return 1;  // HFRCO drives HFCLK
        case HFBUSCLKEN0:
            return state_.hfbusclken0;
        case HFPERCLKEN0:
            return state_.hfperclken0;
        default:
            return std::nullopt;
    }
}

bool Cmu::write(uint32_t offset, uint32_t value, uint64_t now) {
    ++version_;
    switch (offset) {
        case OSCENCMD:
            if (value & OSCENCMD_AUXHFRCOEN) {
                state_.status |= STATUS_AUXHFRCOENS | STATUS_AUXHFRCORDY;
            }
            if (value & OSCENCMD_AUXHFRCODIS) {
                state_.status &= ~(STATUS_AUXHFRCOENS | STATUS_AUXHFRCORDY);
            }
            if (value & OSCENCMD_LFRCOEN) {
                state_.status |= STATUS_LFRCOENS | STATUS_LFRCORDY;
            }
            if (value & OSCENCMD_LFRCODIS) {
                state_.status &= ~(STATUS_LFRCOENS | STATUS_LFRCORDY);
            }
            if ((value & OSCENCMD_LFXOEN) && !state_.lfxo_ready_at) {
                state_.status |= STATUS_LFXOENS;
                state_.lfxo_ready_at = now + lfxo_startup_cycles_;
            }
            if (value & OSCENCMD_LFXODIS) {
                state_.status &= ~STATUS_LFXOENS;
                state_.lfxo_ready_at.reset();
            }
            return true;
        case HFCLKSEL:
            return true;  // HFRCO stays the clock: the only source modelled
        case LFACLKSEL:
            state_.lfaclksel = value;
            return true;
        case LFECLKSEL:
            state_.lfeclksel = value;
            return true;
        case STATUS:
        case HFCLKSTATUS:
            return true;  // read-only
        case HFBUSCLKEN0:
            state_.hfbusclken0 = value;
            return true;
        case HFPERCLKEN0:
            state_.hfperclken0 = value;
            return true;
        default:
            --version_;
            return false;
    }
}

bool Cmu::enabled(ClockGate gate) const {
    switch (gate) {
        case ClockGate::HfbusclkGpio:
            return (state_.hfbusclken0 & HFBUSCLKEN0_GPIO) != 0;
        case ClockGate::HfperclkUsart0:
            return (state_.hfperclken0 & HFPERCLKEN0_USART0) != 0;
        case ClockGate::None:
            break;
    }
    return true;
}

std::optional<uint64_t> Cmu::next_event(uint64_t now) const {
    if (state_.lfxo_ready_at && *state_.lfxo_ready_at > now) {
        return state_.lfxo_ready_at;
    }
    return std::nullopt;
}

}  // namespace efr32sim
