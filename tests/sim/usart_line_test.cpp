// The serial line: frame timing at the CLKDIV baud, the terminal's frames sampled by the receiver
// (exact bytes at a matching baud, garbled ones at a wrong baud), and typed input at human pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

// Keeps the order of the log, so entry n is the nth frame of that kind. Empty when the chip was
// built without tracing.
std::vector<LineEvent> events_of(const Chip& chip, LineEvent::Kind kind) {
    std::vector<LineEvent> found;
    std::copy_if(chip.line_events().begin(), chip.line_events().end(), std::back_inserter(found),
                 [kind](const LineEvent& e) { return e.kind == kind; });
    return found;
}

// Offset 0x34 is TXDATA. As with line_events, the trace holds nothing unless config.trace is set.
std::vector<uint64_t> txdata_write_cycles(const Chip& chip) {
    std::vector<uint64_t> cycles;
    for (const Access& access : chip.trace()) {
        if (access.write && access.address == kUsart0Base + 0x34) {
            cycles.push_back(access.cycle);
        }
    }
    return cycles;
}

class UsartLine : public ::testing::Test {
  protected:
    Config traced() {
        Config config;
        config.trace = true;
        config.lfxo_startup_cycles = 10'000;
        return config;
    }
    Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
};

TEST_F(UsartLine, FrameReachesTerminalTenBitTimesAfterItsWrite) {
    Chip chip(image, traced());
    ASSERT_TRUE(chip.call("setup"));
    const std::vector<uint32_t> byte = {'U'};
    ASSERT_TRUE(chip.call("send_now", byte));
    ASSERT_TRUE(chip.call("wait_tx_complete"));
    const auto writes = txdata_write_cycles(chip);
    const auto delivered = events_of(chip, LineEvent::TxDelivered);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].byte, 'U');
    // The shift register was idle, so the frame starts with the write and lasts ten bits, 10 x
    // 164.5 = 1645 cycles: start, eight data, stop.
    EXPECT_EQ(delivered[0].cycle, writes[0] + test::kFrameCycles);
    // 19 MHz over 164.5 cycles per bit is about 115,501.5 baud, 0.26% above 115200.
    EXPECT_NEAR(chip.usart_baud(), 19e6 / (16 * (1 + 2376.0 / 256)), 1e-6);
}

TEST_F(UsartLine, TraceRecordsEachAccessInOrderOnlyWhenAsked) {
    Chip chip(image, traced());
    ASSERT_TRUE(chip.call("setup"));
    struct Expected {
        uint32_t address;
        bool write;
        uint32_t value;
    };
    // The CMU and GPIO registers are read and then written back with bits set, the USART ones
    // written outright. Setup's accesses have to match this row for row, so adding or reordering
    // one there fails the test.
    const Expected setup[] = {{kCmuBase + 0xC0, false, 0x00},    {kCmuBase + 0xC0, true, 0x10},
                              {kCmuBase + 0xB0, false, 0x00},    {kCmuBase + 0xB0, true, 0x08},
                              {kUsart0Base + 0x14, true, 0x948}, {kUsart0Base + 0x74, true, 3},
                              {kGpioBase + 0x04, false, 0x00},   {kGpioBase + 0x04, true, 0x14},
                              {kUsart0Base + 0x0C, true, 5}};
    ASSERT_EQ(chip.trace().size(), std::size(setup));
    for (size_t i = 0; i < std::size(setup); ++i) {
        const Access& access = chip.trace()[i];
        EXPECT_EQ(access.address, setup[i].address) << i;
        EXPECT_EQ(access.write, setup[i].write) << i;
        EXPECT_EQ(access.value, setup[i].value) << i;
        EXPECT_EQ(access.size, 4) << i;
        if (i > 0) {
            EXPECT_GT(access.cycle, chip.trace()[i - 1].cycle) << i;
        }
    }
    // Built without the traced config: receive takes in a frame through the same registers' block,
    // yet nothing may be recorded.
    Chip quiet(image);
    ASSERT_TRUE(quiet.call("setup"));
    chip.paste("a");
    quiet.paste("a");
    const std::vector<uint32_t> none;
    ASSERT_TRUE(quiet.call("receive", none));
    EXPECT_TRUE(quiet.trace().empty());
    EXPECT_TRUE(quiet.line_events().empty());
    chip.clear_trace();
    EXPECT_TRUE(chip.trace().empty());
}

