// Cuts a diverging program down: whole groups first, in halves, quarters and so on down to one,
// then single lines, for as long as the program still diverges the same way (the same
// signature). What is left is printed as assembly for a tests/core case.
#pragma once

#include <functional>
#include <string>

#include "comparator.hpp"
#include "program.hpp"

namespace differential {

struct Shrunk {
    Program program;
    Verdict verdict;  // of the shrunk program
    int checks = 0;   // programs run while shrinking
};

Shrunk shrink(const Program& program, const std::string& signature, const ImageBuilder& builder);

// The shrunk program as a file: the differences as comments above the assembly.
std::string shrunk_listing(const Shrunk& shrunk);

}  // namespace differential
