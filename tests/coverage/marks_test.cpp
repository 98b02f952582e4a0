// Coverage marks as files: their text, the folder that EFR32SIM_COVERAGE_DIR names, the efr32sim
// program's --coverage and the merge of many runs by efr32sim-coverage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "efr32sim/chip.hpp"
#include "efr32sim/coverage_marks.hpp"
#include "known_path_run.hpp"
#include "test_files.hpp"
#include "test_process.hpp"

namespace {

using namespace efr32sim;
using coverage_test::run_known_path;
using coverage_test::tracefile_of;
using test_files::read_file;
using test_files::ScratchDir;
using test_files::write_file;

Image known_path_image() {
    std::string error;
    std::optional<Image> image = Image::load(KNOWN_PATH_ELF, error);
    EXPECT_TRUE(image) << error;
    return image.value_or(Image{});
}

std::vector<std::filesystem::path> files_in(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

struct Finished {
    test_process::ExitStatus status;
    std::string out;
};

// Runs a program of the build with stdin empty; stdout collected, and stderr with it if asked.
Finished run_program(const std::vector<std::string>& argv, bool with_stderr = false) {
    test_process::Pipe in;
    test_process::Pipe out;
    test_process::ChildProcess child(argv, in.read_end, out.write_end,
                                     with_stderr ? out.write_end : STDERR_FILENO);
    in.close_read();
    in.close_write();
    out.close_write();
    Finished done;
    done.out = test_process::read_to_end(out.read_end, std::chrono::seconds(30));
    done.status = child.wait_for_exit(std::chrono::seconds(30)).value_or(done.status);
    return done;
}

TEST(MarksText, ReadsBackWhatItWrites) {
    const MarksFile file{image_identity(known_path_image()), run_known_path(), "Walk_1"};
    const std::optional<MarksFile> read = parse_marks(marks_text(file));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->identity, file.identity);
    EXPECT_EQ(read->marks, file.marks);
    EXPECT_EQ(read->test, "Walk_1");
}

// The loop of the known path runs its block twice; merged runs add their counts.
TEST(Marks, CountExecutionsAndAddUpWhenMerged) {
    const CoverageMarks once = run_known_path();
    std::map<uint32_t, uint64_t> halfword_runs;  // a loop may run as two blocks, one in another
    for (const auto& [range, times] : once.ran) {
        for (uint32_t at = range.first; at < range.second; at += 2) {
            halfword_runs[at] += times;
        }
    }
    uint64_t most = 0;
    for (const auto& [at, times] : halfword_runs) {
        most = std::max(most, times);
    }
    EXPECT_EQ(most, 2u);
    CoverageMarks twice = once;
    twice.merge(once);
    for (const auto& [range, times] : once.ran) {
        EXPECT_EQ(twice.ran.at(range), 2 * times);
    }
    for (const auto& [address, ways] : once.it) {
        EXPECT_EQ(twice.it.at(address), (ItWays{2 * ways.passed, 2 * ways.failed}));
    }
}

TEST(MarksText, RefusesWhatIsNotMarks) {
    const std::string good = marks_text({"0123456789abcdef", run_known_path(), ""});
    EXPECT_TRUE(parse_marks(good));
    EXPECT_FALSE(parse_marks("TN:\n" + good));                       // no header first
    EXPECT_FALSE(parse_marks(good + "ran 40\n"));                    // a mark short of a field
    EXPECT_FALSE(parse_marks(good + "ran 40 48\n"));                 // a range without its count
    EXPECT_FALSE(parse_marks(good + "jump 40 48 1\n"));              // no such mark
    EXPECT_FALSE(parse_marks(good + "it 54 4\n"));                   // one way's count only
    EXPECT_FALSE(parse_marks(good + "next 54 56 x\n"));              // a count not in hex
    EXPECT_FALSE(parse_marks(good.substr(0, good.find("\n") + 1)));  // no image named
}

TEST(CoverageFolder, EachChipThatRanLeavesItsMarksInAFileOfItsOwn) {
    ScratchDir dir;
    const std::string folder = dir.path("marks");
    std::filesystem::create_directory(folder);
    const Image image = known_path_image();
    ASSERT_EQ(setenv("EFR32SIM_COVERAGE_DIR", folder.c_str(), 1), 0);
    ASSERT_EQ(setenv("EFR32SIM_COVERAGE_TEST", "Folder test.1", 1), 0);
    CoverageMarks seen;
    {
        Chip ran(image);  // coverage on without asking, as the environment says
        Chip idle(image);
        ASSERT_EQ(ran.run(10'000), Stop::Held);
        seen = ran.coverage();
    }
    unsetenv("EFR32SIM_COVERAGE_DIR");
    unsetenv("EFR32SIM_COVERAGE_TEST");
    const auto files = files_in(folder);
    ASSERT_EQ(files.size(), 1u);  // the idle chip marked nothing
    const std::optional<MarksFile> file = parse_marks(read_file(files[0]));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->identity, image_identity(image));
    EXPECT_EQ(file->test, "Folder_test_1");
    EXPECT_EQ(file->marks, seen);
    EXPECT_EQ(file->marks, run_known_path());
}

TEST(CoverageOption, WritesTheTracefileOfTheRun) {
    ScratchDir dir;
    const std::string tracefile = dir.path("run.info");
    const Finished done = run_program({EFR32SIM_PROGRAM, "--coverage", tracefile, KNOWN_PATH_ELF});
    EXPECT_TRUE(done.status.exited);
    EXPECT_EQ(done.status.code, 4);  // held in Reset_Handler
    // efr32sim, started by this test, names it.
    EXPECT_EQ(read_file(tracefile),
              tracefile_of({run_known_path()}, "CoverageOption_WritesTheTracefileOfTheRun"));
}

// A tracefile that cannot be written is an error status, said before the run: the held image
// would otherwise exit with 4.
TEST(CoverageOption, FailsAtOnceWhenTheTracefileCannotBeWritten) {
    ScratchDir dir;
    struct Case {
        std::string tracefile;
        std::string image;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/x.info", KNOWN_PATH_ELF, "--coverage: /nonexistent/x.info: No such file"},
        {dir.path(""), KNOWN_PATH_ELF, "Is a directory"},
        {dir.path("run.info"), KNOWN_PATH_NO_DEBUG_ELF, "no debug information"},
    };
    for (const Case& c : cases) {
        const Finished done =
            run_program({EFR32SIM_PROGRAM, "--coverage", c.tracefile, c.image}, true);
        EXPECT_TRUE(done.status.exited) << c.tracefile;
        EXPECT_EQ(done.status.code, 11) << c.tracefile;
        EXPECT_NE(done.out.find(c.said), std::string::npos) << done.out;
        EXPECT_EQ(done.out.find("held"), std::string::npos) << "ran: " << done.out;
    }
    EXPECT_TRUE(files_in(dir.path("")).empty()) << "the tried path is left behind";
}

TEST(CoverageMerge, MergesTheRunsOfTheImageAndLeavesOthersOut) {
    ScratchDir dir;
    const std::string folder = dir.path("marks");
    std::filesystem::create_directory(folder);
    const MarksFile run{image_identity(known_path_image()), run_known_path(), "second"};
    write_file(folder + "/a", marks_text(run));
    write_file(folder + "/b", marks_text(run));
    write_file(folder + "/c", marks_text({"0123456789abcdef", run.marks, "second"}));
    write_file(folder + "/d", marks_text({run.identity, run.marks, "first"}));
    const std::string tracefile = dir.path("all.info");
    const Finished done =
        run_program({EFR32SIM_COVERAGE_PROGRAM, KNOWN_PATH_ELF, tracefile, folder});
    EXPECT_TRUE(done.status.exited);
    EXPECT_EQ(done.status.code, 0);
    // One TN section a test, in name order, each with its own runs' counts.
    EXPECT_EQ(read_file(tracefile),
              tracefile_of({run.marks}, "first") + tracefile_of({run.marks, run.marks}, "second"));
    EXPECT_NE(
        done.out.find("known_path.elf: 3 runs of 2 tests merged (1 of other images left out)"),
        std::string::npos)
        << done.out;
    EXPECT_NE(done.out.find("total"), std::string::npos) << done.out;
    // genhtml --show-details lists the tests that reached each file.
    const std::string html = dir.path("html");
    const Finished report = run_program(
        {GENHTML_PROGRAM, "--quiet", "--branch-coverage", "--show-details", "-o", html, tracefile},
        true);
    EXPECT_EQ(report.status.code, 0) << report.out;
    std::string pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(html)) {
        if (entry.path().filename() == "index-detail.html") {
            pages += read_file(entry.path());
        }
    }
    EXPECT_NE(pages.find("first"), std::string::npos);
    EXPECT_NE(pages.find("second"), std::string::npos);
}

}  // namespace
