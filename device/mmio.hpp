// Peripheral registers as the core sees them: volatile objects at fixed addresses.
#pragma once

#include <cstdint>

namespace efr32mg12p {

// The register of type Width (uint32_t for a word access, uint8_t for a byte) at address.
template <typename Width>
inline volatile Width& reg(uint32_t address) {
    return *reinterpret_cast<volatile Width*>(address);
}

// One 32-bit write of value.
inline void Write32(uint32_t address, uint32_t value) {
    reg<uint32_t>(address) = value;
}

// The register's "|=": one 32-bit read, then one 32-bit write of what it returned with bits set.
inline void SetBits32(uint32_t address, uint32_t bits) {
    volatile uint32_t& r = reg<uint32_t>(address);
    r = r | bits;
}

}  // namespace efr32mg12p
