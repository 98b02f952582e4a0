#include "image_check.hpp"

#include <cinttypes>
#include <cstdio>

#include "efr32sim/chip.hpp"

namespace efr32sim::cli {
namespace {

bool inside(uint64_t address, uint64_t size, uint64_t base, uint64_t region_size) {
    return address >= base && address + size <= base + region_size;
}

bool in_flash_or_ram(uint64_t address, uint64_t size) {
    return inside(address, size, kFlashBase, kFlashSize) ||
           inside(address, size, kRamBase, kRamSize);
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

// The little-endian word the image places at address, if a segment's file bytes hold it (one
// segment at most: they do not overlap).
std::optional<uint32_t> word_at(const Image& image, uint32_t address) {
    for (const Segment& segment : image.segments()) {
        uint64_t offset = uint64_t{address} - segment.address;
        if (address >= segment.address && offset + 4 <= segment.file_bytes.size()) {
            const uint8_t* bytes = segment.file_bytes.data() + offset;
            return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                   uint32_t{bytes[3]} << 24;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> image_problem(const Image& image) {
    if (!word_at(image, kFlashBase)) {
        return std::string("no vector table at 0x00000000");
    }
    // Image::parse refuses an image without a reset vector.
    const uint32_t reset = word_at(image, kFlashBase + 4).value_or(0);
    if ((reset & 1u) == 0) {
        return "reset vector " + hex(reset) + " lacks the Thumb bit";
    }
    if (!in_flash_or_ram(reset & ~1u, 2)) {
        return "reset vector " + hex(reset) + " points outside flash and RAM";
    }
    return std::nullopt;
}

}  // namespace efr32sim::cli
