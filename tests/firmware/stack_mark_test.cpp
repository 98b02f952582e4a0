// The stack mark efr32sim keeps for the image: the lowest word below the initial SP that the core
// changed, whatever the pushed word holds. WriteString given an empty string pushes one register
// and the return address, and returns: its deepest word is 8 bytes below the SP a call starts at.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

#include "chip_checks.hpp"
#include "test_cases.hpp"

namespace {

using radix_test::FirmwareImage;

constexpr uint32_t kInitialSp = 0x20002000;
constexpr uint32_t kEmptyString = 0x1C;  // a reserved word of the vector table: zero

// What the register that WriteString pushes below its return address holds, made from the word
// that RAM held there at reset.
struct PushedWord : test_cases::Named {
    uint32_t (*value)(uint32_t at_reset);
};

const PushedWord kPushedWords[] = {
    {"Zero", [](uint32_t) { return 0u; }},
    {"TopByteOnly", [](uint32_t) { return 0xAB000000u; }},
    {"LowByteOnly", [](uint32_t) { return 0x000000ABu; }},
    {"LowBytesAsAtReset", [](uint32_t at_reset) { return at_reset ^ 0xFF000000u; }},
};

class StackMark : public testing::TestWithParam<std::tuple<FirmwareImage, PushedWord>> {};

TEST_P(StackMark, IsTheDeepestPushedWord) {
    const auto& [image, pushed] = GetParam();
    auto chip = radix_test::make_chip(image);
    ASSERT_NE(chip, nullptr);
    ASSERT_EQ(chip->read_word(kEmptyString), 0u);
    ASSERT_EQ(chip->counters().stack_low_water, kInitialSp);
    const uint32_t value = pushed.value(chip->read_word(kInitialSp - 8).value_or(0));
    // The image's WriteString pushes r3 or r4 below lr.
    chip->set_reg(4, value);
    ASSERT_TRUE(radix_test::call_routine(*chip, "WriteString", {kEmptyString, 0, 0, value}));
    EXPECT_EQ(radix_test::hex(chip->counters().stack_low_water), radix_test::hex(kInitialSp - 8));
}

INSTANTIATE_TEST_SUITE_P(BothImages, StackMark,
                         testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                                          testing::ValuesIn(kPushedWords)),
                         test_cases::ParamName());

// RAM above the initial SP is not stack.
class StackMarkAboveTheStack : public testing::TestWithParam<FirmwareImage> {};

TEST_P(StackMarkAboveTheStack, IsLeftAtTheInitialSp) {
    auto chip = radix_test::make_chip(GetParam());
    ASSERT_NE(chip, nullptr);
    const uint8_t byte[] = {1};
    ASSERT_TRUE(chip->write_memory(kInitialSp + 0x100, byte));
    EXPECT_EQ(radix_test::hex(chip->counters().stack_low_water), radix_test::hex(kInitialSp));
}

INSTANTIATE_TEST_SUITE_P(BothImages, StackMarkAboveTheStack,
                         testing::ValuesIn(radix_test::firmware_images()), test_cases::ParamName());

}  // namespace
