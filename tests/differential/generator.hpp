// The grammar: a seed and the switches give one program of a few hundred instructions, in
// groups that each leave the core in a state the next can build on (no fault while FAULTMASK
// is set, FP instructions only with CP10/CP11 enabled, traps cleared after the fault they are
// set for, handlers' actions one-shot).
#pragma once

#include <cstdint>

#include "features.hpp"
#include "program.hpp"

namespace differential {

Program generate(uint64_t seed, const Features& features);

}  // namespace differential
