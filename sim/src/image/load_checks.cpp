#include "image/load_checks.hpp"

#include <cstdio>

#include "efr32sim/chip.hpp"

namespace efr32sim {
namespace {

bool inside(uint64_t address, uint64_t size, uint64_t base, uint64_t region_size) {
    return address >= base && address + size <= base + region_size;
}

}  // namespace

bool in_flash_or_ram(uint64_t address, uint64_t size) {
    return inside(address, size, kFlashBase, kFlashSize) ||
           inside(address, size, kRamBase, kRamSize);
}

std::optional<uint32_t> reset_vector_of(const std::vector<Segment>& segments) {
    std::optional<uint32_t> reset_vector;
    for (const Segment& segment : segments) {
        if (segment.address <= 4 && segment.address + segment.file_bytes.size() >= 8) {
            const uint8_t* word = segment.file_bytes.data() + (4 - segment.address);
            reset_vector = static_cast<uint32_t>(word[0] | (word[1] << 8) | (word[2] << 16) |
                                                 (static_cast<uint32_t>(word[3]) << 24));
        }
    }
    return reset_vector;
}

bool has_reset_vector(const std::vector<Segment>& segments) {
    const std::optional<uint32_t> reset_vector = reset_vector_of(segments);
    return reset_vector && *reset_vector != 0;
}

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace efr32sim
