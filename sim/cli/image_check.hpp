// Whether an image can start on the chip at all, beyond being a well-formed ELF file.
#pragma once

#include <optional>
#include <string>

#include "efr32sim/image.hpp"

namespace efr32sim::cli {

// Why the image cannot run (a segment outside flash and RAM, no vector table at 0, no reset
// vector), or nullopt when it can.
std::optional<std::string> image_problem(const Image& image);

}  // namespace efr32sim::cli
