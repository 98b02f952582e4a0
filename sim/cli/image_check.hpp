// Whether an image can start on the chip at all, beyond being a well-formed ELF file.
#pragma once

#include <optional>
#include <string>

#include "efr32sim/image.hpp"

namespace efr32sim::cli {

// Why the image cannot run (no vector table at 0, no reset vector, or one without the Thumb bit or
// outside flash and RAM), or nullopt when it can. Image::parse already keeps every segment inside
// flash and RAM and apart from the others, so the words read here are the words the chip loads.
std::optional<std::string> image_problem(const Image& image);

}  // namespace efr32sim::cli