TEST_F(UsartLine, BufferedFramesFollowBackToBack) {
    Chip chip(image, traced());
    ASSERT_TRUE(chip.call("setup"));
    // Three is the most that fits, one in the shift register and two buffered, so none is lost.
    const std::vector<uint32_t> count = {3};
    ASSERT_TRUE(chip.call("burst", count));
    ASSERT_TRUE(chip.call("wait_tx_complete"));
    const auto writes = txdata_write_cycles(chip);
    const auto delivered = events_of(chip, LineEvent::TxDelivered);
    ASSERT_EQ(delivered.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(delivered[i].byte, 'A' + i);
        // Counted from the first write, not from each frame's own: 1645, 3290 and 4935 cycles
        // after it. A gap between frames would show here.
        EXPECT_EQ(delivered[i].cycle, writes[0] + (i + 1) * test::kFrameCycles) << i;
    }
}

TEST_F(UsartLine, PastedFramesArriveBackToBackAtTheTerminalBaud) {
    Chip chip(image, traced());
    ASSERT_TRUE(chip.call("setup"));
    const uint64_t sent = chip.now();
    chip.paste("ab");
    const std::vector<uint32_t> none;
    EXPECT_EQ(chip.call("receive", none), 'a');
    EXPECT_EQ(chip.call("receive", none), 'b');
    const auto arrived = events_of(chip, LineEvent::RxArrived);
    ASSERT_EQ(arrived.size(), 2u);
    // About 164.9 cycles, so the window below runs from roughly 1,484 to 1,649 cycles after sent.
    const double terminal_bit = 19e6 / 115200;
    // Taken at the middle of the stop bit: after 9 terminal bits, before the frame ends.
    EXPECT_GT(arrived[0].cycle, sent + 9 * terminal_bit);
    EXPECT_LT(arrived[0].cycle, sent + 10 * terminal_bit);
    // The spacing is the terminal's 1649.3 cycles, not the receiver's 1645; a tolerance of one
    // cycle allows for whole-cycle times and still tells them apart.
    EXPECT_NEAR(static_cast<double>(arrived[1].cycle - arrived[0].cycle), 10 * terminal_bit, 1.0);
    EXPECT_FALSE(arrived[0].framing_error);
}

// At 112000 the terminal's bit is 169.6 cycles. The middle of USART0's stop bit, 9.5 x 164.5 =
// 1562.75 cycles, still falls after the terminal's began at 9 x 169.6 = 1526.8, so the frame reads
// true. At 57600 a bit lasts 329.9 cycles, two of USART0's bit times; at 230400 two bits pass in
// one.
struct BaudCase : test_cases::Named {
    uint32_t terminal_baud;
    bool exact;
};

class UsartBaud : public UsartLine, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(UsartBaud, MatchingBaudGivesExactBytesWrongBaudGarblesThem) {
    const std::string text = "Hello, 0x7F world 1234567890";
    Config config = traced();
    config.terminal_baud = GetParam().terminal_baud;
    Chip chip(image, config);
    // The first run carries the firmware through its set-up to the wait for a key, so it is ready
    // before the text arrives.
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);  // the echo loop waits for a key
    chip.paste(text);
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    const Counters counters = chip.counters();
    if (GetParam().exact) {
        EXPECT_EQ(chip.received(), text);
        EXPECT_EQ(counters.rx_framing_errors, 0u);
    } else {
        EXPECT_NE(chip.received(), text);
        EXPECT_GT(counters.rx_framing_errors, 0u);
    }
    EXPECT_FALSE(chip.input_pending());
}

