// The conditional branches of Thumb code, as the coverage report counts them: B<cond> (16 and 32
// bits), CBZ and CBNZ, which end a block and go to `target` or on to `end`; and IT instructions
// (not AL), whose condition decides whether the instructions after them run.
#pragma once

#include <cstdint>
#include <vector>

#include "efr32sim/coverage/debug_info.hpp"

namespace efr32sim::coverage {

struct BranchPoint {
    uint32_t address = 0;
    uint32_t end = 0;  // the next instruction: where a branch not taken goes
    bool it = false;
    uint32_t target = 0;  // where a branch taken goes (not for IT)
};

std::vector<BranchPoint> branch_points(const CodeRegion& region);

}  // namespace efr32sim::coverage
