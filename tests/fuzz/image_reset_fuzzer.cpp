// libFuzzer entry for efr32sim's way in: any file read from disk as an ELF image, the command
// line's check of it and, when both accept it, the chip's power-on reset from the image's own
// vector table and a short run with a few keys typed. A refusal must be one line that says why;
// reading the file must give what parsing its bytes gives; an accepted image must only place bytes
// in flash and RAM, and the check must pass only a vector table the chip can start from as loaded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "efr32sim/chip.hpp"
#include "efr32sim/image.hpp"
#include "image_check.hpp"

namespace {

constexpr uint64_t kRunBudget = 20'000;

bool inside(uint64_t begin, uint64_t size, uint64_t area_begin, uint64_t area_size) {
    return begin >= area_begin && begin + size <= area_begin + area_size;
}

bool in_memory(uint64_t begin, uint64_t size) {
    return inside(begin, size, efr32sim::kFlashBase, efr32sim::kFlashSize) ||
           inside(begin, size, efr32sim::kRamBase, efr32sim::kRamSize);
}

bool placed_in_memory(const efr32sim::Segment& segment) {
    return segment.file_bytes.size() <= segment.mem_size &&
           in_memory(segment.address, segment.mem_size);
}

bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == std::string::npos;
}

// One in-memory file for every input, reached by a path as a user's file is.
const std::string& file_holding(std::span<const uint8_t> bytes) {
    static const int fd = memfd_create("fuzz-image", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) {
        __builtin_trap();
    }
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = pwrite(fd, bytes.data() + done, bytes.size() - done, done);
        if (wrote <= 0) {
            __builtin_trap();
        }
        done += static_cast<size_t>(wrote);
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::string& path = file_holding(bytes);
    std::string error;
    const auto image = efr32sim::Image::load(path, error);
    std::string parse_error;
    const bool parsed = efr32sim::Image::parse(bytes, parse_error).has_value();
    if (parsed != image.has_value()) {
        __builtin_trap();
    }
    if (!image) {
        if (!one_line(parse_error) || error != path + ": " + parse_error) {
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
    const std::optional<std::string> problem = efr32sim::cli::image_problem(*image);
    if (problem && !one_line(*problem)) {
        __builtin_trap();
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
    // What the check passed is what the chip loaded: a reset vector with the Thumb bit, pointing
    // into flash or RAM.
    const std::optional<uint32_t> reset = chip.read_word(4);
    if (!problem && (!reset || (*reset & 1u) == 0 || !in_memory(*reset & ~1u, 2))) {
        __builtin_trap();
    }
    chip.type("7\r");
    const efr32sim::Stop stop = chip.run(kRunBudget);
    if (stop == efr32sim::Stop::Held || stop == efr32sim::Stop::Lockup) {
        (void)chip.held_report();
    }
    (void)chip.counters();
    (void)chip.take_received();
    return 0;
}
