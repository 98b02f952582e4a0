// Where a run stops: the core is left where it stopped, so that no instruction runs twice.
#include <gtest/gtest.h>

#include <cstdint>

#include "radix_board.hpp"

namespace {

const radix_test::FirmwareImage& Radix() {
    return radix_test::FirmwareImages().front();
}

// After a routine called by name and a reset, the wait for a key stops in ReadChar's poll, and a
// step goes on from there.
TEST(VirtualTime, WaitStopsWhereTheCoreIs) {
    auto chip = radix_test::MakeChip(Radix());
    ASSERT_TRUE(chip);
    ASSERT_TRUE(radix_test::RunToFirstPrompt(*chip));
    ASSERT_TRUE(radix_test::CallRoutine(*chip, "WriteChar", {'z'}));
    chip->reset();
    chip->type("1\rx");
    ASSERT_TRUE(radix_test::RunUntilWaiting(*chip));
    ASSERT_TRUE(chip->image().describe(chip->reg(efr32sim::kPc)).starts_with("ReadChar"))
        << chip->image().describe(chip->reg(efr32sim::kPc));
    const uint64_t before = chip->counters().instructions;
    EXPECT_EQ(chip->step(), efr32sim::Stop::BudgetSpent);
    EXPECT_EQ(chip->counters().instructions, before + 1);
    EXPECT_TRUE(chip->image().describe(chip->reg(efr32sim::kPc)).starts_with("ReadChar"));
}

}  // namespace
