// How a session ends when the firmware goes wrong: the exit status says which way, and stderr says
// where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"

namespace cli_test {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(Faults, HeldCoreNamesTheFaultingRoutineAndTheHandler) {
    Result run = run_efr32sim({fixture("read_nowhere")});
    EXPECT_EQ(run.ending.exit_code, 4) << run.err;
    EXPECT_NE(run.err.find("read_nowhere"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Default_Handler"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("0x50000000"), std::string::npos) << run.err;
}

// Pasted: the bytes come back to back, so the doubled echo outruns the transmitter.
TEST(Faults, EchoThatIgnoresTxblIsReportedAsTxOverflow) {
    Result run = run_efr32sim({"--paste", fixture("echo_twice")}, std::string(64, 'x'));
    EXPECT_EQ(run.ending.exit_code, 0) << run.err;
    EXPECT_NE(lower(run.err).find("overflow"), std::string::npos) << run.err;
    // Every byte offered twice, but only what fit in the transmit buffer went out.
    EXPECT_GT(run.out.size(), 64u);
    EXPECT_LT(run.out.size(), 128u);
}

// The count on the --stats line that starts with name, or nullopt without one.
std::optional<uint64_t> stat(const std::string& err, const std::string& name) {
    for (const std::string& line : lines_of(err)) {
        if (line.starts_with("efr32sim: " + name + " ")) {
            return std::stoull(line.substr(line.find_last_of(' ') + 1));
        }
    }
    return std::nullopt;
}

// The firmware loses bytes on the way out, none on the way in: each on its own line.
TEST(Faults, StatsCountTheOverflows) {
    Result run = run_efr32sim({"--stats", "--paste", fixture("echo_twice")}, std::string(64, 'x'));
    EXPECT_EQ(stat(run.err, "TX overflows"), 128 - run.out.size()) << run.err;
    EXPECT_EQ(stat(run.err, "RX overruns"), 0u) << run.err;
}

struct EndingCase : test_cases::Named {
    std::vector<std::string> args;
    int exit_code;
    const char* said;  // on stderr
};

class Endings : public testing::TestWithParam<EndingCase> {};

TEST_P(Endings, EachHasItsOwnExitStatus) {
    Result run = run_efr32sim(GetParam().args, "typed");
    EXPECT_TRUE(run.ending.exited);
    EXPECT_EQ(run.ending.exit_code, GetParam().exit_code) << run.err;
    EXPECT_NE(lower(run.err).find(GetParam().said), std::string::npos) << run.err;
}

constexpr const char* kFiveDropped =
    "5 frames from the terminal lost (0 rx overruns, 5 with the receiver off";

INSTANTIATE_TEST_SUITE_P(
    Firmware, Endings,
    testing::Values(
        EndingCase{"held", {fixture("read_nowhere")}, 4, "held"},
        EndingCase{"lockup", {fixture("no_fault_handler")}, 5, "lock"},
        EndingCase{"budget_spent", {"--budget", "10", fixture("echo")}, 6, "budget"},
        EndingCase{"stalled", {fixture("transmit_while_off")}, 7, "stall"},
        // A diagnostic is only reported, unless --strict makes it a stop.
        EndingCase{"diagnostic", {fixture("early_read")}, 0, "clock off"},
        EndingCase{"strict", {"--strict", fixture("early_read")}, 7, "clock off"},
        // Typed into a receiver never enabled: each frame is lost, and counted.
        EndingCase{"receiver_off", {fixture("receiver_off")}, 0, kFiveDropped},
        EndingCase{"strict_receiver_off", {"--strict", fixture("receiver_off")}, 8, kFiveDropped}),
    test_cases::ParamName());

}  // namespace
}  // namespace cli_test
