// Checks that every image format makes of the memory it fills.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "efr32sim/image.hpp"

namespace efr32sim {

// [address, address + size) lies wholly in flash or wholly in RAM.
bool in_flash_or_ram(uint64_t address, uint64_t size);

// Word 1 of the vector table at 0: the reset vector, if a segment's file bytes hold it.
std::optional<uint32_t> reset_vector_of(const std::vector<Segment>& segments);

// "0x0000abcd", as the loaders' messages name an address.
std::string hex32(uint32_t value);

// A reset vector other than 0 is there.
bool has_reset_vector(const std::vector<Segment>& segments);

}  // namespace efr32sim
