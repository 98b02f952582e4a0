// What a run of many programs covered: programs, instructions by kind, exceptions by kind (a
// fault by its cause), divergences; printed one "name count" a line so that several workers'
// tallies add up.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "comparator.hpp"
#include "program.hpp"

namespace differential {

struct Tally {
    uint64_t programs = 0;
    uint64_t instructions = 0;
    uint64_t divergences = 0;
    std::map<std::string, uint64_t> by_kind;     // "instruction alu" ...
    std::map<std::string, uint64_t> exceptions;  // "UsageFault UNDEFINSTR" ...

    void add(const Program& program, const Verdict& verdict);
    std::string to_string() const;
};

// "SVCall", "IRQ 5", "UsageFault NOCP", "HardFault FORCED UNALIGNED", ...
std::string exception_kind(int number, uint32_t cfsr, uint32_t hfsr);

}  // namespace differential
