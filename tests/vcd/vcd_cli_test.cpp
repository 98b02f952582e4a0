// efr32sim --vcd as a user meets it: a file that cannot be written is refused before the run, and
// the file ends at the session's virtual time, so a viewer shows the line up to its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "efr32sim/session/vcd_writer.hpp"
#include "efr32sim_process.hpp"
#include "test_cases.hpp"
#include "test_files.hpp"

namespace {

struct RefusedCase : test_cases::Named {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
};

class VcdRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(VcdRefused, WithOneLineAndNoRun) {
    const cli_test::Result run = cli_test::run_efr32sim(GetParam().args, "typed");
    EXPECT_EQ(run.ending.exit_code, GetParam().exit_code);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(cli_test::lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, VcdRefused,
    testing::Values(
        RefusedCase{"folder_missing",
                    {"--vcd", "/nonexistent-folder/line.vcd", cli_test::fixture("echo")},
                    1,
                    "efr32sim: /nonexistent-folder/line.vcd: cannot write the VCD file: No such "
                    "file or directory"},
        // The header is written at once, so a device that takes nothing is found before the run.
        RefusedCase{"device_full",
                    {"--vcd", "/dev/full", cli_test::fixture("echo")},
                    1,
                    "efr32sim: /dev/full: cannot write the VCD file: No space left on device"},
        RefusedCase{"empty_name", {"--vcd=", cli_test::fixture("echo")}, 2, "--vcd takes a file"},
        RefusedCase{"no_name", {cli_test::fixture("echo"), "--vcd"}, 2, "--vcd needs a value"}),
    test_cases::ParamName());

TEST(Vcd, EndsAtTheSessionsVirtualTime) {
    if (!std::filesystem::exists(RADIX_ELF)) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    test_files::ScratchDir dir;
    const std::string path = dir.path("line.vcd");
    const cli_test::Result run =
        cli_test::run_efr32sim({"--vcd", path, "--stats", RADIX_ELF}, "7\r");
    ASSERT_EQ(run.ending.exit_code, 0) << run.err;
    double cycles = -1;
    for (const std::string& line : cli_test::lines_of(run.err)) {
        const std::string label = "efr32sim: virtual cycles";
        if (line.starts_with(label)) {
            cycles = std::strtod(line.c_str() + label.size(), nullptr);
        }
    }
    ASSERT_GT(cycles, 0) << run.err;
    const std::vector<std::string> lines = cli_test::lines_of(test_files::read_file(path));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "#" + std::to_string(efr32sim::session::cycles_to_ns(cycles)));
}

}  // namespace
