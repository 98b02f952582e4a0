// EMU: the power configuration registers the reset handler writes, stored and read back.
#pragma once

#include <cstdint>
#include <optional>

namespace efr32sim {

class Emu {
  public:
    static constexpr uint32_t PWRCFG = 0x38;
    static constexpr uint32_t PWRCTRL = 0x3C;
    static constexpr uint32_t DCDCCTRL = 0x40;
    static constexpr uint32_t DCDCMISCCTRL = 0x4C;
    static constexpr uint32_t DCDCCLIMCTRL = 0x54;

    void reset() { *this = Emu{}; }
    std::optional<uint32_t> read(uint32_t offset) const {
        const uint32_t* reg = slot(offset);
        return reg ? std::optional<uint32_t>(*reg) : std::nullopt;
    }
    bool write(uint32_t offset, uint32_t value) {
        uint32_t* reg = const_cast<uint32_t*>(slot(offset));
        if (reg) {
            *reg = value;
        }
        return reg != nullptr;
    }

  private:
    const uint32_t* slot(uint32_t offset) const {
        switch (offset) {
            case PWRCFG:
                return &pwrcfg_;
            case PWRCTRL:
                return &pwrctrl_;
            case DCDCCTRL:
                return &dcdcctrl_;
            case DCDCMISCCTRL:
                return &dcdcmiscctrl_;
            case DCDCCLIMCTRL:
                return &dcdcclimctrl_;
            default:
                return nullptr;
        }
    }
    uint32_t pwrcfg_ = 0;
    uint32_t pwrctrl_ = 0;
    uint32_t dcdcctrl_ = 0;
    uint32_t dcdcmiscctrl_ = 0;
    uint32_t dcdcclimctrl_ = 0;
};

}  // namespace efr32sim
