// The input routines called by symbol with the terminal typing: what each returns or stores, what
// it echoes, and what it leaves in the receiver for the next read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "chip_checks.hpp"
#include "test_cases.hpp"

namespace {

using radix_test::FirmwareImage;

std::unique_ptr<efr32sim::Chip> chip_at_prompt(const FirmwareImage& image) {
    auto chip = radix_test::make_chip(image);
    if (chip != nullptr) {
        EXPECT_TRUE(radix_test::run_to_first_prompt(*chip));
        radix_test::take_line(*chip);
    }
    return chip;
}

class ReadCharTest : public testing::TestWithParam<FirmwareImage> {};

TEST_P(ReadCharTest, ReturnsEveryByteAndEchoesAllButCrAndLf) {
    auto chip = chip_at_prompt(GetParam());
    ASSERT_NE(chip, nullptr);
    for (uint32_t byte = 0; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        chip->type(std::string(1, static_cast<char>(byte)));
        uint32_t result = 0;
        ASSERT_TRUE(radix_test::call_routine(*chip, "ReadChar", {}, &result));
        EXPECT_EQ(result, byte);
        const bool line_end = byte == '\r' || byte == '\n';
        EXPECT_EQ(radix_test::take_line(*chip),
                  line_end ? std::string() : std::string(1, static_cast<char>(byte)));
    }
}

// Bytes that arrived while the firmware was still writing are read back to back; each echo waits
// for room in the transmitter instead of being written into a full buffer and lost.
TEST_P(ReadCharTest, EchoesOfWaitingBytesAreNotLost) {
    auto chip = chip_at_prompt(GetParam());
    ASSERT_NE(chip, nullptr);
    const std::optional<uint32_t> prompt = chip->image().address_of("prompt1");
    ASSERT_TRUE(prompt.has_value());
    // Three frames: the receiver's two-entry buffer and its shift register hold them all.
    chip->paste("xy\r");
    ASSERT_TRUE(radix_test::call_routine(*chip, "WriteString", {*prompt}));
    constexpr uint32_t kBuffer = radix_test::kCallerMemory;
    ASSERT_TRUE(radix_test::call_routine(*chip, "ReadString", {kBuffer, 8}));
    EXPECT_EQ(radix_test::printable(radix_test::take_line(*chip)),
              radix_test::printable(std::string(radix_test::kPrompt1) + "xy\r\n"));
    EXPECT_EQ(chip->counters().rx_overruns, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothImages, ReadCharTest, testing::ValuesIn(radix_test::firmware_images()),
                         test_cases::ParamName());

struct ReadStringCase : test_cases::Named {
    std::string typed;
    uint32_t max_length;
    std::string stored;  // the text, without its NUL
    std::string line;
    std::string left_in_receiver;  // what the next ReadString gets, once Enter follows
};

const ReadStringCase kReadStrings[] = {
    {"FillsTheCountWithoutALineEnd", "hello", 5, "hello", "hello\r\n", ""},
    {"EndsAtCr", "hi\r", 5, "hi", "hi\r\n", ""},
    {"EndsAtLf", "hi\nyo", 5, "hi", "hi\r\n", "yo"},
    {"EmptyLine", "\r", 5, "", "\r\n", ""},
    {"RestStaysInReceiver", "helloXY", 5, "hello", "hello\r\n", "XY"},
    {"ControlBytesStored", "\b\x7f\x1b\r", 5, "\b\x7f\x1b", "\b\x7f\x1b\r\n", ""},
    {"OneCharacter", "ab", 1, "a", "a\r\n", "b"},
    {"CountZeroReadsNothing", "ab", 0, "", "\r\n", "ab"},
};

class ReadStringTest : public testing::TestWithParam<std::tuple<FirmwareImage, ReadStringCase>> {};

constexpr uint32_t kBuffer = radix_test::kCallerMemory + 0x100;
constexpr uint32_t kGuard = 16;  // bytes checked untouched on each side of the buffer
constexpr uint8_t kUntouched = 0xA5;

TEST_P(ReadStringTest, StoresTheTextAndNothingOutsideIt) {
    const auto& [image, read] = GetParam();
    auto chip = chip_at_prompt(image);
    ASSERT_NE(chip, nullptr);
    const uint32_t buffer_bytes = read.max_length + 1;
    const std::vector<uint8_t> before(kGuard + buffer_bytes + kGuard, kUntouched);
    ASSERT_TRUE(chip->write_memory(kBuffer - kGuard, before));

    chip->type(read.typed);
    ASSERT_TRUE(radix_test::call_routine(*chip, "ReadString", {kBuffer, read.max_length}));
    std::vector<uint8_t> expected = before;
    std::copy(read.stored.begin(), read.stored.end(), expected.begin() + kGuard);
    expected[kGuard + read.stored.size()] = 0;
    std::vector<uint8_t> after(before.size());
    ASSERT_TRUE(chip->read_memory(kBuffer - kGuard, after));
    EXPECT_EQ(after, expected);

    // What the routine did not read is the start of the next entry.
    chip->type("\r");
    std::vector<uint8_t> next(kGuard, kUntouched);
    ASSERT_TRUE(chip->write_memory(kBuffer, next));
    ASSERT_TRUE(radix_test::call_routine(*chip, "ReadString", {kBuffer, kGuard - 1}));
    ASSERT_TRUE(chip->read_memory(kBuffer, next));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(next.data())), read.left_in_receiver);
    EXPECT_EQ(radix_test::printable(radix_test::take_line(*chip)),
              radix_test::printable(read.line + read.left_in_receiver + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(BothImages, ReadStringTest,
                         testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                                          testing::ValuesIn(kReadStrings)),
                         test_cases::ParamName());

struct ReadNumberCase : test_cases::Named {
    const char* routine;
    std::string typed;
    uint32_t value;
    std::string line;
};

const ReadNumberCase kReadNumbers[] = {
    {"HexLowerCase", "ReadHex", "ff\r", 0xFF, "ff\r\n"},
    {"HexUpperCase", "ReadHex", "DEADBEEF\r", 0xDEADBEEF, "DEADBEEF\r\n"},
    {"HexMixedCase", "ReadHex", "aBcD\r", 0xABCD, "aBcD\r\n"},
    {"HexNinthDigitDropped", "ReadHex", "123456789\r", 0x12345678, "123456789\r\n"},
    {"HexOtherBytesDropped", "ReadHex", "g1\r", 0x1, "g1\r\n"},
    {"HexNoPrefix", "ReadHex", "0x1F\r", 0x1F, "0x1F\r\n"},
    {"HexEmpty", "ReadHex", "\r", 0, "\r\n"},
    {"HexLfEndsBeforeEightDigits", "ReadHex", "12\n", 0x12, "12\r\n"},
    // After eight digits only a CR ends the entry; an LF is dropped and not echoed.
    {"HexLfIgnoredAfterEightDigits", "ReadHex", "cafef00d\nz\r", 0xCAFEF00D, "cafef00dz\r\n"},
    {"IntPositive", "ReadInt", "42\r", 42, "42\r\n"},
    {"IntNegative", "ReadInt", "-42\r", static_cast<uint32_t>(-42), "-42\r\n"},
    {"IntLargest", "ReadInt", "2147483647\r", 2147483647, "2147483647\r\n"},
    {"IntMostNegative", "ReadInt", "-2147483647\r", static_cast<uint32_t>(-2147483647),
     "-2147483647\r\n"},
    {"IntEmptyAtLf", "ReadInt", "\n", 0, "\r\n"},
};

class ReadNumberTest : public testing::TestWithParam<std::tuple<FirmwareImage, ReadNumberCase>> {};

TEST_P(ReadNumberTest, ReturnsTheValueAndEndsTheLine) {
    const auto& [image, read] = GetParam();
    auto chip = chip_at_prompt(image);
    ASSERT_NE(chip, nullptr);
    chip->type(read.typed);
    uint32_t value = 0;
    ASSERT_TRUE(radix_test::call_routine(*chip, read.routine, {}, &value));
    EXPECT_EQ(value, read.value) << std::hex << "0x" << value;
    EXPECT_EQ(radix_test::printable(radix_test::take_line(*chip)),
              radix_test::printable(read.line));
    EXPECT_FALSE(chip->input_pending());
}

INSTANTIATE_TEST_SUITE_P(BothImages, ReadNumberTest,
                         testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                                          testing::ValuesIn(kReadNumbers)),
                         test_cases::ParamName());

// A terminal that sends CR LF: the CR ends the entry and the LF, left in the receiver, ends the
// next one at once, whichever routine reads it.
class CrLfTest : public testing::TestWithParam<FirmwareImage> {};

TEST_P(CrLfTest, LfEndsTheNextEntryEmpty) {
    auto chip = chip_at_prompt(GetParam());
    ASSERT_NE(chip, nullptr);
    for (const char* next : {"ReadInt", "ReadHex", "ReadString"}) {
        SCOPED_TRACE(next);
        chip->type("7\r\n");
        ASSERT_TRUE(radix_test::call_routine(*chip, "ReadInt"));
        uint32_t value = 1;
        constexpr uint32_t kEmptied = radix_test::kCallerMemory;
        ASSERT_TRUE(chip->write_memory(kEmptied, std::vector<uint8_t>{'x'}));
        ASSERT_TRUE(radix_test::call_routine(*chip, next, {kEmptied, 4}, &value));
        EXPECT_EQ(radix_test::take_line(*chip), "7\r\n\r\n");
        if (std::string_view(next) == "ReadString") {
            EXPECT_EQ(chip->read_word(kEmptied).value_or(1) & 0xFF, 0u);
        } else {
            EXPECT_EQ(value, 0u);
        }
        EXPECT_FALSE(chip->input_pending());
    }
}

INSTANTIATE_TEST_SUITE_P(BothImages, CrLfTest, testing::ValuesIn(radix_test::firmware_images()),
                         test_cases::ParamName());

}  // namespace
