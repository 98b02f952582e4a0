// The fixture with a known path: its image run on the chip with coverage on, and its records.
#pragma once

#include <string>
#include <vector>

#include "efr32sim/coverage_marks.hpp"

namespace coverage_test {

// The marks of one run from reset to where Reset_Handler holds; by single steps if asked.
efr32sim::CoverageMarks run_known_path(bool by_steps = false);
// The lcov tracefile the library makes of these runs of the fixture.
std::string tracefile_of(const std::vector<efr32sim::CoverageMarks>& runs,
                         const std::string& test = "");
// The first line of the source file that holds text.
int line_of(const char* source, const std::string& text);

}  // namespace coverage_test
