// Firmware that runs away must never take the host with it: a loop that never touches a peripheral
// ends at the instruction budget, and a recursion that leaves RAM ends in a fault the core holds in
// (or in lockup when even the fault entry has no stack left).
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "efr32sim/chip.hpp"
#include "radix_board.hpp"

namespace {

using efr32sim::Chip;
using efr32sim::Stop;

efr32sim::Image fixture(const char* path) {
    std::string error;
    auto image = efr32sim::Image::load(path, error);
    if (!image) {
        throw std::runtime_error(std::string(path) + ": " + error);
    }
    return std::move(*image);
}

constexpr uint64_t kSpinBudget = 1'000'000;
constexpr uint64_t kLargestBlock = 64;  // a budget is checked per translated block
constexpr uint32_t kDescendFrame = 32;  // the stack each call of descend() takes

TEST(RunawaySpin, EndsAtTheBudgetEachTime) {
    const efr32sim::Image image = fixture(SPIN_FOREVER_ELF);
    Chip chip(image);
    chip.reset();
    chip.type("255\r");
    for (int slice = 1; slice <= 3; ++slice) {
        ASSERT_EQ(chip.run(kSpinBudget), Stop::BudgetSpent) << "slice " << slice;
        const uint64_t executed = chip.counters().instructions;
        // The budget is kept to within a block, the unit the core runs in.
        EXPECT_GE(executed + slice * kLargestBlock, slice * kSpinBudget);
        EXPECT_LE(executed, slice * (kSpinBudget + kLargestBlock));
        EXPECT_EQ(chip.image().describe(chip.reg(efr32sim::kPc)).rfind("spin_forever", 0), 0u)
            << chip.image().describe(chip.reg(efr32sim::kPc));
    }
    EXPECT_FALSE(chip.held_report().has_value());
    EXPECT_TRUE(chip.input_pending()) << "a core that never reads RXDATA takes no key";
    EXPECT_EQ(chip.received(), "");
    EXPECT_EQ(chip.run(10), Stop::BudgetSpent);
}

TEST(RunawayRecursion, FaultsWhenTheStackLeavesRam) {
    const efr32sim::Image image = fixture(RECURSE_ELF);
    Chip chip(image);
    chip.reset();
    const uint64_t budget = 10'000'000;
    const Stop stop = chip.run(budget);
    ASSERT_TRUE(stop == Stop::Held || stop == Stop::Lockup) << efr32sim::to_string(stop);
    EXPECT_LT(chip.counters().instructions, budget);
    // The push that would cross the bottom of RAM faults before it stores anything.
    EXPECT_GE(chip.counters().stack_low_water, efr32sim::kRamBase);
    EXPECT_LT(chip.counters().stack_low_water, efr32sim::kRamBase + kDescendFrame);
    const auto held = chip.held_report();
    std::cout << "[ figure   ] recursion ends in " << efr32sim::to_string(stop) << ": "
              << (held ? held->to_string() : "no held report") << "\n";
    if (stop == Stop::Held) {
        ASSERT_TRUE(held.has_value());
        EXPECT_TRUE(held->faulted);
        EXPECT_EQ(held->fault_symbol.rfind("descend", 0), 0u) << held->to_string();
    }
    // Once stopped, it stays stopped: no further run brings it back to life.
    EXPECT_EQ(chip.run(1000), stop);
}

}  // namespace
