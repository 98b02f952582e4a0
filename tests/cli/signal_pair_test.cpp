// Signals that come in a burst, as `timeout -s INT` sends one to efr32sim and one to its process
// group: the second waits for the last words (--stats, the --coverage file) and the process still
// ends by the signal; a third is the hard stop.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"
#include "test_files.hpp"

namespace cli_test {
namespace {

using namespace std::chrono_literals;

// Long enough for the first signal to be taken, short against the last words that follow it.
constexpr auto kApart = 200us;

struct BurstCase : test_cases::Named {
    int signal_number;
    int count;
    bool last_words;  // the stats and the coverage file are written
};

class SignalBurst : public testing::TestWithParam<BurstCase> {};

TEST_P(SignalBurst, EndsByTheSignal) {
    test_files::ScratchDir dir;
    const std::string tracefile = dir.path("radix.info");
    Efr32simProcess sim({"--stats", "--coverage", tracefile, RADIX_ELF});
    ASSERT_TRUE(sim.wait_for_output("Enter number: ")) << sim.err();
    // Two signals sent at once are one pending signal; apart by a little, each is delivered.
    for (int i = 0; i < GetParam().count; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(kApart);
        }
        sim.signal(GetParam().signal_number);
    }
    const Ending ending = sim.finish();
    EXPECT_FALSE(ending.exited) << "exit status " << ending.exit_code << "; " << sim.err();
    EXPECT_EQ(ending.signal, GetParam().signal_number);
    if (GetParam().last_words) {
        EXPECT_NE(sim.err().find("efr32sim: diagnostics "), std::string::npos) << sim.err();
        EXPECT_NE(test_files::read_file(tracefile).find("end_of_record"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Bursts, SignalBurst,
                         testing::Values(BurstCase{"sigint_once", SIGINT, 1, true},
                                         BurstCase{"sigint_twice", SIGINT, 2, true},
                                         BurstCase{"sigterm_twice", SIGTERM, 2, true},
                                         BurstCase{"sigint_three_times", SIGINT, 3, false}),
                         test_cases::ParamName());

}  // namespace
}  // namespace cli_test
