// Direct calls between the routines of a Thumb image, read from the branch instructions in
// each routine's bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "efr32sim/image.hpp"

namespace bench {

struct Call {
    std::string callee;
    bool tail = false;  // a plain branch into another routine: the caller's frame is gone by then
};

// For every function symbol, the routines its BL, B.W and B instructions reach (branches
// that land at the start of another function symbol; register-indirect calls are not seen).
std::map<std::string, std::vector<Call>> find_calls(const efr32sim::Image& image);

// The target of a 32-bit Thumb BL (T1) or B.W (T4) at address, if hw1:hw2 is one.
struct Branch {
    uint32_t target = 0;
    bool link = false;
};
bool decode_long_branch(uint32_t address, uint16_t hw1, uint16_t hw2, Branch& out);

}  // namespace bench
