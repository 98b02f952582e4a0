// The dialogue a user has with radix, from reset: what is typed, and every byte that comes back.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "chip_checks.hpp"
#include "test_cases.hpp"

namespace {

using radix_test::FirmwareImage;
using radix_test::kPrompt1;
using radix_test::kPrompt2;

// How the terminal sends the typed bytes.
enum class Pace {
    Typed,   // one byte each time the firmware waits for one (a person at the keyboard)
    Pasted,  // back to back at 115 200 baud
};

struct DialogueCase : test_cases::Named {
    std::string typed;
    std::string after_first_prompt;  // every byte on the line after the first "Enter number: "
    Pace pace = Pace::Typed;
};

// The bytes of one pass whose echoes are number_echo and base_echo: both entries ended, the
// result, the empty line and the next prompt.
std::string Pass(std::string_view number_echo, std::string_view base_echo,
                 std::string_view result) {
    std::string line;
    line += number_echo;
    line += "\r\n";
    line += kPrompt2;
    line += base_echo;
    line += "\r\n";
    line += result;
    line += "\r\n\r\n";
    line += kPrompt1;
    return line;
}

const DialogueCase kDialogue[] = {
    {"FirstBytesAfterReset", "", ""},
    // Results in the common bases.
    {"Base16", "255\r16\r", Pass("255", "16", "FF")},
    {"Base2", "255\r2\r", Pass("255", "2", "11111111")},
    {"Base10", "255\r10\r", Pass("255", "10", "255")},
    {"Base36LastDigit", "35\r36\r", Pass("35", "36", "Z")},
    {"Base36TwoDigits", "36\r36\r", Pass("36", "36", "10")},
    {"ZeroInAnyBase", "0\r7\r", Pass("0", "7", "0")},
    {"LargestEntry", "2147483647\r16\r", Pass("2147483647", "16", "7FFFFFFF")},
    // Past base 36 the digits go on in character-code order, 8 bits of each code on the line.
    {"Base37", "36\r37\r", Pass("36", "37", "[")},
    // The digit 299 has the code 299 + 55 = 354, of which the line gets 354 - 256 = 98, "b".
    {"Base300", "299\r300\r", Pass("299", "300", "b")},
    // Negative numbers are converted as their 32-bit pattern.
    {"MinusOneBase16", "-1\r16\r", Pass("-1", "16", "FFFFFFFF")},
    {"MinusOneBase2", "-1\r2\r", Pass("-1", "2", std::string(32, '1'))},
    {"MinusOneBase10", "-1\r10\r", Pass("-1", "10", "4294967295")},
    {"NegativeBase", "-100\r-5\r", Pass("-100", "-5", "\xCC")},
    // Bases 0 and 1 write the whole number as one digit character.
    {"Base0", "7\r0\r", Pass("7", "0", "7")},
    {"Base1", "5\r1\r", Pass("5", "1", "5")},
    {"Base1BigNumber", "100\r1\r", Pass("100", "1", "\x9B")},
    {"Base0AllOnes", "-1\r0\r", Pass("-1", "0", "/")},
    // Entries: signs anywhere, dropped bytes, dropped overflowing digits, empty entries.
    {"SignInTheMiddle", "4-2\r10\r", Pass("4-2", "10", "4294967254")},
    {"SignTwice", "--5\r10\r", Pass("--5", "10", "4294967291")},
    {"SignAlone", "-\r10\r", Pass("-", "10", "0")},
    {"LetterDropped", "1a2\r10\r", Pass("1a2", "10", "12")},
    {"ControlBytesEchoedAndDropped", "1\b2\x7f\r10\r", Pass("1\b2\x7f", "10", "12")},
    {"OverflowingDigitDropped", "2147483648\r10\r", Pass("2147483648", "10", "214748364")},
    {"LaterDigitStillFits", "21474836480\r10\r", Pass("21474836480", "10", "2147483640")},
    {"TenDigitsPastTheTop", "4294967296\r10\r", Pass("4294967296", "10", "429496729")},
    {"MostNegativeEntry", "-2147483648\r10\r", Pass("-2147483648", "10", "4080218932")},
    {"EmptyNumber", "\r16\r", Pass("", "16", "0")},
    {"EmptyBase", "9\r\r", Pass("9", "", "9")},
    // Line ends: LF as well as CR; a terminal sending CR LF ends two entries with each Enter.
    {"LfLineEnds", "255\n16\n", Pass("255", "16", "FF")},
    {"CrLfTerminal", "255\r\n16\r\n", Pass("255", "", "6") + Pass("16", "", "G")},
    {"TwoPasses", "255\r16\r-1\r16\r", Pass("255", "16", "FF") + Pass("-1", "16", "FFFFFFFF")},
    // At line rate, with the echoes waiting for room behind the prompt.
    {"PastedPass", "255\r16\r", Pass("255", "16", "FF"), Pace::Pasted},
    {"PastedEntry", "2147483647\r", "2147483647\r\n" + std::string(kPrompt2), Pace::Pasted},
};

class Dialogue : public testing::TestWithParam<std::tuple<FirmwareImage, DialogueCase>> {};

TEST_P(Dialogue, LineShowsExactlyTheExpectedBytes) {
    const auto& [image, dialogue] = GetParam();
    auto chip = radix_test::MakeChip(image);
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(radix_test::RunToFirstPrompt(*chip));

    if (dialogue.pace == Pace::Pasted) {
        chip->paste(dialogue.typed);
    } else {
        chip->type(dialogue.typed);
    }
    ASSERT_TRUE(radix_test::RunUntilWaiting(*chip));

    EXPECT_EQ(radix_test::Printable(chip->received()),
              radix_test::Printable(std::string(kPrompt1) + dialogue.after_first_prompt));
    EXPECT_FALSE(chip->input_pending());
    const efr32sim::Counters counters = chip->counters();
    EXPECT_EQ(counters.rx_overruns, 0u);
    EXPECT_EQ(counters.rx_framing_errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothImages, Dialogue,
                         testing::Combine(testing::ValuesIn(radix_test::FirmwareImages()),
                                          testing::ValuesIn(kDialogue)),
                         test_cases::ParamName());

}  // namespace
