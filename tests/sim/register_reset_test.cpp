// Registers at their documented reset values, read as a debugger reads them, and the CMU's STATUS
// bits where the oscillator enables put them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

struct ResetValue : test_cases::Named {
    uint32_t address;
    uint32_t value;
};

class RegisterReset : public ::testing::TestWithParam<ResetValue> {};

TEST_P(RegisterReset, ReadsItsResetValue) {
    const Image image = test::load_fixture(SIM_SPIN_ELF);
    Chip chip(image);
    EXPECT_EQ(chip.read_word(GetParam().address), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, RegisterReset,
    ::testing::Values(ResetValue{"emu_dcdcctrl", kEmuBase + 0x40, 0x33},
                      ResetValue{"emu_dcdcclimctrl", kEmuBase + 0x54, 0x100},
                      ResetValue{"cmu_status_hfrco_on_and_ready", kCmuBase + 0x90, 0x3},
                      ResetValue{"usart0_frame_8n1", kUsart0Base + 0x04, 0x1005}),
    test_cases::ParamName());

struct OscillatorCase : test_cases::Named {
    uint32_t oscencmd;
    uint32_t status;  // STATUS right after the command (LFXO not yet ready)
};

class CmuStatus : public ::testing::TestWithParam<OscillatorCase> {};

TEST_P(CmuStatus, OscillatorEnablesShowInTheirOwnBits) {
    const Image image = test::load_fixture(SIM_SPIN_ELF);
    Chip chip(image);
    const uint32_t command = GetParam().oscencmd;
    const std::array<uint8_t, 4> bytes = {
        static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8),
        static_cast<uint8_t>(command >> 16), static_cast<uint8_t>(command >> 24)};
    ASSERT_TRUE(chip.write_memory(kCmuBase + 0x60, bytes));
    EXPECT_EQ(chip.read_word(kCmuBase + 0x90), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Oscillators, CmuStatus,
    ::testing::Values(OscillatorCase{"auxhfrcoen_sets_bits_4_and_5", 1u << 4, 0x33},
                      OscillatorCase{"lfrcoen_sets_bits_6_and_7", 1u << 6, 0xC3},
                      OscillatorCase{"lfxoen_sets_lfxoens_bit_8", 1u << 8, 0x103},
                      OscillatorCase{"radix_start_up_command", 0x190, 0x133}),
    test_cases::ParamName());

}  // namespace
}  // namespace efr32sim