INSTANTIATE_TEST_SUITE_P(Bauds, UsartBaud,
                         ::testing::Values(BaudCase{"baud_115200_matches", 115200, true},
                                           BaudCase{"baud_112000_within_tolerance", 112000, true},
                                           BaudCase{"baud_57600_garbles", 57600, false},
                                           BaudCase{"baud_9600_garbles", 9600, false},
                                           BaudCase{"baud_230400_garbles", 230400, false}),
                         test_cases::ParamName());

TEST_F(UsartLine, FramingErrorShowsInRxdataxFerr) {
    Config config = traced();
    Chip chip(image, config);
    ASSERT_TRUE(chip.call("setup"));
    chip.set_terminal_baud(9600);
    // A zero byte at 9600 keeps the line low for the start and eight data bits, about 17,800
    // cycles, far past USART0's stop bit near cycle 1,563. The length is given because a plain
    // literal would end at the null.
    chip.paste(std::string(1, '\0'));  // a long low stretch: the stop bit samples 0
    const uint32_t word = chip.call("receive_x").value_or(0);
    EXPECT_NE(word & (1u << 15), 0u);
    const uint32_t flags = chip.call("read_if").value_or(0);
    EXPECT_NE(flags & (1u << 9), 0u) << "IF.FERR";
    EXPECT_EQ(flags & (1u << 8), 0u) << "IF.PERR: no parity in 8N1";
    const auto arrived = events_of(chip, LineEvent::RxArrived);
    ASSERT_FALSE(arrived.empty());
    EXPECT_TRUE(arrived[0].framing_error);
}

TEST_F(UsartLine, TypedBytesGoOneAtATimeWhenTheFirmwareWaits) {
    Chip chip(image, traced());
    const std::string text = "typed at a human pace, never overrun: 0123456789abcdefghij";
    chip.type(text);
    EXPECT_TRUE(chip.input_pending());
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    EXPECT_EQ(chip.received(), text);
    EXPECT_EQ(chip.counters().rx_overruns, 0u);
    EXPECT_FALSE(chip.input_pending());
    // Each key arrives only after the echo of the previous one has gone out.
    const auto arrived = events_of(chip, LineEvent::RxArrived);
    const auto delivered = events_of(chip, LineEvent::TxDelivered);
    ASSERT_EQ(arrived.size(), text.size());
    for (size_t i = 1; i < arrived.size(); ++i) {
        // Entry i - 1 of delivered is the echo of key i - 1, since the firmware sends one byte
        // back for each one it gets.
        EXPECT_GT(arrived[i].cycle, delivered[i - 1].cycle) << i;
    }
    EXPECT_EQ(chip.take_received(), text);
    // Taking hands out what came since the last take, so a second one at once is empty.
    EXPECT_EQ(chip.take_received(), "");
}

// What a front end counts before it reads more input: keys still to type, frames still on the wire.
TEST_F(UsartLine, InputQueuedCountsKeysToTypeAndFramesOnTheWire) {
    Chip chip(image, traced());
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    EXPECT_EQ(chip.input_queued(), 0u);
    chip.paste("line");
    // Nothing runs between these calls, so no frame has left yet: 4 pasted, then 4 + 5 = 9 with
    // the typed keys.
    EXPECT_EQ(chip.input_queued(), 4u);
    chip.type("keys!");
    EXPECT_EQ(chip.input_queued(), 9u);
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    EXPECT_EQ(chip.input_queued(), 0u);
    EXPECT_EQ(chip.received(), "linekeys!");
}

TEST_F(UsartLine, ForgetTakenKeepsOnlyWhatIsNotTakenYet) {
    Chip chip(image, traced());
    chip.type("first");
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    EXPECT_EQ(chip.take_received(), "first");
    chip.forget_taken();
    EXPECT_EQ(chip.received(), "");
    chip.type("next");
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    // The text is next rather than firstnext, and the take after it must neither repeat first nor
    // skip any of the new bytes.
    EXPECT_EQ(chip.received(), "next");
    EXPECT_EQ(chip.take_received(), "next");
}

}  // namespace
}  // namespace efr32sim
