// The reference model itself, on the worked cases of the entry and conversion rules: the robustness
// tests are only as good as the model they compare the firmware with.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "entry_model.hpp"

namespace {

using radix_model::Dialogue;

struct PassCase {
    const char* typed;
    std::string result;
};

void PrintTo(const PassCase& pass, std::ostream* out) {
    *out << testing::PrintToString(std::string(pass.typed));
}

class ModelPass : public testing::TestWithParam<PassCase> {};

TEST_P(ModelPass, GivesTheResultLine) {
    Dialogue dialogue;
    dialogue.feed(GetParam().typed);
    ASSERT_EQ(dialogue.passes(), 1u);
    EXPECT_EQ(dialogue.last_result(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedCases, ModelPass,
    testing::Values(PassCase{"255\r16\r", "FF"}, PassCase{"255\r2\r", "11111111"},
                    PassCase{"0\r7\r", "0"}, PassCase{"\r10\r", "0"},
                    PassCase{"-1\r16\r", "FFFFFFFF"}, PassCase{"-1\r2\r", std::string(32, '1')},
                    PassCase{"35\r36\r", "Z"}, PassCase{"36\r37\r", "["},
                    PassCase{"-100\r-5\r", "\xCC"}, PassCase{"2147483647\r16\r", "7FFFFFFF"},
                    PassCase{"4-2\r10\r", "4294967254"}, PassCase{"2147483648\r10\r", "214748364"},
                    PassCase{"21474836480\r10\r", "2147483640"},
                    PassCase{"-2147483648\r10\r", "4080218932"}, PassCase{"1a2\r10\r", "12"},
                    PassCase{"9\r0\r", "9"}, PassCase{"10\r1\r", "A"}, PassCase{"255\r\n", "6"}));

TEST(ModelDialogue, SendsEveryPromptEchoAndLineEnd) {
    Dialogue dialogue;
    const std::string sent = dialogue.start() + dialogue.feed("255\r16\r");
    EXPECT_EQ(sent, "Enter number: 255\r\nEnter base: 16\r\nFF\r\n\r\nEnter number: ");
    EXPECT_TRUE(dialogue.at_number_prompt());
}

struct HexCase {
    const char* typed;
    uint32_t value;
    std::size_t consumed;
    const char* echo;
};

void PrintTo(const HexCase& hex, std::ostream* out) {
    *out << testing::PrintToString(std::string(hex.typed));
}

class ModelHex : public testing::TestWithParam<HexCase> {};

TEST_P(ModelHex, ReadsValueAndEcho) {
    const auto outcome = radix_model::read_hex(GetParam().typed);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->value, GetParam().value);
    EXPECT_EQ(outcome->consumed, GetParam().consumed);
    EXPECT_EQ(outcome->echo, GetParam().echo);
}

INSTANTIATE_TEST_SUITE_P(WorkedCases, ModelHex,
                         testing::Values(HexCase{"ff\r", 0xFF, 3, "ff\r\n"},
                                         HexCase{"DEADBEEF\r", 0xDEADBEEF, 9, "DEADBEEF\r\n"},
                                         HexCase{"123456789\r", 0x12345678, 10, "123456789\r\n"},
                                         HexCase{"g1\r", 1, 3, "g1\r\n"},
                                         HexCase{"0x1F\r", 0x1F, 5, "0x1F\r\n"},
                                         HexCase{"12345678\n9\r", 0x12345678, 11, "123456789\r\n"},
                                         HexCase{"12\n34\r", 0x12, 3, "12\r\n"}));

TEST(ModelString, StopsAtTheCountOrTheLineEnd) {
    const auto hello = radix_model::read_string("hello world\r", 5);
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->stored, "hello");
    EXPECT_EQ(hello->consumed, 5u);
    const auto hi = radix_model::read_string("hi\r\n", 5);
    ASSERT_TRUE(hi.has_value());
    EXPECT_EQ(hi->stored, "hi");
    EXPECT_EQ(hi->consumed, 3u);
    const auto none = radix_model::read_string("abc\r", 0);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->stored, "");
    EXPECT_EQ(none->consumed, 0u);
    EXPECT_EQ(none->echo, "\r\n");
}

}  // namespace
