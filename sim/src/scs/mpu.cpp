#include "scs/mpu.hpp"

namespace efr32sim {
namespace {

// RASR bits that hold what is written (the rest read as zero).
constexpr uint32_t kRasrBits = Mpu::MPU_RASR_XN | Mpu::MPU_RASR_AP_MASK | Mpu::MPU_RASR_TEX_MASK |
                               Mpu::MPU_RASR_S | Mpu::MPU_RASR_C | Mpu::MPU_RASR_B |
                               Mpu::MPU_RASR_SRD_MASK | Mpu::MPU_RASR_SIZE_MASK |
                               Mpu::MPU_RASR_ENABLE;
constexpr uint32_t kCtrlBits =
    Mpu::MPU_CTRL_ENABLE | Mpu::MPU_CTRL_HFNMIENA | Mpu::MPU_CTRL_PRIVDEFENA;

constexpr uint32_t kPpbBase = 0xE0000000;
constexpr uint32_t kPpbSize = 0x00100000;

// The smallest region is 32 bytes (SIZE 4); a smaller SIZE is UNPREDICTABLE and taken as 32 bytes.
// Regions of 256 bytes and more have eight subregions (Armv7-M ARM B3.5.9, MPU_RASR).
constexpr unsigned kMinSizeLog2 = 5;
constexpr unsigned kSubregionMinLog2 = 8;

struct Permission {
    bool privileged_read, privileged_write, unprivileged_read, unprivileged_write;
};

// The AP field (Armv7-M ARM B3.5.9, Table B3-15); 100 is reserved and permits nothing here.
constexpr Permission kAccessPermissions[8] = {
    {false, false, false, false},  // 000 no access
    {true, true, false, false},    // 001 privileged RW
    {true, true, true, false},     // 010 privileged RW, unprivileged RO
    {true, true, true, true},      // 011 full access
    {false, false, false, false},  // 100 reserved
    {true, false, false, false},   // 101 privileged RO
    {true, false, true, false},    // 110 RO
    {true, false, true, false},    // 111 RO
};

}  // namespace

std::optional<uint32_t> Mpu::read(uint32_t offset) const {
    const unsigned region = state_.rnr;
    const bool exists = region < kRegions;
    switch (offset) {
        case MPU_TYPE:
            return kType;
        case MPU_CTRL:
            return state_.ctrl;
        case MPU_RNR:
            return state_.rnr;
        case MPU_RBAR:
        case MPU_RBAR_A1:
        case MPU_RBAR_A2:
        case MPU_RBAR_A3:
            // VALID reads as zero; REGION shows the region MPU_RNR selects.
            return (exists ? state_.rbar[region] : 0) | (region & MPU_RBAR_REGION_MASK);
        case MPU_RASR:
        case MPU_RASR_A1:
        case MPU_RASR_A2:
        case MPU_RASR_A3:
            return exists ? state_.rasr[region] : 0;
        default:
            return std::nullopt;
    }
}

// A region number past the last region is UNPREDICTABLE: its RBAR and RASR read zero and ignore
// writes here.
bool Mpu::write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case MPU_TYPE:
            break;  // read-only
        case MPU_CTRL:
            state_.ctrl = value & kCtrlBits;
            break;
        case MPU_RNR:
            state_.rnr = value & MPU_RNR_REGION_MASK;
            break;
        case MPU_RBAR:
        case MPU_RBAR_A1:
        case MPU_RBAR_A2:
        case MPU_RBAR_A3:
            // With VALID set the write selects its REGION first (MPU_RNR takes it).
            if (value & MPU_RBAR_VALID) {
                state_.rnr = value & MPU_RBAR_REGION_MASK;
            }
            if (state_.rnr < kRegions) {
                state_.rbar[state_.rnr] = value & MPU_RBAR_ADDR_MASK;
            }
            break;
        case MPU_RASR:
        case MPU_RASR_A1:
        case MPU_RASR_A2:
        case MPU_RASR_A3:
            if (state_.rnr < kRegions) {
                state_.rasr[state_.rnr] = value & kRasrBits;
            }
            break;
        default:
            return false;
    }
    return true;
}

bool Mpu::applies(int execution_priority) const {
    return enabled() && (execution_priority >= 0 || (state_.ctrl & MPU_CTRL_HFNMIENA) != 0);
}

// The region that holds an address: the base is RBAR.ADDR aligned down to the region's size, a
// disabled subregion holds nothing of this region, and where enabled regions overlap the
// highest-numbered one wins (Armv7-M ARM B3.5.2, about the MPU).
std::optional<unsigned> Mpu::region_of(uint32_t address) const {
    for (unsigned n = kRegions; n-- > 0;) {
        const uint32_t rasr = state_.rasr[n];
        if ((rasr & MPU_RASR_ENABLE) == 0) {
            continue;
        }
        unsigned size_log2 = ((rasr & MPU_RASR_SIZE_MASK) >> MPU_RASR_SIZE_SHIFT) + 1;
        size_log2 = size_log2 < kMinSizeLog2 ? kMinSizeLog2 : size_log2;
        const uint64_t size = uint64_t{1} << size_log2;
        const uint64_t base = state_.rbar[n] & ~(size - 1);
        const uint64_t offset = uint64_t{address} - base;
        if (uint64_t{address} < base || offset >= size) {
            continue;
        }
        if (size_log2 >= kSubregionMinLog2) {
            const unsigned subregion = static_cast<unsigned>(offset >> (size_log2 - 3));
            if (rasr & (1u << (MPU_RASR_SRD_SHIFT + subregion))) {
                continue;
            }
        }
        return n;
    }
    return std::nullopt;
}

// The default memory map forbids execution from the peripheral, device and system regions
// (Armv7-M ARM B3.1, Table B3-1); data accesses it leaves to the bus.
bool Mpu::default_map_permits(uint32_t address, MpuAccess access) {
    if (access != MpuAccess::Fetch) {
        return true;
    }
    const bool execute_never =
        (address >= 0x40000000 && address < 0x60000000) || address >= 0xA0000000;
    return !execute_never;
}

// With the MPU on, an address no region holds takes the default map only for a privileged access
// with PRIVDEFENA set, and is a MemManage fault otherwise; the Private Peripheral Bus always
// takes the default map (Armv7-M ARM B3.5.1, the PMSA; B3.5.8, MPU_CTRL).
bool Mpu::permits(uint32_t address, MpuAccess access, bool privileged) const {
    if (address - kPpbBase < kPpbSize) {
        return default_map_permits(address, access);
    }
    const auto region = region_of(address);
    if (!region) {
        return privileged && (state_.ctrl & MPU_CTRL_PRIVDEFENA) != 0 &&
               default_map_permits(address, access);
    }
    const uint32_t rasr = state_.rasr[*region];
    const Permission& p = kAccessPermissions[(rasr & MPU_RASR_AP_MASK) >> MPU_RASR_AP_SHIFT];
    switch (access) {
        case MpuAccess::Read:
            return privileged ? p.privileged_read : p.unprivileged_read;
        case MpuAccess::Write:
            return privileged ? p.privileged_write : p.unprivileged_write;
        case MpuAccess::Fetch:
            // An instruction fetch needs read access and XN clear; the system region stays
            // execute-never whatever the region says (Armv7-M ARM B3.5.1).
            return (rasr & MPU_RASR_XN) == 0 && address < 0xE0000000 &&
                   (privileged ? p.privileged_read : p.unprivileged_read);
    }
    return false;
}

}  // namespace efr32sim
