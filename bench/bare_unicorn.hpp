// The yardstick for efr32sim's speed: Unicorn alone, with no hooks and no peripheral models,
// running one routine of an image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "efr32sim/image.hpp"

namespace bench {

struct BareRun {
    uint32_t result = 0;  // r0 when the routine returned
    double seconds = 0;   // wall time of uc_emu_start alone
};

// Opens Unicorn as Thumb with the Cortex-M4 model, maps flash and RAM as efr32sim does, loads the
// image, and calls symbol(argument) until it returns to a sentinel address. nullopt and a reason
// in error if Unicorn refuses or the routine does not return.
std::optional<BareRun> run_bare(const efr32sim::Image& image, std::string_view symbol,
                                uint32_t argument, std::string& error);

}  // namespace bench
