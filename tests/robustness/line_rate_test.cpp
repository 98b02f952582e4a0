// Keys at full line rate, back to back as a terminal pastes them. Within an entry, and for one
// pass, nothing may be lost. Across many passes the USART's own receive buffer overflows while the
// prompts go out: whatever does arrive must still be answered by the entry rules, echo for echo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "entry_model.hpp"
#include "radix_board.hpp"
#include "test_cases.hpp"

namespace {

using efr32sim::LineEvent;
using radix_robustness::Board;
using radix_robustness::FirmwareImage;

struct PasteCase : test_cases::Named {
    std::string pasted;
};

class PasteLosesNothing : public testing::TestWithParam<std::tuple<FirmwareImage, PasteCase>> {};

TEST_P(PasteLosesNothing, EveryKeyArrivesAndIsEchoed) {
    const auto& [firmware, paste] = GetParam();
    Board board(firmware);
    ASSERT_TRUE(board.start());
    board.chip().paste(paste.pasted);
    ASSERT_TRUE(board.run_to_wait());
    radix_model::Dialogue dialogue;
    EXPECT_EQ(board.chip().take_received(), dialogue.feed(paste.pasted));
    EXPECT_EQ(board.chip().counters().rx_overruns, 0u);
    EXPECT_EQ(board.chip().counters().rx_dropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, PasteLosesNothing,
    testing::Combine(
        testing::ValuesIn(radix_test::firmware_images()),
        testing::Values(PasteCase{"long_entry", "-98765432109876543210-98765432109876543210"},
                        PasteCase{"every_printable",
                                  " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
                        PasteCase{"one_pass", "255\r16\r"}, PasteCase{"one_pass_base_2", "-1\r2\r"},
                        PasteCase{"one_pass_lf", "255\n16\n"})),
    test_cases::ParamName());

// What the terminal's frames became at the receiver, in line order.
struct Reception {
    std::string arrived;  // bytes taken into the receive buffer, in order
    uint32_t lost = 0;
};

Reception reception_of(const std::vector<LineEvent>& events) {
    Reception reception;
    for (const LineEvent& event : events) {
        if (event.kind == LineEvent::RxArrived) {
            reception.arrived += char(event.byte);
        } else if (event.kind == LineEvent::RxLost) {
            ++reception.lost;
        }
    }
    return reception;
}

class PasteManyPasses : public testing::TestWithParam<std::tuple<FirmwareImage, int>> {};

TEST_P(PasteManyPasses, LosesOnlyWhatTheReceiverCannotHoldAndNoEcho) {
    const auto& [firmware, passes] = GetParam();
    efr32sim::Config config;
    config.trace = true;
    Board board(firmware, config);
    ASSERT_TRUE(board.start());
    board.chip().clear_trace();
    std::string pasted;
    for (int i = 0; i < passes; ++i) {
        pasted += "255\r16\r";
    }
    board.chip().paste(pasted);
    ASSERT_TRUE(board.run_to_wait_despite_line_errors());

    const Reception reception = reception_of(board.chip().line_events());
    const efr32sim::Counters counters = board.chip().counters();
    EXPECT_EQ(reception.arrived.size() + reception.lost, pasted.size());
    EXPECT_EQ(counters.rx_overruns, reception.lost);
    EXPECT_EQ(counters.tx_overflows, 0u);
    // Every byte that reached the receiver was read, echoed and answered by the rules.
    radix_model::Dialogue dialogue;
    EXPECT_EQ(board.chip().take_received(), dialogue.feed(reception.arrived));

    const std::string figure = std::to_string(reception.lost) + " of " +
                               std::to_string(pasted.size()) + " bytes lost pasting " +
                               std::to_string(passes) + " passes";
    RecordProperty("lost_bytes", std::to_string(reception.lost));
    RecordProperty("pasted_bytes", std::to_string(pasted.size()));
    std::cout << "[ figure   ] " << firmware.name << ": " << figure << ", " << dialogue.passes()
              << " passes answered\n";
    if (passes > 1) {
        EXPECT_GT(reception.lost, 0u) << "the receiver is expected to overflow while prompting";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, PasteManyPasses,
                         testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                                          testing::Values(1, 2, 10, 100)),
                         test_cases::ParamName());

}  // namespace
