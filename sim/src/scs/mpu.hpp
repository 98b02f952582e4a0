// The Cortex-M4's memory protection unit (Armv7-M PMSA, 8 regions, one map for instructions and
// data): its registers in the System Control Space, and the access each region permits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace efr32sim {

enum class MpuAccess : uint8_t { Read, Write, Fetch };

class Mpu {
  public:
    // Offsets from 0xE000E000.
    static constexpr uint32_t MPU_TYPE = 0xD90;
    static constexpr uint32_t MPU_CTRL = 0xD94;
    static constexpr uint32_t MPU_RNR = 0xD98;
    static constexpr uint32_t MPU_RBAR = 0xD9C;
    static constexpr uint32_t MPU_RASR = 0xDA0;
    static constexpr uint32_t MPU_RBAR_A1 = 0xDA4;
    static constexpr uint32_t MPU_RASR_A1 = 0xDA8;
    static constexpr uint32_t MPU_RBAR_A2 = 0xDAC;
    static constexpr uint32_t MPU_RASR_A2 = 0xDB0;
    static constexpr uint32_t MPU_RBAR_A3 = 0xDB4;
    static constexpr uint32_t MPU_RASR_A3 = 0xDB8;

    // MPU_TYPE
    static constexpr uint32_t MPU_TYPE_SEPARATE = 1u << 0;
    static constexpr uint32_t MPU_TYPE_DREGION_SHIFT = 8;
    static constexpr uint32_t MPU_TYPE_DREGION_MASK = 0xFFu << MPU_TYPE_DREGION_SHIFT;
    static constexpr uint32_t MPU_TYPE_IREGION_SHIFT = 16;
    static constexpr uint32_t MPU_TYPE_IREGION_MASK = 0xFFu << MPU_TYPE_IREGION_SHIFT;
    // MPU_CTRL
    static constexpr uint32_t MPU_CTRL_ENABLE = 1u << 0;
    static constexpr uint32_t MPU_CTRL_HFNMIENA = 1u << 1;
    static constexpr uint32_t MPU_CTRL_PRIVDEFENA = 1u << 2;
    // MPU_RNR
    static constexpr uint32_t MPU_RNR_REGION_MASK = 0xFF;
    // MPU_RBAR
    static constexpr uint32_t MPU_RBAR_REGION_MASK = 0xF;
    static constexpr uint32_t MPU_RBAR_VALID = 1u << 4;
    static constexpr uint32_t MPU_RBAR_ADDR_MASK = 0xFFFFFFE0;
    // MPU_RASR
    static constexpr uint32_t MPU_RASR_ENABLE = 1u << 0;
    static constexpr uint32_t MPU_RASR_SIZE_SHIFT = 1;
    static constexpr uint32_t MPU_RASR_SIZE_MASK = 0x1Fu << MPU_RASR_SIZE_SHIFT;
    static constexpr uint32_t MPU_RASR_SRD_SHIFT = 8;
    static constexpr uint32_t MPU_RASR_SRD_MASK = 0xFFu << MPU_RASR_SRD_SHIFT;
    static constexpr uint32_t MPU_RASR_B = 1u << 16;
    static constexpr uint32_t MPU_RASR_C = 1u << 17;
    static constexpr uint32_t MPU_RASR_S = 1u << 18;
    static constexpr uint32_t MPU_RASR_TEX_SHIFT = 19;
    static constexpr uint32_t MPU_RASR_TEX_MASK = 7u << MPU_RASR_TEX_SHIFT;
    static constexpr uint32_t MPU_RASR_AP_SHIFT = 24;
    static constexpr uint32_t MPU_RASR_AP_MASK = 7u << MPU_RASR_AP_SHIFT;
    static constexpr uint32_t MPU_RASR_XN = 1u << 28;

    static constexpr unsigned kRegions = 8;
    static constexpr uint32_t kType = kRegions << MPU_TYPE_DREGION_SHIFT;  // unified map

    void reset() { state_ = State{}; }
    // The MPU's registers, at their SCS offsets; nullopt (read) and false (write) elsewhere.
    static bool holds(uint32_t offset) { return offset >= MPU_TYPE && offset <= MPU_RASR_A3; }
    std::optional<uint32_t> read(uint32_t offset) const;
    bool write(uint32_t offset, uint32_t value);

    bool enabled() const { return (state_.ctrl & MPU_CTRL_ENABLE) != 0; }
    // Whether the MPU checks an access made at this execution priority: it is enabled, and the
    // priority is not negative (HardFault, NMI, FAULTMASK) unless HFNMIENA is set (Armv7-M ARM
    // B3.5.8, MPU_CTRL).
    bool applies(int execution_priority) const;
    // Whether the regions (or the default map) permit the access of the byte at address. The
    // Private Peripheral Bus 0xE0000000-0xE00FFFFF always uses the default map.
    bool permits(uint32_t address, MpuAccess access, bool privileged) const;

  private:
    struct State {
        uint32_t ctrl = 0;
        uint32_t rnr = 0;
        std::array<uint32_t, kRegions> rbar{};
        std::array<uint32_t, kRegions> rasr{};
    };

    // The highest-numbered enabled region whose enabled subregions hold address.
    std::optional<unsigned> region_of(uint32_t address) const;
    static bool default_map_permits(uint32_t address, MpuAccess access);

    State state_;
};

}  // namespace efr32sim
