// Peripheral registers as a debug probe sees them: reads without side effects, writes as the core
// would make them (untraced).
#include "chip_impl.hpp"

namespace efr32sim {
namespace {

std::optional<std::pair<BlockId, uint32_t>> decode(uint32_t address) {
    for (const Peripheral& block : kPeripherals) {
        if (address >= block.base && address - block.base < kBlockSize) {
            return std::make_pair(block.id, address - block.base);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint32_t> Chip::Impl::peripheral_peek(uint32_t address) {
    const auto target = decode(address);
    if (!target) {
        return std::nullopt;
    }
    return register_read(target->first, target->second, 4, now(), false).value_or(0);
}

bool Chip::Impl::peripheral_poke(uint32_t address, unsigned size, uint32_t value) {
    const auto target = decode(address);
    if (!target) {
        return false;
    }
    register_write(target->first, target->second, size, value, now());
    last_read.valid = false;
    journal.diagnostic_raised = false;
    return true;
}

}  // namespace efr32sim
