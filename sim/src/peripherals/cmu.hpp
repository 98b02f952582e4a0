// CMU: oscillator enables and status (LFXO starts up after a delay), clock selections and the
// clock enables of GPIO and USART0.
#pragma once

#include <cstdint>
#include <optional>

#include "peripherals/peripheral.hpp"

namespace efr32sim {

// The clock enable that gates a register block, as the CMU names it.
enum class ClockGate : uint8_t {
    None,            // clocked whenever the core is
    HfbusclkGpio,    // HFBUSCLKEN0.GPIO
    HfperclkUsart0,  // HFPERCLKEN0.USART0
};

class Cmu final : public Peripheral {
  public:
    static constexpr uint32_t OSCENCMD = 0x60;
    static constexpr uint32_t HFCLKSEL = 0x74;
    static constexpr uint32_t LFACLKSEL = 0x80;
    static constexpr uint32_t LFECLKSEL = 0x88;
    static constexpr uint32_t STATUS = 0x90;
    static constexpr uint32_t HFCLKSTATUS = 0x94;
    static constexpr uint32_t HFBUSCLKEN0 = 0xB0;
    static constexpr uint32_t HFPERCLKEN0 = 0xC0;

    // OSCENCMD
    static constexpr uint32_t OSCENCMD_AUXHFRCOEN = 1u << 4;
    static constexpr uint32_t OSCENCMD_AUXHFRCODIS = 1u << 5;
    static constexpr uint32_t OSCENCMD_LFRCOEN = 1u << 6;
    static constexpr uint32_t OSCENCMD_LFRCODIS = 1u << 7;
    static constexpr uint32_t OSCENCMD_LFXOEN = 1u << 8;
    static constexpr uint32_t OSCENCMD_LFXODIS = 1u << 9;
    // STATUS
    static constexpr uint32_t STATUS_HFRCOENS = 1u << 0;
    static constexpr uint32_t STATUS_HFRCORDY = 1u << 1;
    static constexpr uint32_t STATUS_HFXOENS = 1u << 2;
    static constexpr uint32_t STATUS_HFXORDY = 1u << 3;
    static constexpr uint32_t STATUS_AUXHFRCOENS = 1u << 4;
    static constexpr uint32_t STATUS_AUXHFRCORDY = 1u << 5;
    static constexpr uint32_t STATUS_LFRCOENS = 1u << 6;
    static constexpr uint32_t STATUS_LFRCORDY = 1u << 7;
    static constexpr uint32_t STATUS_LFXOENS = 1u << 8;
    static constexpr uint32_t STATUS_LFXORDY = 1u << 9;
    // Clock enables
    static constexpr uint32_t HFBUSCLKEN0_GPIO = 1u << 3;
    static constexpr uint32_t HFPERCLKEN0_USART0 = 1u << 4;

    explicit Cmu(uint64_t lfxo_startup_cycles) : lfxo_startup_cycles_(lfxo_startup_cycles) {}

    void reset() override { state_ = State{}; }
    std::optional<uint32_t> read(uint32_t offset, uint64_t now) override;
    std::optional<uint32_t> peek(uint32_t offset, uint64_t now) override {
        return read(offset, now);
    }
    bool write(uint32_t offset, uint32_t value, uint64_t now) override;
    // When LFXORDY is still to come.
    std::optional<uint64_t> next_event(uint64_t now) const override;

    bool enabled(ClockGate gate) const;

  private:
    struct State {
        uint32_t status = STATUS_HFRCOENS | STATUS_HFRCORDY;
        std::optional<uint64_t> lfxo_ready_at;
        uint32_t lfaclksel = 0;
        uint32_t lfeclksel = 0;
        uint32_t hfbusclken0 = 0;
        uint32_t hfperclken0 = 0;
    };

    uint64_t lfxo_startup_cycles_;
    State state_;
};

}  // namespace efr32sim
