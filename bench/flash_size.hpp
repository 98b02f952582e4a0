// Flash figures of a firmware image: its size, how it divides into vector table, code and
// read-only data, and its routines by size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efr32sim/image.hpp"

namespace bench {

struct RoutineSize {
    std::string name;  // aliases at the same address joined by "="
    uint32_t address = 0;
    uint32_t bytes = 0;
};

struct FlashFigures {
    uint32_t image_bytes = 0;     // from address 0 to the last byte placed in flash, as flashed
    uint32_t vector_table = 0;    // the __Vectors object
    uint32_t code = 0;            // routines (their literal pools included)
    uint32_t read_only_data = 0;  // constants: sized objects in code sections, and data sections
    uint32_t padding = 0;         // what the parts above leave of the image (alignment)
    std::vector<RoutineSize> routines;  // every function in flash, largest first
};

FlashFigures measure_flash(const efr32sim::Image& image);

}  // namespace bench
