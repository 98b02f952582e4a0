// efr32sim --vcd as a user meets it: a file that cannot be written is refused before the run, the
// file ends at the session's virtual time, so a viewer shows the line up to its end, and the
// GTKWave save file beside it opens on the first frames, the pins first and named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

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

// The time of the first start bit on PA0, read from the VCD as a viewer reads it.
uint64_t first_start_bit(const std::string& vcd) {
    std::string pa0;
    uint64_t now = 0;
    for (const std::string& line : cli_test::lines_of(vcd)) {
        std::istringstream words(line);
        std::string first, width, kind, code, name;
        words >> first;
        if (first == "$var" && (words >> kind >> width >> code >> name) && name == "PA0") {
            pa0 = code;
        } else if (first.starts_with("#")) {
            now = std::stoull(first.substr(1));
        } else if (now > 0 && first == "0" + pa0) {
            return now;
        }
    }
    return 0;
}

TEST(Vcd, GtkwaveSaveFileShowsTheNamedPinsAtTheFirstFrames) {
    if (!std::filesystem::exists(RADIX_ELF)) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    test_files::ScratchDir dir;
    const std::string path = dir.path("line.vcd");
    const cli_test::Result run = cli_test::run_efr32sim({"--vcd", path, RADIX_ELF}, "7\r");
    ASSERT_EQ(run.ending.exit_code, 0) << run.err;
    const uint64_t first = first_start_bit(test_files::read_file(path));
    ASSERT_GT(first, 1'000'000'000u) << "after the LFXO's second of start-up";
    std::vector<std::string> traces;
    uint64_t start = 0;
    double zoom = 0;
    long long marker = 0;
    std::string dumpfile;
    for (const std::string& line : cli_test::lines_of(test_files::read_file(path + ".gtkw"))) {
        if (line.starts_with("[dumpfile] ")) {
            dumpfile = line.substr(11);
        } else if (line.starts_with("[timestart] ")) {
            start = std::stoull(line.substr(12));
        } else if (line.starts_with("*")) {
            std::istringstream(line.substr(1)) >> zoom >> marker;
        } else if (line.starts_with("+") || line.starts_with("efr32mg12p.")) {
            traces.push_back(line);
        }
    }
    EXPECT_EQ(dumpfile, "\"" + path + "\"");
    EXPECT_EQ(traces,
              (std::vector<std::string>{"+{PA0 TX} efr32mg12p.PA0", "+{PA1 RX} efr32mg12p.PA1",
                                        "efr32mg12p.TXBL", "efr32mg12p.RXDATAV"}));
    EXPECT_LT(start, first);
    EXPECT_GT(start + 50'000, first) << "the first start bit near the left edge";
    EXPECT_EQ(marker, static_cast<long long>(first));
    // GTKWave shows 2^-zoom / 200 ns a pixel here; a wave pane of some 930 pixels then holds the
    // first prompt's 14 frames (1.2 ms) but not the second of start-up.
    const double shown_ns = std::pow(2.0, -zoom) / 200 * 930;
    EXPECT_GT(shown_ns, 14 * 86'806.0);
    EXPECT_LT(shown_ns, 5e6);
}

}  // namespace
