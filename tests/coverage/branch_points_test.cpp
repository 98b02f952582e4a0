// The branch finder on hand-assembled Thumb: which halfwords start an instruction decides which
// branches it sees, so a 32-bit instruction read as 16-bit would hide the branch after it.
#include <gtest/gtest.h>

#include <vector>

#include "efr32sim/coverage/branch_points.hpp"
#include "test_cases.hpp"

namespace {

using efr32sim::coverage::branch_points;
using efr32sim::coverage::BranchPoint;
using efr32sim::coverage::CodeRegion;

constexpr uint32_t kAt = 0x1000;

struct Case : test_cases::Named {
    std::vector<uint16_t> halfwords;
    BranchPoint found;  // the one branch point the code holds
};

std::vector<uint8_t> bytes_of(const std::vector<uint16_t>& halfwords) {
    std::vector<uint8_t> bytes;
    for (const uint16_t h : halfwords) {
        bytes.push_back(static_cast<uint8_t>(h));
        bytes.push_back(static_cast<uint8_t>(h >> 8));
    }
    return bytes;
}

class BranchFinder : public ::testing::TestWithParam<Case> {};

TEST_P(BranchFinder, FindsTheOneBranchAfterWideInstructions) {
    const Case& c = GetParam();
    const std::vector<BranchPoint> points = branch_points({kAt, bytes_of(c.halfwords)});
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].address, c.found.address);
    EXPECT_EQ(points[0].end, c.found.end);
    EXPECT_EQ(points[0].it, c.found.it);
    EXPECT_EQ(points[0].target, c.found.target);
}

INSTANTIATE_TEST_SUITE_P(
    Thumb, BranchFinder,
    ::testing::Values(
        Case{"beq_alone", {0xD0FE}, {kAt, kAt + 2, false, kAt}},
        // vmrs APSR_nzcv, fpscr: 0xEEF1 starts a 32-bit instruction, its second half does not.
        Case{"vmrs_then_beq", {0xEEF1, 0xFA10, 0xD0FE}, {kAt + 4, kAt + 6, false, kAt + 4}},
        Case{"vmrs_then_it_eq", {0xEEF1, 0xFA10, 0xBF08, 0x2001}, {kAt + 4, kAt + 6, true, 0}},
        // ldr.w r0, [r1] then bne.w .: both wide, from 0xF8xx and 0xF0xx.
        Case{"ldr_w_then_bne_w",
             {0xF8D1, 0x0000, 0xF47F, 0xAFFE},
             {kAt + 4, kAt + 8, false, kAt + 4}}),
    test_cases::ParamName());

}  // namespace
