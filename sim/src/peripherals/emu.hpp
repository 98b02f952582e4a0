// EMU: the power configuration registers the reset handler writes, stored and read back.
#pragma once

#include <cstdint>
#include <optional>

#include "peripherals/peripheral.hpp"

namespace efr32sim {

class Emu final : public Peripheral {
  public:
    static constexpr uint32_t PWRCFG = 0x38;
    static constexpr uint32_t PWRCTRL = 0x3C;
    static constexpr uint32_t DCDCCTRL = 0x40;
    static constexpr uint32_t DCDCMISCCTRL = 0x4C;
    static constexpr uint32_t DCDCCLIMCTRL = 0x54;

    void reset() override { regs_ = Registers{}; }
    std::optional<uint32_t> read(uint32_t offset, uint64_t) override {
        const uint32_t* reg = slot(offset);
        return reg ? std::optional<uint32_t>(*reg) : std::nullopt;
    }
    std::optional<uint32_t> peek(uint32_t offset, uint64_t now) override {
        return read(offset, now);
    }
    bool write(uint32_t offset, uint32_t value, uint64_t) override {
        uint32_t* reg = slot(offset);
        if (reg == nullptr) {
            return false;
        }
        *reg = value;
        ++version_;
        return true;
    }

  private:
    // Reset values as documented for DCDCCTRL (0x33) and DCDCCLIMCTRL (0x100); the others as 0.
    struct Registers {
        uint32_t pwrcfg = 0;
        uint32_t pwrctrl = 0;
        uint32_t dcdcctrl = 0x33;
        uint32_t dcdcmiscctrl = 0;
        uint32_t dcdcclimctrl = 0x100;
    };

    uint32_t* slot(uint32_t offset) {
        switch (offset) {
            case PWRCFG:
                return &regs_.pwrcfg;
            case PWRCTRL:
                return &regs_.pwrctrl;
            case DCDCCTRL:
                return &regs_.dcdcctrl;
            case DCDCMISCCTRL:
                return &regs_.dcdcmiscctrl;
            case DCDCCLIMCTRL:
                return &regs_.dcdcclimctrl;
            default:
                return nullptr;
        }
    }

    Registers regs_;
};

}  // namespace efr32sim
