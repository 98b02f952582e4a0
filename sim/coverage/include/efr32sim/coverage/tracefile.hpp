// Coverage marks of one or more runs of an image, as lcov's records per source file. A count is
// how many times the line, function or way of a branch ran, in all the runs together: a line as
// often as its instruction that ran most, in each place it has code; a function as often as its
// first instruction; a way of a branch as often as the core went that way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "efr32sim/coverage/debug_info.hpp"
#include "efr32sim/coverage_marks.hpp"

namespace efr32sim::coverage {

struct FunctionRecord {
    std::string name;
    uint32_t line = 0;
    uint64_t hits = 0;
};

// BRDA: way 0 is the branch taken (an IT's condition passed), way 1 not taken (failed).
struct BranchRecord {
    uint32_t line = 0;
    uint32_t block = 0;  // the branch point's number among those of its line
    uint32_t way = 0;
    std::optional<uint64_t> hits;  // nullopt ("-"): the branch itself never ran
};

struct LineRecord {
    uint32_t line = 0;
    uint64_t hits = 0;
};

struct FileRecord {
    std::string path;
    std::vector<FunctionRecord> functions;  // in line order
    std::vector<BranchRecord> branches;     // in line, block, way order
    std::vector<LineRecord> lines;          // in line order
};

// One record per source file with code, in path order.
std::vector<FileRecord> file_records(const DebugInfo& info, std::span<const CoverageMarks> runs);

// The tracefile: TN (test, made a valid lcov test name), SF, FN, FNDA, FNF, FNH, BRDA, BRF, BRH,
// DA, LF, LH and end_of_record per file.
std::string lcov_tracefile(const std::vector<FileRecord>& files, std::string_view test = "");

// Lines and branches reached, in all and per file (paths shown relative to root, if under it).
std::string summary(const std::vector<FileRecord>& files, std::string_view root);

// Runs of one test, named as lcov's TN names it.
struct TestRuns {
    std::string test;
    std::vector<CoverageMarks> runs;
};

// The image's debug information, the records of each test's runs, and the tracefile at out_path
// (one TN section a test), in one step; records gets those of all the runs together; false with a
// one-line reason in error.
bool write_tracefile(const std::string& image_path, std::span<const TestRuns> tests,
                     const std::string& out_path, std::string& error,
                     std::vector<FileRecord>* records = nullptr);

}  // namespace efr32sim::coverage
