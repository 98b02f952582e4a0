// Clock gating, pin modes and routing between USART0 and the terminal, unmodelled registers and
// the LFXO start-up time.
#include <gtest/gtest.h>

#include <array>

#include <string>
#include <vector>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

class ClockAndPins : public ::testing::Test {
  protected:
    Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
};

bool any_line_has(const Chip& chip, const std::string& text) {
    for (const std::string& line : chip.diagnostics()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The receiver enabled first, PA1 made an input only afterwards: the late pin still takes input,
// as on a board.
TEST_F(ClockAndPins, PinSetUpAfterRxenStillTakesInput) {
    Chip chip(image);
    const std::array<uint32_t, 3> port = {3, 0, 5};  // TXPEN|RXPEN, no pin modes, RXEN|TXEN
    ASSERT_TRUE(chip.call("setup_port", port));
    const std::array<uint32_t, 2> pins = {kGpioBase + 0x004, 0x14};  // PA0 push-pull, PA1 input
    ASSERT_TRUE(chip.call("store", pins));
    chip.paste("k");
    EXPECT_EQ(chip.call("receive", {}, 1'000'000), static_cast<uint32_t>('k'));
}

TEST_F(ClockAndPins, UsartWithItsClockOffIgnoresWritesReadsZeroAndIsReported) {
    Chip chip(image);
    const std::vector<uint32_t> byte = {'x'};
    ASSERT_TRUE(chip.call("send_now", byte));
    EXPECT_EQ(chip.call("read_if"), 0u);
    EXPECT_TRUE(any_line_has(chip, "USART0 clock off: write of 0x00000078 to 0x40010034 ignored"));
    EXPECT_TRUE(any_line_has(chip, "USART0 clock off: read of 0x40010040 gives 0"));
    EXPECT_EQ(chip.counters().diagnostics, 2u);
    EXPECT_EQ(chip.usart_baud(), 0.0);
    ASSERT_TRUE(chip.call("clocks_on"));
    EXPECT_EQ(chip.call("read_if").value_or(0) & 0x2, 0x2u);  // nothing was queued
}

TEST_F(ClockAndPins, GpioWithItsClockOffIgnoresWritesReadsZeroAndIsReported) {
    Chip chip(image);
    const std::vector<uint32_t> dout = {kGpioBase + 0x0C};
    const std::vector<uint32_t> dout_high = {kGpioBase + 0x0C, 1};
    ASSERT_TRUE(chip.call("store", dout_high));
    EXPECT_EQ(chip.call("load", dout), 0u);
    EXPECT_TRUE(any_line_has(chip, "GPIO clock off: write of 0x00000001 to 0x4000a00c ignored"));
    EXPECT_TRUE(any_line_has(chip, "GPIO clock off: read of 0x4000a00c gives 0"));
    ASSERT_TRUE(chip.call("clocks_on"));
    EXPECT_EQ(chip.call("load", dout), 0u);  // the write never reached DOUT
}

TEST_F(ClockAndPins, StrictModeStopsAtTheFirstDiagnostic) {
    Config config;
    config.strict = true;
    Chip chip(image, config);
    Stop why{};
    const std::vector<uint32_t> byte = {'x'};
    EXPECT_FALSE(chip.call("send_now", byte, 10'000, &why));
    EXPECT_EQ(why, Stop::Stalled);
}

TEST_F(ClockAndPins, UnmodelledRegisterIsReportedOnceAndCountedEachTime) {
    Chip chip(image);
    ASSERT_TRUE(chip.call("setup"));
    EXPECT_EQ(chip.call("read_unmodelled"), 0u);
    EXPECT_EQ(chip.call("read_unmodelled"), 0u);
    EXPECT_EQ(chip.counters().diagnostics, 2u);
    ASSERT_EQ(chip.diagnostics().size(), 1u);
    EXPECT_NE(chip.diagnostics()[0].find("unmodelled register: read of USART0+0x058 (0x40010058)"),
              std::string::npos)
        << chip.diagnostics()[0];
    // Named by the load itself, past the routine's first instruction.
    EXPECT_NE(chip.diagnostics()[0].find("(read_unmodelled+0x"), std::string::npos)
        << chip.diagnostics()[0];
}

struct Route : test_cases::Named {
    uint32_t routepen;
    uint32_t model_bits;  // ORed into GPIO PA MODEL
    uint32_t cmd;
    uint32_t routeloc0;
    bool tx_reaches;
    bool rx_reaches;
};

class PortRouting : public ClockAndPins, public ::testing::WithParamInterface<Route> {};

TEST_P(PortRouting, FramesPassOnlyWithPinModeRouteAndLocationSet) {
    const Route& r = GetParam();
    Chip chip(image);
    const std::vector<uint32_t> setup = {r.routepen, r.model_bits, r.cmd};
    ASSERT_TRUE(chip.call("setup_port", setup));
    const std::vector<uint32_t> location = {r.routeloc0};
    ASSERT_TRUE(chip.call("set_routeloc0", location));
    const std::vector<uint32_t> byte = {'T'};
    ASSERT_TRUE(chip.call("send_now", byte));
    ASSERT_TRUE(chip.call("wait_tx_complete"));
    EXPECT_EQ(chip.received(), r.tx_reaches ? "T" : "");
    EXPECT_EQ(chip.counters().tx_dropped, r.tx_reaches ? 0u : 1u);
    chip.paste("R");
    const std::vector<uint32_t> spin = {5'000};
    ASSERT_TRUE(chip.call("idle", spin));
    EXPECT_EQ((chip.call("read_if").value_or(0) & 0x4) != 0, r.rx_reaches);
    EXPECT_EQ(chip.counters().rx_dropped, r.rx_reaches ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PortRouting,
    ::testing::Values(Route{"as_the_firmware_sets_it", 3, 0x14, 5, 0x0000, true, true},
                      Route{"txpen_clear", 1, 0x14, 5, 0x0000, false, true},
                      Route{"rxpen_clear", 2, 0x14, 5, 0x0000, true, false},
                      Route{"pa0_disabled", 3, 0x10, 5, 0x0000, false, true},
                      Route{"pa0_input_pa1_push_pull", 3, 0x41, 5, 0x0000, false, false},
                      Route{"pa1_disabled", 3, 0x04, 5, 0x0000, true, false},
                      Route{"txloc_1", 3, 0x14, 5, 0x0100, false, true},
                      Route{"rxloc_1", 3, 0x14, 5, 0x0001, true, false},
                      Route{"rxen_not_given", 3, 0x14, 4, 0x0000, true, false}),
    test_cases::ParamName());

struct LfxoCase : test_cases::Named {
    uint64_t startup;
    bool skip;
    bool chip_default = false;  // startup is what an unchanged Config gives
};

class LfxoStartup : public ClockAndPins, public ::testing::WithParamInterface<LfxoCase> {};

TEST_P(LfxoStartup, LfxordyComesTheStartUpTimeAfterLfxoen) {
    Config config;
    config.trace = true;
    if (!GetParam().chip_default) {
        config.lfxo_startup_cycles = GetParam().startup;
    }
    config.skip_busy_waits = GetParam().skip;
    Chip chip(image, config);
    ASSERT_TRUE(chip.call("lfxo_start", {}, 100'000'000));
    std::optional<uint64_t> enabled;
    std::optional<uint64_t> ready;
    for (const Access& access : chip.trace()) {
        if (access.write && access.address == kCmuBase + 0x60 && (access.value & 0x100)) {
            enabled = access.cycle;
        }
        if (!access.write && access.address == kCmuBase + 0x90 && (access.value & 0x200) &&
            !ready) {
            ready = access.cycle;
        }
    }
    ASSERT_TRUE(enabled && ready);
    EXPECT_GE(*ready, *enabled + GetParam().startup);
    EXPECT_LE(*ready, *enabled + GetParam().startup + 8);  // within one poll of the loop
    EXPECT_EQ(chip.counters().skipped_cycles > 0, GetParam().skip);
}

INSTANTIATE_TEST_SUITE_P(
    Startups, LfxoStartup,
    ::testing::Values(LfxoCase{"startup_1000_cycles_polled", 1'000, false},
                      LfxoCase{"startup_1000_cycles_skipped", 1'000, true},
                      LfxoCase{"startup_200000_cycles_polled", 200'000, false},
                      LfxoCase{"startup_200000_cycles_skipped", 200'000, true},
                      LfxoCase{"startup_quarter_second_skipped", 19'000'000 / 4, true},
                      // LFXOCTRL.TIMEOUT's reset value: 32 768 cycles of the 32.768 kHz crystal.
                      LfxoCase{"default_timeout_one_second", 19'000'000, true, true}),
    test_cases::ParamName());

// LFXODIS stops the crystal: LFXORDY drops at once and the next LFXOEN waits the whole start-up
// again.
TEST_F(ClockAndPins, LfxodisClearsLfxordyAndLfxoenStartsOver) {
    constexpr uint64_t startup = 100'000;
    Config config;
    config.lfxo_startup_cycles = startup;
    Chip chip(image, config);
    ASSERT_TRUE(chip.call("lfxo_start", {}, 10'000'000));
    const std::array<uint32_t, 1> status = {kCmuBase + 0x90};
    ASSERT_NE(chip.call("load", status).value_or(0) & 0x200, 0u);  // LFXORDY
    const std::array<uint32_t, 2> lfxodis = {kCmuBase + 0x60, 0x200};
    ASSERT_TRUE(chip.call("store", lfxodis));
    EXPECT_EQ(chip.call("load", status).value_or(0x300) & 0x300, 0u);  // LFXORDY, LFXOENS
    const std::array<uint32_t, 2> lfxoen = {kCmuBase + 0x60, 0x100};
    ASSERT_TRUE(chip.call("store", lfxoen));
    const uint64_t enabled = chip.counters().cycles;
    ASSERT_TRUE(chip.call("wait_lfxo", {}, 10'000'000));
    EXPECT_GE(chip.counters().cycles - enabled, startup - 100);
}

// SysTick counts the core clock only; its reference clock is not modelled, and saying so beats
// a counter that silently stands still.
TEST(SysTickClock, ReferenceClockIsAnUnmodelledDiagnostic) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    const std::array<uint8_t, 4> enable_on_reference = {1, 0, 0, 0};  // ENABLE, CLKSOURCE 0
    ASSERT_TRUE(chip.write_memory(kScsBase + 0x10, enable_on_reference));
    ASSERT_EQ(chip.diagnostics().size(), 1u);
    EXPECT_NE(chip.diagnostics()[0].find("SysTick enabled on its reference clock"),
              std::string::npos)
        << chip.diagnostics()[0];
    EXPECT_EQ(chip.counters().diagnostics_of[static_cast<size_t>(Diagnostic::UnmodelledRegister)],
              1u);
}

TEST_F(ClockAndPins, PollingLfxordyThatNeverComesStalls) {
    Chip chip(image);
    Stop why{};
    EXPECT_FALSE(chip.call("wait_lfxo", {}, 1'000'000, &why));
    EXPECT_EQ(why, Stop::Stalled);
}

}  // namespace
}  // namespace efr32sim
