// efr32sim with a file on stdin, as a script runs it: typed, every pass gives its result; with
// --paste the bytes go at line rate and a firmware busy writing loses some, as a board would; what
// efr32sim says starts on a line of its own; and a large input is read no faster than it is typed.
// The input is a file, so no test writes to a child that may have ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"
#include "test_files.hpp"
#include "test_process.hpp"

namespace cli_test {
namespace {

constexpr auto kEnd = std::chrono::seconds(60);  // only a hung program meets it

// Radix's passes and its answers.
struct Pass {
    const char* number;
    const char* base;
    const char* result;
};
const std::vector<Pass> kPasses = {
    {"255", "16", "FF"}, {"-1", "2", "11111111111111111111111111111111"},
    {"35", "36", "Z"},   {"1000", "10", "1000"},
    {"7", "8", "7"},     {"2147483647", "16", "7FFFFFFF"},
};

std::string typed_passes() {
    std::string bytes;
    for (const Pass& pass : kPasses) {
        bytes += std::string(pass.number) + "\r" + pass.base + "\r";
    }
    return bytes;
}

std::string dialogue_of_every_pass() {
    std::string text;
    for (const Pass& pass : kPasses) {
        text += std::string("Enter number: ") + pass.number + "\r\nEnter base: " + pass.base +
                "\r\n" + pass.result + "\r\n\r\n";
    }
    return text + "Enter number: ";
}

// efr32sim with stdin read from a file holding input; stderr into stdout's pipe when merged.
struct FileRun {
    Ending ending;
    std::string out;
    std::string err;
};

FileRun run_on_file(const std::vector<std::string>& args, const std::string& input,
                    bool merged = false) {
    test_files::ScratchDir dir;
    const std::string path = dir.path("input");
    test_files::write_file(path, input);
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    test_process::Pipe out, err;
    std::vector<std::string> argv = {program_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_process::ChildProcess child(argv, in, out.write_end,
                                     merged ? out.write_end : err.write_end);
    close(in);
    out.close_write();
    err.close_write();
    FileRun run;
    run.out = test_process::read_to_end(out.read_end, kEnd);
    run.err = test_process::read_to_end(err.read_end, kEnd);
    if (std::optional<test_process::ExitStatus> status = child.wait_for_exit(kEnd)) {
        run.ending = {status->exited, status->exited ? status->code : -1, status->signal, false};
    } else {
        run.ending.hung = true;
    }
    return run;
}

size_t count(const std::string& text, const std::string& needle) {
    size_t found = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++found;
    }
    return found;
}

bool radix_missing() {
    return !std::filesystem::exists(RADIX_ELF);
}

struct PipedCase : test_cases::Named {
    std::vector<std::string> options;
    bool every_pass;  // typed: nothing lost; else pasted at line rate while radix writes
    int exit_code;
};

class PipedPasses : public testing::TestWithParam<PipedCase> {};

TEST_P(PipedPasses, GiveEveryResultTypedAndLoseFramesPasted) {
    if (radix_missing()) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    const PipedCase& c = GetParam();
    std::vector<std::string> args = c.options;
    args.push_back(RADIX_ELF);
    FileRun run = run_on_file(args, typed_passes());
    EXPECT_TRUE(run.ending.exited) << run.err;
    EXPECT_EQ(run.ending.exit_code, c.exit_code) << run.err;
    if (c.every_pass) {
        EXPECT_EQ(run.out, dialogue_of_every_pass());
        EXPECT_EQ(run.err, "");
        return;
    }
    EXPECT_NE(run.out, dialogue_of_every_pass());
    EXPECT_LT(count(run.out, "Enter base: "), kPasses.size()) << run.out;
    // The first loss in a line of its own, and the count at the end.
    const std::vector<std::string> said = lines_of(run.err);
    ASSERT_EQ(said.size(), 2u) << run.err;
    EXPECT_TRUE(said[0].starts_with("efr32sim: RX overrun: frame 0x")) << said[0];
    EXPECT_NE(said[0].find("held 3, 2 in its RX buffer"), std::string::npos) << said[0];
    EXPECT_TRUE(said[1].starts_with("efr32sim: ")) << said[1];
    EXPECT_NE(said[1].find(" frames from the terminal lost ("), std::string::npos) << said[1];
}

INSTANTIATE_TEST_SUITE_P(Modes, PipedPasses,
                         testing::Values(PipedCase{"typed", {}, true, 0},
                                         PipedCase{"typed_strict", {"--strict"}, true, 0},
                                         PipedCase{"pasted", {"--paste"}, false, 0},
                                         PipedCase{
                                             "pasted_strict", {"--paste", "--strict"}, false, 8}),
                         test_cases::ParamName());

struct StatusCase : test_cases::Named {
    std::vector<std::string> options;
    std::string input;
};

class StatusLines : public testing::TestWithParam<StatusCase> {};

// stdout and stderr on one pipe, as `2>&1` or a terminal shows them.
TEST_P(StatusLines, StartOnAFreshLineOfTheTerminal) {
    if (radix_missing()) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    std::vector<std::string> args = GetParam().options;
    args.push_back(RADIX_ELF);
    FileRun run = run_on_file(args, GetParam().input, true);
    EXPECT_TRUE(run.ending.exited);
    ASSERT_NE(run.out.find("efr32sim: "), std::string::npos) << run.out;
    for (size_t at = run.out.find("efr32sim: "); at != std::string::npos;
         at = run.out.find("efr32sim: ", at + 1)) {
        EXPECT_TRUE(at == 0 || run.out[at - 1] == '\n')
            << "after \"" << run.out.substr(at < 20 ? 0 : at - 20, std::min<size_t>(at, 20))
            << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, StatusLines,
                         testing::Values(StatusCase{"lost_frame", {"--paste"}, typed_passes()},
                                         StatusCase{
                                             "budget_spent_in_the_prompt", {"--budget", "100"}, ""},
                                         StatusCase{"trace", {"--trace"}, "7\r8\r"}),
                         test_cases::ParamName());

// The input waits in its file until the firmware takes it: the peak memory of a run on a large
// input is that of a run on none.
TEST(PipedInput, IsReadNoFasterThanTheFirmwareTakesIt) {
    if (radix_missing()) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    constexpr off_t kInputBytes = off_t{64} << 20;
    constexpr long kFlatKilobytes = 40 << 10;
    test_files::ScratchDir dir;
    const std::string path = dir.path("large");
    // Sparse: 64 MiB of zero bytes that take no disk and no time to make.
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kInputBytes), 0);
        close(fd);
    }
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const char* mode : {"--strict", "--paste"}) {
        test_process::ChildProcess child({program_path(), mode, "--budget", "3000000", RADIX_ELF},
                                         in, null, null);
        std::optional<test_process::ExitStatus> status = child.wait_for_exit(kEnd);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 6) << mode << ": ends by its budget, with input still to come";
    }
    close(in);
    close(null);
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, kFlatKilobytes) << "peak resident kilobytes of a child";
}

}  // namespace
}  // namespace cli_test
