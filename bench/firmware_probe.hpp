// Runs the firmware image on efr32sim and measures it: stack high-water, echo and result
// latency, boot time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogues.hpp"
#include "efr32sim/image.hpp"
#include "trace_analysis.hpp"

namespace bench {

struct StackRun {
    uint32_t high_water = 0;  // bytes below the initial SP written since reset
    uint32_t passes = 0;
    std::string problem;  // empty when every pass ended back at the prompt
};

// From reset, types the passes one byte at a time as the firmware asks for them.
StackRun stack_over(const efr32sim::Image& image, const std::vector<Pass>& passes);

struct LatencyFigures {
    std::vector<uint64_t> echo;  // one per echoed byte
    ResultLatency worst_result;
    Pass worst_result_pass;
    uint32_t passes = 0;
    std::string problem;
};

// The base sweep, traced pass by pass.
LatencyFigures measure_latencies(const efr32sim::Image& image);

struct BootFigures {
    uint64_t cycles = 0;     // reset to the first TXDATA write, LFXO start-up not counted
    uint8_t first_byte = 0;  // the byte of that write
    uint64_t lfxo_wait = 0;  // what the LFXO start-up adds with efr32sim's default start-up time
    std::string problem;
};

BootFigures measure_boot(const efr32sim::Image& image);

}  // namespace bench
