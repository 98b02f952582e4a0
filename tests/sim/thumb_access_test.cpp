// The span a 16-bit load or store with an immediate offset touches: the offset scaled by the
// access size, as the instruction's encoding gives it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "test_cases.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {
namespace {

struct Access : test_cases::Named {
    uint16_t op;  // rt r1, rn r0
    uint32_t offset;
    uint32_t length;
    bool write;
};

class ThumbAccess : public ::testing::TestWithParam<Access> {};

TEST_P(ThumbAccess, SpansTheBytesItsOffsetNames) {
    constexpr uint32_t kBase = 0x40010000;
    std::array<uint32_t, 16> regs{};
    regs[0] = kBase;
    const std::array<uint8_t, 2> code = {static_cast<uint8_t>(GetParam().op),
                                         static_cast<uint8_t>(GetParam().op >> 8)};
    const auto span = thumb::access_of(code, 0x1000, regs);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->address, kBase + GetParam().offset);
    EXPECT_EQ(span->length, GetParam().length);
    EXPECT_EQ(span->write, GetParam().write);
}

// imm5 in bits 10:6: 1 for the first three rows, 3 for the last.
INSTANTIATE_TEST_SUITE_P(Immediate, ThumbAccess,
                         ::testing::Values(Access{"str_word", 0x6041, 4, 4, true},
                                           Access{"strb_byte", 0x7041, 1, 1, true},
                                           Access{"strh_halfword", 0x8041, 2, 2, true},
                                           Access{"ldrh_halfword", 0x88C1, 6, 2, false}),
                         test_cases::ParamName());

}  // namespace
}  // namespace efr32sim
