// The aliases of the address space that reach SRAM and the peripherals one bit or one mask at a
// time: the Cortex-M4's bit-band regions (Armv7-M ARM B3.1.1 / Cortex-M4 TRM 3.7), SRAM
// 0x20000000-0x200FFFFF aliased word per bit at 0x22000000 and peripherals 0x40000000-0x400FFFFF at
// 0x42000000 (alias = base + byte offset x 32 + bit x 4), and the EFR32 Series 1 peripheral bit-set
// (0x46000000 + offset) and bit-clear (0x44000000 + offset) aliases. Each is mapped only where
// RAM or a device lies behind it: code that uses none of them pays nothing, and an alias of nothing
// is a bus error as the address it stands for would be.
#include <stdexcept>
#include <string>

#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

constexpr uint32_t kSramAliasBase = 0x22000000;
constexpr uint32_t kPeripheralRegion = 0x40000000;
constexpr uint32_t kPeripheralRegionSize = 0x00100000;
constexpr uint32_t kPeripheralAliasBase = 0x42000000;
constexpr uint32_t kBitClearBase = 0x44000000;
constexpr uint32_t kBitSetBase = 0x46000000;
constexpr uint32_t kBitsPerWord = 32;

// The bit an alias word stands for: the word of the region holding it, and its place there.
struct AliasedBit {
    uint32_t word_offset;
    uint32_t bit;
};

AliasedBit aliased_bit(uint32_t alias_offset) {
    const uint32_t byte = alias_offset / kBitsPerWord;
    const uint32_t bit = (alias_offset % kBitsPerWord) / 4;
    return AliasedBit{byte & ~3u, (byte & 3) * 8 + bit};
}

}  // namespace

void Chip::Impl::map_aliases() {
    size_t next = 0;
    const auto map = [&](uint32_t base, uint32_t size, AliasKind kind, size_t device) {
        alias_targets[next] = AliasTarget{this, device, kind};
        const uc_err err = uc_mmio_map(uc, base, size, on_alias_read, &alias_targets[next],
                                       on_alias_write, &alias_targets[next]);
        if (err != UC_ERR_OK) {
            throw std::runtime_error(std::string("efr32sim: map alias: ") + uc_strerror(err));
        }
        ++next;
    };
    map(kSramAliasBase + (kRamBase - 0x20000000) * kBitsPerWord, kRamSize * kBitsPerWord,
        AliasKind::SramBitBand, kDevices.size());
    for (size_t i = 0; i < kDevices.size(); ++i) {
        const uint32_t offset = kDevices[i].base - kPeripheralRegion;
        if (kDevices[i].base < kPeripheralRegion || offset >= kPeripheralRegionSize) {
            continue;
        }
        map(kPeripheralAliasBase + offset * kBitsPerWord, kDevices[i].size * kBitsPerWord,
            AliasKind::BitBand, i);
        map(kBitClearBase + offset, kDevices[i].size, AliasKind::BitClear, i);
        map(kBitSetBase + offset, kDevices[i].size, AliasKind::BitSet, i);
    }
}

uint64_t Chip::Impl::on_alias_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    const auto& target = *static_cast<AliasTarget*>(user);
    return target.chip->alias_read(target, static_cast<uint32_t>(offset), size);
}

void Chip::Impl::on_alias_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                                void* user) {
    const auto& target = *static_cast<AliasTarget*>(user);
    target.chip->alias_write(target, static_cast<uint32_t>(offset), size,
                             static_cast<uint32_t>(value));
}

// A bit-band read gives the bit in bit 0. A read of a bit-set or bit-clear alias gives the
// register as a plain read would (not settled against a board).
uint32_t Chip::Impl::alias_read(const AliasTarget& target, uint32_t offset, unsigned size) {
    if (target.kind == AliasKind::SramBitBand) {
        const AliasedBit at = aliased_bit(offset);
        return (ram[at.word_offset + at.bit / 8] >> (at.bit % 8)) & 1;
    }
    const uint32_t alias_address = alias_base(target) + offset;
    uint64_t cycle = access_cycle(alias_address, false);
    uint32_t value = 0;
    if (target.kind == AliasKind::BitBand) {
        const AliasedBit at = aliased_bit(offset);
        value = (read_at(target.device, at.word_offset, 4, cycle) >> at.bit) & 1;
    } else {
        value = read_at(target.device, offset, size, cycle);
    }
    end_access();
    return value;
}

// A bit-band write of bit 0 sets or clears the bit: in SRAM at once, in a peripheral as a
// read-modify-write of the whole register, whose read and write both reach the register model (its
// side effects, its clock gate). A bit-set or bit-clear write sets or clears the bits of its mask
// in one write of the register, after a read without side effects.
void Chip::Impl::alias_write(const AliasTarget& target, uint32_t offset, unsigned, uint32_t value) {
    if (target.kind == AliasKind::SramBitBand) {
        const AliasedBit at = aliased_bit(offset);
        uint8_t& byte = ram[at.word_offset + at.bit / 8];
        const auto mask = static_cast<uint8_t>(1u << (at.bit % 8));
        byte = (value & 1) ? byte | mask : byte & ~mask;
        return;
    }
    const uint32_t alias_address = alias_base(target) + offset;
    uint64_t cycle = access_cycle(alias_address, true);
    if (target.kind == AliasKind::BitBand) {
        const AliasedBit at = aliased_bit(offset);
        const uint32_t word = read_at(target.device, at.word_offset, 4, cycle);
        const uint32_t bit = 1u << at.bit;
        write_at(target.device, at.word_offset, 4, (value & 1) ? word | bit : word & ~bit, cycle);
    } else {
        const uint32_t word_offset = offset & ~3u;
        const uint32_t mask = value << ((offset & 3) * 8);
        const uint32_t word =
            register_read(target.device, word_offset, 4, cycle, false).value_or(0);
        write_at(target.device, word_offset, 4,
                 target.kind == AliasKind::BitSet ? word | mask : word & ~mask, cycle);
    }
    end_access();
}

uint32_t Chip::Impl::alias_base(const AliasTarget& target) const {
    const uint32_t offset = kDevices[target.device].base - kPeripheralRegion;
    switch (target.kind) {
        case AliasKind::BitBand:
            return kPeripheralAliasBase + offset * kBitsPerWord;
        case AliasKind::BitClear:
            return kBitClearBase + offset;
        case AliasKind::BitSet:
            return kBitSetBase + offset;
        case AliasKind::SramBitBand:
            break;
    }
    return kSramAliasBase;
}

}  // namespace efr32sim
