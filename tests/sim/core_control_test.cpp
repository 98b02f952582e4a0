// Driving the core: call() by symbol, budgets, single steps, breakpoints, watchpoints,
// interruption, the debug view of memory and the stack low-water mark.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"

namespace efr32sim {
namespace {

TEST(CallTest, RoutineByNameGetsArgumentsAndReturnsR0) {
    const Image image = test::load_fixture(SIM_FAULTS_ELF);
    Chip chip(image);
    const std::array<uint32_t, 3> args = {40, 2, 0xFFFFFFFF};
    Stop why{};
    EXPECT_EQ(chip.call("add3", args, 1000, &why), 41u);
    EXPECT_EQ(why, Stop::Returned);
    EXPECT_FALSE(chip.call("no_such_routine", args, 1000, &why));
}

TEST(CallTest, PeripheralStateStaysFromTheRunBefore) {
    const Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
    Config config;
    config.lfxo_startup_cycles = 1000;
    Chip chip(image, config);
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);  // set up by Reset_Handler, now echoing
    const std::vector<uint32_t> byte = {'Z'};
    ASSERT_TRUE(chip.call("send", byte));
    ASSERT_TRUE(chip.call("wait_tx_complete"));
    EXPECT_EQ(chip.received(), "Z");
}

TEST(CallTest, BudgetBoundsTheRunAndTheRoutineCarriesOn) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    EXPECT_EQ(chip.run(7), Stop::BudgetSpent);
    EXPECT_GT(chip.counters().instructions, 0u);
    EXPECT_LE(chip.counters().instructions, 7u);
    EXPECT_EQ(chip.run(1), Stop::BudgetSpent);
    EXPECT_EQ(chip.run(), Stop::Held);
    EXPECT_GT(chip.counters().instructions, 1000u);
    EXPECT_EQ(chip.counters().cycles, chip.counters().instructions);
}

TEST(StepTest, OneInstructionAtATime) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    const uint32_t entry = chip.reg(kPc);
    EXPECT_EQ(entry, image.address_of("Reset_Handler").value_or(0));
    uint32_t previous = entry;
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(chip.step(), Stop::BudgetSpent);
        EXPECT_EQ(chip.counters().instructions, static_cast<uint64_t>(i));
        EXPECT_NE(chip.reg(kPc), previous);
        previous = chip.reg(kPc);
    }
    EXPECT_EQ(chip.run(), Stop::Held);  // and runs on normally afterwards
}

// A pending interrupt that may preempt is taken before the next instruction, stepping or not.
TEST(StepTest, PendingInterruptIsTheNextStep) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    ASSERT_EQ(chip.step(), Stop::BudgetSpent);
    const std::array<uint8_t, 4> pendstset = {0, 0, 0, 1u << 2};  // ICSR bit 26
    ASSERT_TRUE(chip.write_memory(kScsBase + 0xD04, pendstset));
    EXPECT_EQ(chip.step(), Stop::BudgetSpent);
    EXPECT_EQ(chip.reg(kPc), image.address_of("Default_Handler").value_or(0));
    EXPECT_EQ(chip.reg(kXpsr) & 0x1FF, 15u) << "SysTick";
    EXPECT_EQ(chip.counters().instructions, 1u) << "entry executes no instruction";
}

TEST(BreakpointTest, StopsBeforeTheAddressEachTimeAndResumesPastIt) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    chip.run(40);  // the counting loop is translated before the breakpoint exists
    // `adds r3, #1` in the middle of the loop's second block: seven instructions a turn.
    const uint32_t target = image.address_of("count_to").value_or(0) + 0x12;
    chip.add_breakpoint(target);
    EXPECT_EQ(chip.run(), Stop::Breakpoint);
    EXPECT_EQ(chip.reg(kPc), target);
    const uint64_t first = chip.counters().instructions;
    EXPECT_EQ(chip.run(), Stop::Breakpoint);
    EXPECT_EQ(chip.reg(kPc), target);
    EXPECT_EQ(chip.counters().instructions - first, 7u);
    chip.remove_breakpoint(target);
    EXPECT_EQ(chip.run(), Stop::Held);
    EXPECT_GT(chip.counters().instructions, first + 1000);
}

TEST(WatchpointTest, WriteToWatchedRamStopsTheRun) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    chip.run(3);
    chip.add_watchpoint(0x20001F00, 0x100, Chip::Watch::Write);
    EXPECT_EQ(chip.run(), Stop::Watchpoint);
    const auto hit = chip.last_watch();
    EXPECT_GE(hit.address, 0x20001F00u);
    EXPECT_LT(hit.address, 0x20002000u);
    EXPECT_EQ(hit.kind, Chip::Watch::Write);
    // Right after count_to's first `str r3, [sp, #4]` (count_to+0x4), before the load after it.
    EXPECT_EQ(chip.reg(kPc), image.address_of("count_to").value_or(0) + 6);
    EXPECT_EQ(hit.address, chip.reg(kSp) + 4);
    chip.remove_watchpoint(0x20001F00, 0x100, Chip::Watch::Write);
    EXPECT_EQ(chip.run(), Stop::Held);
}

