// Loading the test images and the few constants the model tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efr32sim/chip.hpp"

namespace efr32sim::test {

Image load_fixture(const char* path);
// A word written as a debugger writes it (little-endian); false where nothing is mapped.
bool write_word(Chip& chip, uint32_t address, uint32_t value);
std::vector<uint8_t> file_bytes(const char* path);

// USART0 with CLKDIV 0x948: one bit is 16 x (1 + 2376/256) = 164.5 cycles of 19 MHz.
inline constexpr double kBitCycles = 164.5;
inline constexpr uint64_t kFrameCycles = 1645;

}  // namespace efr32sim::test
