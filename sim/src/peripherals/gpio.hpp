// GPIO: the port registers (A to F) stored as written; pin modes of port A decide whether USART0's
// TX and RX reach the pins.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "peripherals/peripheral.hpp"

namespace efr32sim {

// A peripheral whose signals the GPIO routes to pins, told when a GPIO register changes.
class PinListener {
  public:
    virtual void pins_changed(uint64_t now) = 0;

  protected:
    ~PinListener() = default;
};

class Gpio final : public Peripheral {
  public:
    static constexpr uint32_t kPortStride = 0x30;
    static constexpr uint32_t kPorts = 6;
    // Per-port register offsets.
    static constexpr uint32_t CTRL = 0x00;
    static constexpr uint32_t MODEL = 0x04;
    static constexpr uint32_t MODEH = 0x08;
    static constexpr uint32_t DOUT = 0x0C;
    static constexpr uint32_t DOUTTGL = 0x18;
    static constexpr uint32_t DIN = 0x1C;
    static constexpr uint32_t PINLOCKN = 0x20;
    static constexpr uint32_t OVTDIS = 0x28;

    static constexpr uint32_t kModeInput = 1;
    static constexpr uint32_t kModePushPull = 4;

    void connect(PinListener& listener) { listener_ = &listener; }

    void reset() override {
        regs_.fill(0);
        for (uint32_t port = 0; port < kPorts; ++port) {
            regs_[index(port * kPortStride + PINLOCKN)] = 0xFFFF;
        }
    }
    std::optional<uint32_t> read(uint32_t offset, uint64_t) override {
        if (!modelled(offset)) {
            return std::nullopt;
        }
        return regs_[index(offset)];
    }
    std::optional<uint32_t> peek(uint32_t offset, uint64_t now) override {
        return read(offset, now);
    }
    bool write(uint32_t offset, uint32_t value, uint64_t now) override {
        if (!modelled(offset)) {
            return false;
        }
        const uint32_t in_port = offset % kPortStride;
        if (in_port == DOUTTGL) {
            regs_[index(offset - DOUTTGL + DOUT)] ^= value;
        } else if (in_port != DIN) {  // DIN is read-only
            regs_[index(offset)] = value;
        }
        ++version_;
        if (listener_ != nullptr) {
            listener_->pins_changed(now);
        }
        return true;
    }

    // Mode of pin 0-7 of port A.
    uint32_t port_a_mode(uint32_t pin) const { return (regs_[index(MODEL)] >> (pin * 4)) & 0xF; }

  private:
    static constexpr uint32_t index(uint32_t offset) { return offset / 4; }
    static bool modelled(uint32_t offset) {
        if (offset % 4 != 0 || offset >= kPorts * kPortStride) {
            return false;
        }
        switch (offset % kPortStride) {
            case CTRL:
            case MODEL:
            case MODEH:
            case DOUT:
            case DOUTTGL:
            case DIN:
            case PINLOCKN:
            case OVTDIS:
                return true;
            default:
                return false;
        }
    }
    std::array<uint32_t, kPorts * kPortStride / 4> regs_{};
    PinListener* listener_ = nullptr;
};

}  // namespace efr32sim
