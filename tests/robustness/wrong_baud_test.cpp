// A terminal at the wrong baud. A little off, the receiver still takes every byte exactly; far off,
// it takes what its mid-bit samples of the terminal's waveform give, framing errors and all, and
// the firmware goes on echoing that. Once the terminal is right again, the dialogue carries on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entry_model.hpp"
#include "radix_board.hpp"
#include "serial_waveform.hpp"
#include "test_cases.hpp"

namespace {

using efr32sim::LineEvent;
using radix_robustness::Board;
using radix_robustness::FirmwareImage;

constexpr double kMarginBits = 0.05;  // about 8 cycles of HFPERCLK at 115 200 baud
constexpr const char* kTyped = "255\r16\r";

struct BaudCase : test_cases::Named {
    uint32_t terminal_baud;
    bool garbled;  // framing errors expected, bytes not as typed
};

class WrongBaud : public testing::TestWithParam<std::tuple<FirmwareImage, BaudCase>> {};

TEST_P(WrongBaud, ReceiverTakesWhatTheWaveformGives) {
    const auto& [firmware, baud] = GetParam();
    efr32sim::Config config;
    config.trace = true;
    Board board(firmware, config);
    ASSERT_TRUE(board.start());
    board.chip().set_terminal_baud(baud.terminal_baud);
    board.chip().clear_trace();

    std::vector<radix_robustness::SampledFrame> predicted;
    for (const char* key = kTyped; *key != '\0'; ++key) {
        const auto sampling = radix_robustness::sample_byte(uint8_t(*key), baud.terminal_baud,
                                                            board.chip().usart_baud(), kMarginBits);
        ASSERT_TRUE(sampling.exact) << "no exact prediction for byte " << int(uint8_t(*key));
        predicted.insert(predicted.end(), sampling.frames.begin(), sampling.frames.end());
        board.chip().paste(std::string(1, *key));
        ASSERT_TRUE(board.run_to_wait_despite_line_errors()) << "after byte " << int(uint8_t(*key));
    }

    std::vector<LineEvent> arrived;
    for (const LineEvent& event : board.chip().line_events()) {
        if (event.kind == LineEvent::RxArrived) {
            arrived.push_back(event);
        }
    }
    ASSERT_EQ(arrived.size(), predicted.size());
    std::string arrived_bytes;
    uint32_t framing_errors = 0;
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        EXPECT_EQ(int(arrived[i].byte), int(predicted[i].byte)) << "frame " << i;
        if (!predicted[i].stop_bit_marginal) {
            EXPECT_EQ(arrived[i].framing_error, predicted[i].framing_error) << "frame " << i;
        }
        framing_errors += arrived[i].framing_error;
        arrived_bytes += char(arrived[i].byte);
    }
    if (baud.garbled) {
        EXPECT_GT(framing_errors, 0u);
        EXPECT_NE(arrived_bytes, kTyped);
    } else {
        EXPECT_EQ(arrived_bytes, kTyped);
    }
    EXPECT_EQ(board.chip().counters().rx_framing_errors, framing_errors);

    radix_model::Dialogue dialogue;
    EXPECT_EQ(board.chip().take_received(), dialogue.feed(arrived_bytes));

    // The terminal set right: the entry under way ends, and the next pass is converted.
    board.chip().set_terminal_baud(115200);
    std::string typed;
    std::string expected;
    while (!dialogue.at_number_prompt() || typed.empty()) {
        typed += '\r';
        expected += dialogue.feed(uint8_t{'\r'});
    }
    typed += kTyped;
    expected += dialogue.feed(kTyped);
    board.chip().type(typed);
    ASSERT_TRUE(board.run_to_wait_despite_line_errors());
    EXPECT_EQ(board.chip().take_received(), expected);
    EXPECT_EQ(dialogue.last_result(), "FF");
}

INSTANTIATE_TEST_SUITE_P(
    Images, WrongBaud,
    testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                     testing::Values(BaudCase{"baud_57600", 57600, true},
                                     BaudCase{"baud_9600", 9600, true},
                                     BaudCase{"two_percent_fast", 117504, false},
                                     BaudCase{"two_percent_slow", 112896, false},
                                     BaudCase{"five_percent_fast", 120960, false},
                                     BaudCase{"five_percent_slow", 109440, false})),
    test_cases::ParamName());

}  // namespace
