// A peripheral bit-band access reaches the register model as the core's read-modify-write of the
// real register (both accesses in the trace, at the instruction's cycle), and an alias of an
// address with nothing behind it is a bus error, as that address is.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"

namespace efr32sim {
namespace {

constexpr uint32_t kHfperclken0 = kCmuBase + 0x0C0;
constexpr uint32_t kUsart0Ien = kUsart0Base + 0x04C;

uint32_t bit_band(uint32_t address, uint32_t bit) {
    return 0x42000000 + (address - 0x40000000) * 32 + bit * 4;
}

class BitBand : public ::testing::Test {
  protected:
    BitBand() : chip(test::load_fixture(SIM_FAULTS_ELF), traced()) {
        const std::array<uint32_t, 2> usart0_clock = {kHfperclken0, 1u << 4};
        EXPECT_TRUE(chip.call("write_word", usart0_clock, 10'000));
        chip.clear_trace();
    }
    static Config traced() {
        Config config;
        config.trace = true;
        return config;
    }
    Chip chip;
};

TEST_F(BitBand, WriteIsAReadModifyWriteOfTheRegisterAtOneCycle) {
    const std::array<uint32_t, 2> set_bit2 = {bit_band(kUsart0Ien, 2), 1};
    ASSERT_TRUE(chip.call("write_word", set_bit2, 10'000));
    ASSERT_EQ(chip.trace().size(), 2u);
    const Access& read = chip.trace()[0];
    const Access& write = chip.trace()[1];
    EXPECT_FALSE(read.write);
    EXPECT_EQ(read.address, kUsart0Ien);
    EXPECT_EQ(read.value, 0u);
    EXPECT_TRUE(write.write);
    EXPECT_EQ(write.address, kUsart0Ien);
    EXPECT_EQ(write.value, 1u << 2);
    EXPECT_EQ(read.cycle, write.cycle);
    const std::array<uint32_t, 2> read_ien = {kUsart0Ien, 0};
    EXPECT_TRUE(chip.call("read_word", read_ien, 10'000));
    EXPECT_EQ(chip.reg(kR0), 1u << 2);
}

TEST_F(BitBand, AliasOfNothingIsABusFaultAtTheAliasAddress) {
    const uint32_t nothing = bit_band(0x40020000, 0);  // no device at 0x40020000
    const std::array<uint32_t, 2> args = {nothing, 0};
    Stop why{};
    EXPECT_FALSE(chip.call("read_word", args, 10'000, &why));
    ASSERT_EQ(why, Stop::Held);
    char cause[96];
    std::snprintf(cause, sizeof cause, "BusFault (PRECISERR): read of unmapped address 0x%08x",
                  nothing);
    EXPECT_EQ(chip.held_report().value_or(HeldReport{}).cause, cause);
}

}  // namespace
}  // namespace efr32sim
