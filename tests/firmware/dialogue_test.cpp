// The dialogue a user has with radix, from reset: what is typed, and every byte that comes back,
// as the cases of dialogue_cases.txt give them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "chip_checks.hpp"
#include "dialogue_cases.hpp"
#include "test_cases.hpp"

namespace {

using radix_test::DialogueCase;
using radix_test::FirmwareImage;
using radix_test::kPrompt1;
using radix_test::Pace;

// Runs each dialogue on each firmware image, with a new chip for every pair so that no state
// carries over. The chip runs to its first prompt before any input is sent, then until it waits
// again, and only then is the output compared.
class Dialogue : public testing::TestWithParam<std::tuple<FirmwareImage, DialogueCase>> {};

TEST_P(Dialogue, LineShowsExactlyTheExpectedBytes) {
    const auto& [image, dialogue] = GetParam();
    auto chip = radix_test::make_chip(image);
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(radix_test::run_to_first_prompt(*chip));

    if (dialogue.pace == Pace::Pasted) {
        chip->paste(dialogue.typed);
    } else {
        chip->type(dialogue.typed);
    }
    ASSERT_TRUE(radix_test::run_until_waiting(*chip));

    // The chip's output still includes the first prompt, which the table leaves out, so it is put
    // in front of the expected bytes.
    EXPECT_EQ(radix_test::printable(chip->received()),
              radix_test::printable(std::string(kPrompt1) + dialogue.after_first_prompt));
    // Matching output is not enough: input left unread or lost to an overrun also fails the case.
    EXPECT_FALSE(chip->input_pending());
    const efr32sim::Counters counters = chip->counters();
    EXPECT_EQ(counters.rx_overruns, 0u);
    EXPECT_EQ(counters.rx_framing_errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothImages, Dialogue,
                         testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                                          testing::ValuesIn(radix_test::dialogue_cases())),
                         test_cases::ParamName());

}  // namespace