TEST(InterruptTest, RequestFromAnotherThreadStopsAnEndlessRun) {
    const Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
    Chip chip(image);
    chip.interrupt();
    EXPECT_EQ(chip.run(), Stop::Interrupted);
    // The receive loop with skipping off never stops by itself while a byte is on the way.
    Config config;
    config.skip_busy_waits = false;
    config.lfxo_startup_cycles = UINT64_MAX / 2;
    Chip spinning(image, config);
    std::thread stopper([&spinning] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        spinning.interrupt();
    });
    EXPECT_EQ(spinning.run(), Stop::Interrupted);
    stopper.join();
}

TEST(DebugViewTest, PeripheralReadsHaveNoSideEffectsUnmappedReadsFail) {
    const Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
    Chip chip(image);
    ASSERT_TRUE(chip.call("setup"));
    chip.paste("q");
    const std::vector<uint32_t> spin = {3000};
    ASSERT_TRUE(chip.call("idle", spin));
    EXPECT_EQ(chip.read_word(kUsart0Base + 0x1C), 'q');
    EXPECT_EQ(chip.read_word(kUsart0Base + 0x1C), 'q');
    EXPECT_EQ(chip.read_word(kUsart0Base + 0x40).value_or(0) & 0x6, 0x6u);
    EXPECT_EQ(chip.call("read_rxdata"), 'q');
    EXPECT_EQ(chip.read_word(kUsart0Base + 0x40).value_or(0) & 0x4, 0u);
    EXPECT_EQ(chip.read_word(kUsart0Base + 0x14), 0x948u);
    std::array<uint8_t, 4> bytes{};
    EXPECT_FALSE(chip.read_memory(0x50000000, bytes));
    EXPECT_FALSE(chip.read_memory(kUsart0Base + kPeripheralSize, bytes));
    EXPECT_FALSE(chip.read_memory(kRamBase + kRamSize - 2, bytes));
    EXPECT_TRUE(chip.read_memory(kRamBase + kRamSize - 4, bytes));
    EXPECT_EQ(chip.read_word(0), 0x20002000u);
    EXPECT_EQ(chip.read_word(kFlashSize - 4), 0xFFFFFFFFu);  // erased: nothing but the image
}

TEST(DebugViewTest, WritesReachRamAndRegisters) {
    const Image image = test::load_fixture(SIM_FAULTS_ELF);
    Chip chip(image);
    const std::array<uint8_t, 4> bytes = {1, 2, 3, 4};
    ASSERT_TRUE(chip.write_memory(kRamBase + 0x100, bytes));
    EXPECT_EQ(chip.read_word(kRamBase + 0x100), 0x04030201u);
    chip.set_reg(7, 0x1234);
    EXPECT_EQ(chip.reg(7), 0x1234u);
    EXPECT_FALSE(chip.write_memory(0x60000000, bytes));
}

TEST(StackTest, LowWaterMarksTheDeepestStackByte) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    EXPECT_EQ(chip.counters().stack_low_water, 0x20002000u);
    ASSERT_EQ(chip.run(), Stop::Held);
    const uint32_t low = chip.counters().stack_low_water;
    EXPECT_LT(low, 0x20002000u);
    EXPECT_GE(low, 0x20002000u - 64);
    const std::array<uint32_t, 1> depth = {20};
    const Image faults = test::load_fixture(SIM_FAULTS_ELF);
    Chip deep(faults);
    ASSERT_TRUE(deep.call("dive", depth));
    EXPECT_LE(deep.counters().stack_low_water, 0x20002000u - 20 * 72);
}

TEST(ResetTest, StartsOverWithCountersOutputAndLineCleared) {
    const Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
    Config config;
    config.lfxo_startup_cycles = 1000;
    Chip chip(image, config);
    chip.type("abc");
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    ASSERT_EQ(chip.received(), "abc");
    chip.paste("xyz");
    chip.reset();
    EXPECT_EQ(chip.now(), 0u);
    EXPECT_EQ(chip.received(), "");
    EXPECT_FALSE(chip.input_pending());
    EXPECT_EQ(chip.usart_baud(), 0.0);
    EXPECT_EQ(chip.run(), Stop::WaitingForInput);
    EXPECT_EQ(chip.received(), "");
}

// LR, SP and PC as Arm's reset leaves them, after a run that changed them too.
TEST(ResetTest, CoreRegistersTakeTheirResetValues) {
    const Image image = test::load_fixture(SIM_FAULTS_ELF);
    Chip chip(image);
    ASSERT_TRUE(chip.call("add3", std::vector<uint32_t>{1, 2, 3}));
    chip.reset();
    EXPECT_EQ(chip.reg(kLr), 0xFFFFFFFFu);
    EXPECT_EQ(chip.reg(kSp), chip.read_word(0).value_or(0));
    EXPECT_EQ(chip.reg(kPc), image.address_of("Reset_Handler").value_or(0));
    EXPECT_EQ(chip.reg(kXpsr), 1u << 24) << "Thumb state, thread mode";
}

TEST(NamesTest, EveryStopHasItsOwnName) {
    const Stop all[] = {Stop::WaitingForInput, Stop::Stalled,    Stop::Held,
                        Stop::Lockup,          Stop::Returned,   Stop::BudgetSpent,
                        Stop::Breakpoint,      Stop::Watchpoint, Stop::Interrupted};
    std::set<std::string> names;
    for (const Stop stop : all) {
        names.insert(to_string(stop));
    }
    EXPECT_EQ(names.size(), std::size(all));
}

}  // namespace
}  // namespace efr32sim
