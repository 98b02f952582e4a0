// libFuzzer entry for efr32sim's way in: any file as an ELF image and, when it loads, the chip's
// power-on reset from the image's own vector table and a short run with a few keys typed. A refusal
// must be one line that says why; an accepted image must only place bytes in flash and RAM.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "efr32sim/chip.hpp"
#include "efr32sim/image.hpp"

namespace {

constexpr uint64_t kRunBudget = 20'000;

bool inside(uint64_t begin, uint64_t size, uint64_t area_begin, uint64_t area_size) {
    return begin >= area_begin && begin + size <= area_begin + area_size;
}

bool placed_in_memory(const efr32sim::Segment& segment) {
    return segment.file_bytes.size() <= segment.mem_size &&
           (inside(segment.address, segment.mem_size, efr32sim::kFlashBase, efr32sim::kFlashSize) ||
            inside(segment.address, segment.mem_size, efr32sim::kRamBase, efr32sim::kRamSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto image = efr32sim::Image::parse(std::span(data, size), error);
    if (!image) {
        if (error.empty() || error.find('\n') != std::string::npos) {
            __builtin_trap();
        }
        return 0;
    }
    for (const efr32sim::Segment& segment : image->segments()) {
        if (!placed_in_memory(segment)) {
            __builtin_trap();
        }
    }
    for (const efr32sim::Symbol& symbol : image->symbols()) {
        (void)image->describe(symbol.address + symbol.size / 2);
        (void)image->address_of(symbol.name);
    }
    // Making a chip costs far more than parsing, so only a quarter of the accepted images, picked
    // by their bytes (the same input always takes the same path), go on to the reset path: the
    // loader sees four times as many inputs.
    if (std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size)) %
            4 !=
        0) {
        return 0;
    }
    // The chip may still refuse an image the loader accepted (no usable reset vector, say), by
    // throwing from its constructor; nothing after that may throw.
    std::unique_ptr<efr32sim::Chip> made;
    try {
        made = std::make_unique<efr32sim::Chip>(*image);
    } catch (const std::exception&) {
        return 0;
    }
    efr32sim::Chip& chip = *made;
    chip.reset();
    chip.type("7\r");
    const efr32sim::Stop stop = chip.run(kRunBudget);
    if (stop == efr32sim::Stop::Held || stop == efr32sim::Stop::Lockup) {
        (void)chip.held_report();
    }
    (void)chip.counters();
    (void)chip.take_received();
    return 0;
}
