#include "flash_size.hpp"

#include <algorithm>
#include <map>

#include "efr32sim/chip.hpp"

namespace bench {
namespace {

bool in_flash(uint32_t address) {
    return address >= efr32sim::kFlashBase && address - efr32sim::kFlashBase < efr32sim::kFlashSize;
}

std::vector<RoutineSize> routines_by_size(const efr32sim::Image& image) {
    std::map<uint32_t, RoutineSize> by_address;
    for (const efr32sim::Symbol& s : image.symbols()) {
        if (!s.is_function || !in_flash(s.address) || s.size == 0) {
            continue;
        }
        auto [it, fresh] =
            by_address.try_emplace(s.address, RoutineSize{std::string(s.name), s.address, s.size});
        if (!fresh && it->second.name != s.name) {
            it->second.name += "=" + std::string(s.name);
            it->second.bytes = std::max(it->second.bytes, s.size);
        }
    }
    std::vector<RoutineSize> routines;
    for (auto& [address, routine] : by_address) {
        routines.push_back(routine);
    }
    std::stable_sort(routines.begin(), routines.end(),
                     [](const RoutineSize& a, const RoutineSize& b) { return a.bytes > b.bytes; });
    return routines;
}

}  // namespace

FlashFigures measure_flash(const efr32sim::Image& image) {
    FlashFigures f;
    for (const efr32sim::Segment& segment : image.segments()) {
        if (in_flash(segment.address) && !segment.file_bytes.empty()) {
            f.image_bytes = std::max<uint32_t>(
                f.image_bytes, segment.address + static_cast<uint32_t>(segment.file_bytes.size()));
        }
    }
    auto inside = [](const efr32sim::Section& s, uint32_t address) {
        return address >= s.address && address - s.address < s.size;
    };
    for (const efr32sim::Section& s : image.sections()) {
        if (!s.allocated || !s.has_bytes || s.writable || s.size == 0 || !in_flash(s.address)) {
            continue;
        }
        // Sized symbols say what a section holds: the vector table, routines, constants.
        uint32_t vectors = 0, functions = 0, objects = 0;
        for (const efr32sim::Symbol& sym : image.symbols()) {
            if (sym.size == 0 || !inside(s, sym.address)) {
                continue;
            }
            if (sym.name == "__Vectors") {
                vectors += sym.size;
            } else if (sym.is_function) {
                functions += sym.size;
            } else {
                objects += sym.size;
            }
        }
        f.vector_table += vectors;
        f.code += functions;
        f.read_only_data += s.executable ? objects : s.size - std::min(s.size, vectors + functions);
    }
    const uint32_t parts = f.vector_table + f.code + f.read_only_data;
    f.padding = f.image_bytes > parts ? f.image_bytes - parts : 0;
    f.routines = routines_by_size(image);
    return f;
}

}  // namespace bench
