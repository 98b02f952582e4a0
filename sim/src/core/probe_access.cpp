// Peripheral registers as a debug probe sees them: reads without side effects, writes as the core
// would make them (untraced).
#include "core/chip_impl.hpp"

namespace efr32sim {

std::optional<uint32_t> Chip::Impl::peripheral_peek(uint32_t address) {
    const size_t device = device_index(address);
    if (device == kDevices.size()) {
        return std::nullopt;
    }
    return register_read(device, address - kDevices[device].base, 4, now(), false).value_or(0);
}

bool Chip::Impl::peripheral_poke(uint32_t address, unsigned size, uint32_t value) {
    const size_t device = device_index(address);
    if (device == kDevices.size()) {
        return false;
    }
    register_write(device, address - kDevices[device].base, size, value, now());
    last_read.valid = false;
    journal.strict_raised = false;
    return true;
}

}  // namespace efr32sim
