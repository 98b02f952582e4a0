// How much VCD a session writes: the firmware session of the speed figure, with efr32sim's VCD
// writer attached as --vcd attaches it.
#pragma once

#include <cstdint>
#include <string>

#include "efr32sim/image.hpp"

namespace bench {

struct VcdFigures {
    uint32_t passes = 0;
    uint64_t bytes = 0;       // written from reset to the prompt after the last pass
    uint64_t line_bytes = 0;  // characters on the line in that time, both ways
    uint64_t instructions = 0;
    double seconds = 0;          // wall time of the typed passes, writer attached (the fastest run)
    double seconds_without = 0;  // the same passes on a chip without it
    std::string problem;
    double per_pass() const { return passes == 0 ? 0 : static_cast<double>(bytes) / passes; }
};

VcdFigures measure_vcd(const efr32sim::Image& firmware, uint32_t passes, int repetitions);

}  // namespace bench
