// A peripheral register as the core sees it: a volatile object at a fixed address.
#pragma once

#include <cstdint>

namespace efr32mg12p {

// The register of type Width (uint32_t for a word access, uint8_t for a byte) at address.
template <typename Width>
inline volatile Width& reg(uint32_t address) {
    return *reinterpret_cast<volatile Width*>(address);
}

}  // namespace efr32mg12p
