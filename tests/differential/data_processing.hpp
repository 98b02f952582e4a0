// Random Thumb-2 data-processing instructions (ALU with and without flags, shifts, multiplies,
// divides, saturation, SIMD, bit fields, extends, the APSR) on r0-r12: every register operand
// is a data register, so nothing here touches SP, LR or PC.
#pragma once

#include <string>

#include "program.hpp"
#include "random.hpp"

namespace differential {

struct Instruction {
    Kind kind;
    std::string mnemonic;  // without condition: the IT block adds it
    std::string operands;
    std::string text(const std::string& condition = "") const {
        return "  " + mnemonic + condition + " " + operands;
    }
};

// An instruction that may also stand in an IT block (with a condition) when in_it is set; it
// writes no register in `keep` (a bit per register).
Instruction data_processing(Random& random, bool in_it, uint32_t keep = 0);

// A Thumb-2 modified immediate constant.
uint32_t modified_immediate(Random& random);

// A data register (r0-r12) not in `keep`.
int data_register(Random& random, uint32_t keep = 0);

}  // namespace differential
