// The fixture's known path gives exactly these records: each line and each way of each branch,
// run or not, and the function nothing calls; the same by single steps; a count is the number of
// times it ran, in all the runs together (the loop's two lines run twice a run).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "known_path_run.hpp"

namespace {

using coverage_test::run_known_path;
using coverage_test::tracefile_of;

int line(const char* text) {
    return coverage_test::line_of(KNOWN_PATH_SOURCE, text);
}

std::string brda(const char* text, const std::string& taken, const std::string& not_taken) {
    const std::string at = "BRDA:" + std::to_string(line(text)) + ",0,";
    return at + "0," + taken + "\n" + at + "1," + not_taken + "\n";
}

// The tracefile that `runs` runs of the path give, under the test name.
std::string known_path_tracefile(int runs, const std::string& test = "") {
    const std::string n = std::to_string(runs);
    const std::string twice = std::to_string(2 * runs);
    std::string text = "TN:" + test + "\nSF:" KNOWN_PATH_SOURCE "\n";
    text += "FN:" + std::to_string(line("never_called(uint32_t x)")) + ",never_called\n";
    text += "FN:" + std::to_string(line("void walk()")) + ",walk\n";
    text += "FN:" + std::to_string(line("void Reset_Handler()")) + ",Reset_Handler\n";
    text += "FNDA:0,never_called\nFNDA:" + n + ",walk\nFNDA:" + n + ",Reset_Handler\n";
    text += "FNF:3\nFNH:2\n";
    text += brda("beq 1f", n, "0") + brda("cbz r0", n, "0") + brda("it ne", n, "0") +
            brda("it ge", "0", n) + brda("it lt", n, "0") + brda("bne 3b", n, n) +
            brda("bne.w 4f", "0", n);
    text += "BRF:14\nBRH:8\n";
    // Every line of never_called (its braces too) and of walk, the three of Reset_Handler.
    const std::set<int> never_run = {line("movs r0, #1"), line("movs r0, #2"), line("4: b 4b")};
    const std::set<int> twice_run = {line("3: subs r2, #1"), line("bne 3b")};
    int lines = 0;
    int hit = 0;
    auto add = [&](int from, int to, bool runs_at_all) {
        for (int at = from; at <= to; ++at) {
            const bool ran = runs_at_all && !never_run.contains(at);
            text += "DA:" + std::to_string(at) + "," +
                    (!ran                     ? "0"
                     : twice_run.contains(at) ? twice
                                              : n) +
                    "\n";
            ++lines;
            hit += ran ? 1 : 0;
        }
    };
    add(line("never_called(uint32_t x)"), line("x * 3 + 1") + 1, false);
    add(line("void walk()"), line("4: b 4b"), true);
    add(line("void Reset_Handler()"), line("for (;;)"), true);
    text += "LF:" + std::to_string(lines) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
    // Default_Handler, which nothing reaches.
    const std::string handler =
        std::to_string(coverage_test::line_of(BOARD_SOURCE, "Default_Handler()"));
    const std::string loop = std::to_string(coverage_test::line_of(BOARD_SOURCE, "for (;;)"));
    text += "TN:" + test + "\nSF:" BOARD_SOURCE "\nFN:" + handler +
            ",Default_Handler\nFNDA:0,Default_Handler\n";
    text += "FNF:1\nFNH:0\nBRF:0\nBRH:0\nDA:" + handler + ",0\nDA:" + loop + ",0\nLF:2\nLH:0\n";
    return text + "end_of_record\n";
}

TEST(KnownPath, GivesEveryRecordZerosIncluded) {
    EXPECT_EQ(tracefile_of({run_known_path()}), known_path_tracefile(1));
}

TEST(KnownPath, BySingleStepsGivesTheSameRecords) {
    EXPECT_EQ(tracefile_of({run_known_path(true)}), known_path_tracefile(1));
}

TEST(KnownPath, CountsAddUpOverRuns) {
    const efr32sim::CoverageMarks once = run_known_path();
    EXPECT_EQ(tracefile_of({once, once, once}), known_path_tracefile(3));
}

TEST(KnownPath, NamesTheTestAsLcovAllowsIt) {
    EXPECT_EQ(tracefile_of({run_known_path()}, "Known path.run-1"),
              known_path_tracefile(1, "Known_path_run_1"));
}

}  // namespace
