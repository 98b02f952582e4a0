// Registers at their documented reset values, read as a debugger reads them, what the models store
// from a write, and the CMU's STATUS bits where the oscillator enables put them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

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
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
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

void write_word(Chip& chip, uint32_t address, uint32_t value) {
    ASSERT_TRUE(test::write_word(chip, address, value)) << std::hex << address;
}

struct Written : test_cases::Named {
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // address, value, in order
    uint32_t address;
    uint32_t value;
};

class RegisterWrite : public ::testing::TestWithParam<Written> {};

TEST_P(RegisterWrite, ReadsBackWhatTheWritesLeft) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    for (const auto& [address, value] : GetParam().writes) {
        write_word(chip, address, value);
    }
    EXPECT_EQ(chip.read_word(GetParam().address), GetParam().value);
}

// Values unlike the reset values, so a write that is not stored shows.
INSTANTIATE_TEST_SUITE_P(
    Registers, RegisterWrite,
    ::testing::Values(
        Written{"emu_pwrcfg", {{kEmuBase + 0x38, 0x2}}, kEmuBase + 0x38, 0x2},
        Written{"emu_pwrctrl", {{kEmuBase + 0x3C, 0x420}}, kEmuBase + 0x3C, 0x420},
        Written{"emu_dcdcctrl", {{kEmuBase + 0x40, 0x30}}, kEmuBase + 0x40, 0x30},
        Written{"emu_dcdcmiscctrl", {{kEmuBase + 0x4C, 0x33307700}}, kEmuBase + 0x4C, 0x33307700},
        Written{"emu_dcdcclimctrl", {{kEmuBase + 0x54, 0x2100}}, kEmuBase + 0x54, 0x2100},
        // Every flag of IF has its enable bit, PERR, FERR and TXIDLE (bits 8 and up) too.
        Written{"usart0_ien_every_flag",
                {{kCmuBase + 0xC0, 1u << 4}, {kUsart0Base + 0x4C, 0xFFFFFFFF}},
                kUsart0Base + 0x4C,
                0x1FFFF},
        // DOUTTGL flips the DOUT bits it is given, set or clear, with the GPIO clock on.
        Written{"gpio_pa_douttgl_toggles_dout",
                {{kCmuBase + 0xB0, 1u << 3}, {kGpioBase + 0x0C, 0x6}, {kGpioBase + 0x18, 0x3}},
                kGpioBase + 0x0C,
                0x5}),
    test_cases::ParamName());

struct NarrowRead : test_cases::Named {
    const char* routine;  // load_byte or load_halfword
    uint32_t address;
    uint32_t value;
};

class RegisterNarrowRead : public ::testing::TestWithParam<NarrowRead> {};

// An ldrb or ldrh gets the lanes of the register word it addresses.
TEST_P(RegisterNarrowRead, GetsTheBytesAtItsAddress) {
    const Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
    Chip chip(image);
    ASSERT_TRUE(chip.call("clocks_on"));
    const std::vector<uint32_t> address = {GetParam().address};
    EXPECT_EQ(chip.call(GetParam().routine, address), GetParam().value);
}

// FRAME resets to 0x1005: its four bytes differ.
INSTANTIATE_TEST_SUITE_P(
    Registers, RegisterNarrowRead,
    ::testing::Values(NarrowRead{"usart0_frame_byte_0", "load_byte", kUsart0Base + 0x04, 0x05},
                      NarrowRead{"usart0_frame_byte_1", "load_byte", kUsart0Base + 0x05, 0x10},
                      NarrowRead{"usart0_frame_byte_2", "load_byte", kUsart0Base + 0x06, 0},
                      NarrowRead{"usart0_frame_low_half", "load_halfword", kUsart0Base + 0x04,
                                 0x1005},
                      NarrowRead{"cpuid_high_half", "load_halfword", kScsBase + 0xD02, 0x410F}),
    test_cases::ParamName());

struct OscillatorCase : test_cases::Named {
    uint32_t oscencmd;
    uint32_t status;  // STATUS right after the command (LFXO not yet ready)
};

class CmuStatus : public ::testing::TestWithParam<OscillatorCase> {};

TEST_P(CmuStatus, OscillatorEnablesShowInTheirOwnBits) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    write_word(chip, kCmuBase + 0x60, GetParam().oscencmd);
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
