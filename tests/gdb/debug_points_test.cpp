// Breakpoints and watchpoints through the stub's commands over a ChipTarget: watchpoints as many
// as the core's DWT has comparators, the one past them refused with an error reply (gdb then
// watches in software), and breakpoints as many as a client sets, each removal leaving the core
// to run past its address.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "efr32sim/chip.hpp"
#include "efr32sim/gdb/chip_target.hpp"
#include "efr32sim/gdb/commands.hpp"
#include "test_cases.hpp"

namespace efr32sim::gdb {
namespace {

Image load_registers_image() {
    std::string error;
    auto image = Image::load(GDB_REGISTERS_ELF, error);
    if (!image) {
        throw std::runtime_error(error);
    }
    return *image;
}

std::string point(char insert, char kind, uint32_t address, uint32_t length) {
    char text[32];
    std::snprintf(text, sizeof text, "%c%c,%x,%x", insert, kind, address, length);
    return text;
}

struct WatchCase : test_cases::Named {
    std::vector<std::string> packets;
    std::vector<std::string> replies;
};

class WatchComparators : public testing::TestWithParam<WatchCase> {};

TEST_P(WatchComparators, AreFour) {
    const Image image = load_registers_image();
    Chip chip(image);
    ChipTarget target(chip);
    Commands commands(target);
    std::vector<std::string> replies;
    for (const std::string& packet : GetParam().packets) {
        replies.push_back(commands.handle(packet).reply);
    }
    EXPECT_EQ(replies, GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, WatchComparators,
    testing::Values(WatchCase{"fifth_refused",
                              {"Z2,20000000,4", "Z3,20000010,4", "Z4,20000020,4", "Z2,20000030,1",
                               "Z2,20000040,4", "Z4,20000050,8"},
                              {"OK", "OK", "OK", "OK", "E04", "E04"}},
                    // gdb inserts a watchpoint again at each resume without removing it.
                    WatchCase{"same_watch_again_takes_no_comparator",
                              {"Z2,20000000,4", "Z2,20000000,4", "Z2,20000010,4", "Z2,20000020,4",
                               "Z2,20000030,4", "Z2,20000000,4"},
                              {"OK", "OK", "OK", "OK", "OK", "OK"}},
                    WatchCase{"removal_frees_a_comparator",
                              {"Z2,20000000,4", "Z2,20000010,4", "Z2,20000020,4", "Z2,20000030,4",
                               "z2,20000010,4", "Z3,20000040,4", "Z3,20000050,4"},
                              {"OK", "OK", "OK", "OK", "OK", "OK", "E04"}},
                    WatchCase{"same_range_of_another_kind_takes_another",
                              {"Z2,20000000,4", "Z3,20000000,4", "Z4,20000000,4", "Z2,20000000,8",
                               "Z3,20000000,8"},
                              {"OK", "OK", "OK", "OK", "E04"}},
                    WatchCase{"breakpoints_take_none",
                              {"Z2,20000000,4", "Z2,20000010,4", "Z2,20000020,4", "Z2,20000030,4",
                               "Z0,100,2", "Z1,104,2", "Z0,108,2"},
                              {"OK", "OK", "OK", "OK", "OK", "OK", "OK"}}),
    test_cases::ParamName());

// One step over a store into a watched word: the step is reported as the watchpoint, with its
// address, as gdb needs to show the watch.
TEST(WatchedStep, IsReportedAsTheWatchpoint) {
    const Image image = load_registers_image();
    Chip chip(image);
    ChipTarget target(chip);
    Commands commands(target);
    ASSERT_EQ(commands.handle("Z2,20000100,4").reply, "OK");
    const std::array<uint8_t, 4> code = {0x01, 0x60, 0xFE, 0xE7};  // str r1, [r0]; b .
    ASSERT_TRUE(chip.write_memory(0x20000200, code));
    chip.set_reg(kPc, 0x20000200);
    chip.set_reg(0, 0x20000100);
    const Stop stop = target.step();
    EXPECT_EQ(stop, Stop::Watchpoint);
    EXPECT_EQ(chip.reg(kPc), 0x20000202u);
    EXPECT_EQ(stop_reply(target.stop_event(stop)), "T05watch:20000100;thread:1;");
}

// A breakpoint on every halfword of the image's code and far past it, then all removed but one:
// the core runs past every removed one and stops at the one left.
TEST(ManyBreakpoints, RemovedOnesLetTheCoreRunToTheOneLeft) {
    constexpr uint32_t kBreakpoints = 100'000;
    const Image image = load_registers_image();
    const uint32_t held = image.address_of("registers_held").value_or(0) & ~1u;
    ASSERT_NE(held, 0u);
    ASSERT_LT(held, 2 * kBreakpoints);
    Chip chip(image);
    ChipTarget target(chip);
    Commands commands(target);
    for (uint32_t i = 0; i < kBreakpoints; ++i) {
        ASSERT_EQ(commands.handle(point('Z', '0', 2 * i, 2)).reply, "OK");
    }
    for (uint32_t i = 0; i < kBreakpoints; ++i) {
        if (2 * i != held) {
            ASSERT_EQ(commands.handle(point('z', '0', 2 * i, 2)).reply, "OK");
        }
    }
    EXPECT_EQ(chip.run(10'000), Stop::Breakpoint);
    EXPECT_EQ(chip.reg(kPc), held);
}

}  // namespace
}  // namespace efr32sim::gdb
