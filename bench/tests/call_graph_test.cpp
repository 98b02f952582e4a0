#include "call_graph.hpp"

#include <gtest/gtest.h>

#include "test_cases.hpp"

namespace bench {
namespace {

struct BranchCase : test_cases::Named {
    uint32_t address;
    uint16_t hw1, hw2;
    uint32_t target;
    bool link;
};

// Encodings as arm-none-eabi-as produced them, with objdump's targets.
class LongBranch : public testing::TestWithParam<BranchCase> {};

TEST_P(LongBranch, DecodesTargetAndKind) {
    const BranchCase c = GetParam();
    Branch branch;
    ASSERT_TRUE(decode_long_branch(c.address, c.hw1, c.hw2, branch));
    EXPECT_EQ(branch.target, c.target);
    EXPECT_EQ(branch.link, c.link);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, LongBranch,
    testing::Values(BranchCase{"bl_forward", 0x100, 0xF07F, 0xFF7E, 0x80000, true},
                    BranchCase{"bl_backward", 0x104, 0xF7FF, 0xFFFC, 0x100, true},
                    BranchCase{"b_w_forward", 0x108, 0xF07F, 0xBF7A, 0x80000, false},
                    BranchCase{"b_w_backward", 0x10C, 0xF7FF, 0xBFF8, 0x100, false}),
    test_cases::ParamName());

TEST(LongBranch, RefusesOtherWideInstructions) {
    Branch branch;
    EXPECT_FALSE(decode_long_branch(0, 0xF892, 0x3040, branch));  // ldrb.w r3, [r2, #64]
    EXPECT_FALSE(decode_long_branch(0, 0xE92D, 0x4FF0, branch));  // stmdb sp!, {...}
    EXPECT_FALSE(decode_long_branch(0, 0xF000, 0x8000, branch));  // conditional b (T3)
}

}  // namespace
}  // namespace bench
