// How fast efr32sim runs guest code, and how fast Unicorn alone runs the same code.
#pragma once

#include <cstdint>
#include <string>

#include "efr32sim/image.hpp"

namespace bench {

struct Speed {
    uint64_t instructions = 0;
    double accesses_per_100 = 0;  // peripheral register accesses per 100 instructions, if counted
    double seconds = 0;           // the fastest of a few repetitions
    std::string problem;
    double per_second() const { return seconds > 0 ? instructions / seconds : 0; }
};

// best becomes the run given if it took less time (or best is still empty).
void keep_fastest(Speed& best, uint64_t instructions, double seconds);
void keep_fastest(Speed& best, const Speed& run);

// The firmware typed a long session (passes of number and base), from its first prompt on.
Speed firmware_session_speed(const efr32sim::Image& firmware, uint32_t passes, int repetitions);

// ConvertMany(rounds) of the compute image called on efr32sim; result gets its r0.
Speed compute_speed_efr32sim(const efr32sim::Image& compute, uint32_t rounds, int repetitions,
                             uint32_t& result);

// The same call on bare Unicorn; instructions is what efr32sim counted for it.
Speed compute_speed_bare(const efr32sim::Image& compute, uint32_t rounds, uint64_t instructions,
                         int repetitions, uint32_t& result);

// The idle image run from reset until it sleeps for good: a virtual minute of 1 ms SysTick ticks,
// the core in WFI between them.
struct IdleRun {
    double seconds = 0;           // host time, the fastest of a few
    uint64_t virtual_cycles = 0;  // what the run covered
    uint64_t instructions = 0;
    uint32_t sleeps = 0;
    std::string problem;
};
IdleRun idle_minute(const efr32sim::Image& sleep_tick, int repetitions);

struct SetUpTime {
    double construct_seconds = 0;  // a new Chip for the image (the fastest of a few)
    double reset_seconds = 0;      // reset() of a Chip that has run the firmware to its prompt
};

// What a test pays before its first instruction.
SetUpTime chip_set_up_time(const efr32sim::Image& firmware, int repetitions);

}  // namespace bench
