// The span a load or store touches, as the instruction's encoding gives it: for a 16-bit one with
// an immediate offset, the offset scaled by the access size; for the 32-bit ones in 0xE800-0xE9FF,
// the dual, exclusive, table-branch and multiple forms each with their own span.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "efr32sim/thumb/decoder.hpp"
#include "test_cases.hpp"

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

struct WideAccess : test_cases::Named {
    uint16_t hw1;  // rn r1 (0x1000), index r2 (3)
    uint16_t hw2;
    uint32_t address;
    uint32_t length;
    bool write;
};

class ThumbWideAccess : public ::testing::TestWithParam<WideAccess> {};

TEST_P(ThumbWideAccess, SpansTheBytesItsFormNames) {
    std::array<uint32_t, 16> regs{};
    regs[1] = 0x1000;
    regs[2] = 3;
    const WideAccess& wide = GetParam();
    const std::array<uint8_t, 4> code = {
        static_cast<uint8_t>(wide.hw1), static_cast<uint8_t>(wide.hw1 >> 8),
        static_cast<uint8_t>(wide.hw2), static_cast<uint8_t>(wide.hw2 >> 8)};
    const auto span = thumb::access_of(code, 0x2000, regs);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->address, wide.address);
    EXPECT_EQ(span->length, wide.length);
    EXPECT_EQ(span->write, wide.write);
}

// Encodings as arm-none-eabi-as gives them.
INSTANTIATE_TEST_SUITE_P(
    Wide, ThumbWideAccess,
    ::testing::Values(WideAccess{"ldrex_offset", 0xE851, 0x0F02, 0x1008, 4, false},  // [r1, #8]
                      WideAccess{"strex", 0xE841, 0x0200, 0x1000, 4, true},
                      WideAccess{"tbb", 0xE8D1, 0xF002, 0x1003, 1, false},  // [r1, r2]
                      WideAccess{"tbh", 0xE8D1, 0xF012, 0x1006, 2, false},  // [r1, r2, lsl #1]
                      WideAccess{"ldrexb", 0xE8D1, 0x0F4F, 0x1000, 1, false},
                      WideAccess{"strexh", 0xE8C1, 0x0F52, 0x1000, 2, true},
                      WideAccess{"ldrd_offset", 0xE9D1, 0x0302, 0x1008, 8, false},  // [r1, #8]
                      WideAccess{"ldmdb", 0xE911, 0x0009, 0x0FF8, 8, false},        // {r0, r3}
                      WideAccess{"stmdb_writeback", 0xE921, 0x0009, 0x0FF8, 8, true}),
    test_cases::ParamName());

}  // namespace
}  // namespace efr32sim
