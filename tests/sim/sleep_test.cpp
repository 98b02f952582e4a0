// An interrupt-driven echo idling in WFI, at a branch to itself or in a loop on RAM: each typed key
// reaches it through USART0_RX's interrupt, its echo leaves through USART0_TX's (driven by TXBL),
// and the sleeps are recorded in the energy mode SCR.SLEEPDEEP and the LF oscillators give (the
// chip's EM1, EM2 or EM3; QEMU has no energy modes, so this is efr32sim's own test).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

struct EchoCase : test_cases::Named {
    std::array<bool, 3> sleeps_in;  // whether the core slept in EM1, EM2, EM3
};

const EchoCase kEchoCases[] = {
    {{"wfi"}, {true, false, false}},
    {{"branch"}, {false, false, false}},
    {{"ram_loop"}, {false, false, false}},
    {{"wfi_em3"}, {false, false, true}},  // SLEEPDEEP with the LFXO and LFRCO off
    {{"wfi_em2"}, {false, true, false}},  // SLEEPDEEP with the LFRCO on
};

class InterruptEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(InterruptEcho, EchoesEachTypedKeyAndRecordsItsSleeps) {
    const EchoCase& echo = GetParam();
    const Image image = test::load_fixture(
        (std::string(SIM_FIXTURE_DIR) + "/sim_interrupt_echo_" + echo.name + ".elf").c_str());
    Chip chip(image);
    chip.type("hello");
    EXPECT_EQ(chip.run(50'000'000), Stop::WaitingForInput);
    EXPECT_EQ(chip.received(), "hello");
    const Counters counters = chip.counters();
    for (size_t mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(counters.sleeps_in[mode] > 0, echo.sleeps_in[mode]) << "EM" << mode + 1;
    }
    EXPECT_GT(counters.skipped_cycles, 0u) << "the wait for each key is skipped, not run";
}

INSTANTIATE_TEST_SUITE_P(Idles, InterruptEcho, ::testing::ValuesIn(kEchoCases),
                         test_cases::ParamName());

// The trace shows each sleep with its energy mode.
TEST(InterruptEchoTrace, ShowsTheSleeps) {
    const Image image = test::load_fixture(
        (std::string(SIM_FIXTURE_DIR) + "/sim_interrupt_echo_wfi_em3.elf").c_str());
    Config config;
    config.trace = true;
    Chip chip(image, config);
    chip.type("a");
    EXPECT_EQ(chip.run(50'000'000), Stop::WaitingForInput);
    ASSERT_FALSE(chip.sleep_events().empty());
    EXPECT_EQ(chip.sleep_events().front().energy_mode, 3);
}

}  // namespace
}  // namespace efr32sim
