// The output routines called by symbol, as any caller in the image would: each sends exactly the
// bytes of its value and no line end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "chip_checks.hpp"
#include "test_cases.hpp"

namespace {

using radix_test::FirmwareImage;

// The argument is a raw 32-bit word whatever the routine makes of it, and line is a std::string
// because a C string could not hold the NUL that WriteChar must send for 0.
struct OutputCase : test_cases::Named {
    const char* routine;
    uint32_t argument;
    std::string line;
};

// WriteDecLargest and WriteIntMinusOne pass the same word, 0xFFFFFFFF, so the pair tells unsigned
// from signed printing. 0x80000000 is its own negation in 32 bits, so its digits come out right
// only when taken as unsigned. WriteChar gets 0x141 to show that the upper bits are dropped: the
// low byte 0x41 is 'A'.
const OutputCase kOutputs[] = {
    {"WriteDecZero", "WriteDec", 0, "0"},
    {"WriteDecTen", "WriteDec", 10, "10"},
    {"WriteDecLargest", "WriteDec", 4294967295u, "4294967295"},
    {"WriteIntZero", "WriteInt", 0, "0"},
    {"WriteIntMinusOne", "WriteInt", static_cast<uint32_t>(-1), "-1"},
    {"WriteIntLargest", "WriteInt", 2147483647, "2147483647"},
    {"WriteIntMostNegative", "WriteInt", 0x80000000u, "-2147483648"},
    {"WriteHexZero", "WriteHex", 0, "00000000"},
    {"WriteHexByte", "WriteHex", 255, "000000FF"},
    {"WriteHexAllLetters", "WriteHex", 0xDEADBEEF, "DEADBEEF"},
    {"WriteHexEveryDigit", "WriteHex", 0x1234ABCF, "1234ABCF"},
    {"WriteCharLowEightBits", "WriteChar", 0x141, "A"},
    {"WriteCharNul", "WriteChar", 0, std::string(1, '\0')},
    {"NewLineCrLf", "NewLine", 0, "\r\n"},
};

class OutputRoutine : public testing::TestWithParam<std::tuple<FirmwareImage, OutputCase>> {};

TEST_P(OutputRoutine, SendsExactlyTheValuesBytes) {
    const auto& [image, output] = GetParam();
    auto chip = radix_test::make_chip(image);
    ASSERT_NE(chip, nullptr);
    // The image's own start-up has to run first, since it sets up the USART before it prompts.
    ASSERT_TRUE(radix_test::run_to_first_prompt(*chip));
    // Drops the prompt already received, which would otherwise stand in front of the routine's
    // bytes in the comparison.
    radix_test::take_line(*chip);

    ASSERT_TRUE(radix_test::call_routine(*chip, output.routine, {output.argument}));
    EXPECT_EQ(radix_test::printable(radix_test::take_line(*chip)),
              radix_test::printable(output.line));
}

INSTANTIATE_TEST_SUITE_P(BothImages, OutputRoutine,
                         testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                                          testing::ValuesIn(kOutputs)),
                         test_cases::ParamName());

// A caller's string in RAM, sent by WriteString.
class WriteStringTest : public testing::TestWithParam<FirmwareImage> {};

TEST_P(WriteStringTest, SendsEveryByteBeforeTheNul) {
    auto chip = radix_test::make_chip(GetParam());
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(radix_test::run_to_first_prompt(*chip));
    constexpr uint32_t kText = radix_test::kCallerMemory;
    const struct {
        std::string stored;  // with its NUL and whatever follows it
        std::string line;
    } cases[] = {
        {std::string("\0abc", 4), ""},
        {std::string("x\0yz", 4), "x"},
        {std::string("\x01\xFF\r\n\0!", 6), "\x01\xFF\r\n"},
    };
    // One chip serves all the cases, so each pass first discards earlier output and then writes
    // its string over the last one.
    for (const auto& c : cases) {
        SCOPED_TRACE(radix_test::printable(c.stored));
        radix_test::take_line(*chip);
        // The size covers the NUL and the bytes after it: for "x\0yz" all four bytes reach RAM,
        // and a routine that ran past the NUL would send more than the expected "x".
        ASSERT_TRUE(chip->write_memory(
            kText, {reinterpret_cast<const uint8_t*>(c.stored.data()), c.stored.size()}));
        ASSERT_TRUE(radix_test::call_routine(*chip, "WriteString", {kText}));
        EXPECT_EQ(radix_test::printable(radix_test::take_line(*chip)),
                  radix_test::printable(c.line));
    }
}

TEST_P(WriteStringTest, PromptsAreConstantsInTheImage) {
    auto chip = radix_test::make_chip(GetParam());
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(radix_test::run_to_first_prompt(*chip));
    for (const auto& [symbol, text] :
         {std::pair{"prompt1", radix_test::kPrompt1}, std::pair{"prompt2", radix_test::kPrompt2}}) {
        const std::optional<uint32_t> address = chip->image().address_of(symbol);
        ASSERT_TRUE(address.has_value()) << symbol;
        // RAM starts at 0x20000000, so a lower address rules out a copy there.
        EXPECT_LT(*address, 0x20000000u) << symbol << " must be read-only, in flash";
        // On the first pass the pending text is prompt1 itself, sent by start-up; left in place,
        // it would show up twice in the comparison.
        radix_test::take_line(*chip);
        ASSERT_TRUE(radix_test::call_routine(*chip, "WriteString", {*address}));
        EXPECT_EQ(radix_test::take_line(*chip), text);
    }
}

INSTANTIATE_TEST_SUITE_P(BothImages, WriteStringTest,
                         testing::ValuesIn(radix_test::firmware_images()), test_cases::ParamName());

}  // namespace
