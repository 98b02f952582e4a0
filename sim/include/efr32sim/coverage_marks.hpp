// What a run of an image reached, as the chip records it (Config::coverage): how many times each
// run of instructions ran, where the core went on after each block and how often, and which way
// each IT instruction's condition went each time. The counts come a block at a time, not from a
// hook on each instruction. Turning marks into source lines and branches is the coverage library's
// job (efr32sim/coverage/), which reads the image's debug information.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "efr32sim/image.hpp"

namespace efr32sim {

// How many times an IT instruction's first condition passed and failed.
struct ItWays {
    uint64_t passed = 0;
    uint64_t failed = 0;
    bool operator==(const ItWays&) const = default;
};

struct CoverageMarks {
    // [start, end) -> times: whole instructions that ran, one after the other, that many times.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> ran;
    // (end, next) -> times: a block whose last instruction ends at `end` ran to its end, and the
    // core went on at `next`. A conditional branch ends its block, so this tells which way it
    // went.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> next;
    // IT instruction -> how its first condition was found, each time it ran.
    std::map<uint32_t, ItWays> it;

    bool empty() const { return ran.empty() && next.empty() && it.empty(); }
    void merge(const CoverageMarks& other);  // the counts add up
    bool operator==(const CoverageMarks&) const = default;
};

// What the image puts in memory, as 16 hex digits: a marks file names the image it was made on.
std::string image_identity(const Image& image);

// A marks file: a header line, the image's identity, the test that made it, then one mark a
// line.
struct MarksFile {
    std::string identity;
    CoverageMarks marks;
    std::string test;  // lcov's test name (letters, digits, '_'); "" if none was known
};

// What to call the test a chip runs in: EFR32SIM_COVERAGE_TEST, else the test that ctest picked
// from a GoogleTest program (--gtest_filter), else the program's name; made a valid lcov test name.
std::string coverage_test_name();
// text with every character but letters, digits and '_' made '_'.
std::string lcov_test_name(std::string_view text);
std::string marks_text(const MarksFile& file);
std::optional<MarksFile> parse_marks(std::string_view text);

}  // namespace efr32sim
