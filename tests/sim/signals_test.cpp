// The serial signals as a SignalObserver sees them: each frame's edges at its own baud, only the
// changes, in time order, told while the chip runs, and a time that a reset does not turn back.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

// Attaches a recording observer to a Chip, lets firmware routines or a whole session drive the
// serial pins, and compares the recorded level changes with times worked out from the baud rate.
// observed() puts the recorder into the chip's configuration, the chip reports changes to it as it
// runs, and the tests then filter them by signal or decode them back into bytes. Expected start
// times come from the chip's access trace, its line events or its clock. The chip tells the
// observer when it ends, so the tests declare the recorder before the chip and it outlives it.
struct Change {
    Signal signal;
    // Fractional, because a bit time is seldom a whole number of cycles: 164.93 at 115 200 baud.
    double cycle;
    bool level;
};

// Keeps changes in the order they are told and never sorts them, so that order can itself be
// tested.
class Recording : public SignalObserver {
  public:
    void changed(Signal signal, double cycle, bool level) override {
        changes.push_back(Change{signal, cycle, level});
    }
    // Leaves end empty until the chip reports its end, which lets a test tell a living chip from a
    // finished one.
    void ended(double cycle) override { end = cycle; }

    std::vector<Change> of(Signal signal) const {
        std::vector<Change> found;
        std::copy_if(changes.begin(), changes.end(), std::back_inserter(found),
                     [signal](const Change& c) { return c.signal == signal; });
        return found;
    }
    // The bytes of the 8N1 frames on a pin, sampled at the middle of each bit.
    std::string bytes_on(Signal pin, double bit_cycles) const {
        const std::vector<Change> edges = of(pin);
        auto level_at = [&](double t) {
            // Before the first recorded change a pin has its reset level, since only changes are
            // reported.
            bool level = kSignalResetLevels[static_cast<size_t>(pin)];
            // The last change at or before t decides. Stopping at the first later one relies on
            // the changes being in time order.
            for (const Change& c : edges) {
                if (c.cycle > t) {
                    break;
                }
                level = c.level;
            }
            return level;
        };
        std::string bytes;
        // Below cycle 0, so that a start bit at the very beginning still counts.
        double after = -1;
        for (const Change& c : edges) {
            // A frame starts at a falling edge that lies beyond the previous frame's samples.
            // Falling edges between data bits are passed over.
            if (c.level || c.cycle <= after) {
                continue;
            }
            uint8_t byte = 0;
            for (int k = 1; k <= 8; ++k) {
                // Data bit k - 1 occupies bit time k after the start bit, least significant first,
                // so the samples lie at 1.5 to 8.5 bit times.
                byte |= static_cast<uint8_t>(level_at(c.cycle + (k + 0.5) * bit_cycles) << (k - 1));
            }
            bytes.push_back(static_cast<char>(byte));
            // The middle of the stop bit. A frame that follows without a gap starts at 10 bit
            // times and is still found.
            after = c.cycle + 9.5 * bit_cycles;
        }
        return bytes;
    }

    std::vector<Change> changes;
    std::optional<double> end;
};

constexpr double kTerminalBit = 19e6 / 115200;

Config observed(Recording& recording) {
    Config config;
    // The tests look up register accesses in the trace to learn when a frame should begin.
    config.trace = true;
    config.lfxo_startup_cycles = 10'000;
    config.signals = &recording;
    return config;
}

// Gives the cycle of the first TXDATA write in the trace. If there is none, the test is marked
// failed but goes on with 0.
uint64_t txdata_write_cycle(const Chip& chip) {
    for (const Access& access : chip.trace()) {
        if (access.write && access.address == kUsart0Base + 0x34) {
            return access.cycle;
        }
    }
    ADD_FAILURE() << "no TXDATA write";
    return 0;
}

// A frame's expected changes: (bit index where the level changes, the new level).
struct FrameCase : test_cases::Named {
    uint8_t byte;
    std::vector<std::pair<int, bool>> edges;
};

class SignalFrame : public testing::TestWithParam<FrameCase> {
  protected:
    void expect_frame(const std::vector<Change>& changes, double start, double bit) {
        const auto& edges = GetParam().edges;
        // The sizes must match before both lists are indexed. A failure here leaves only this
        // helper, not the calling test.
        ASSERT_EQ(changes.size(), edges.size());
        for (size_t i = 0; i < edges.size(); ++i) {
            // Each edge is reckoned from the start of the frame and not from the edge before, so
            // rounding does not build up.
            EXPECT_DOUBLE_EQ(changes[i].cycle, start + edges[i].first * bit) << i;
            EXPECT_EQ(changes[i].level, edges[i].second) << i;
        }
    }
    Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
};

TEST_P(SignalFrame, OnPa0FromTheTxdataWriteAtClkdivsBaud) {
    Recording recording;
    Chip chip(image, observed(recording));
    ASSERT_TRUE(chip.call("setup"));
    const std::vector<uint32_t> byte = {GetParam().byte};
    ASSERT_TRUE(chip.call("send_now", byte));
    // send_now returns while the frame is still shifting out, so its later edges are there only
    // after this wait.
    ASSERT_TRUE(chip.call("wait_tx_complete"));
    // The start bit begins in the very cycle of the TXDATA write.
    expect_frame(recording.of(Signal::PA0), static_cast<double>(txdata_write_cycle(chip)),
                 test::kBitCycles);
    EXPECT_TRUE(recording.of(Signal::PA1).empty());
}

TEST_P(SignalFrame, OnPa1FromThePasteAtTheTerminalsBaud) {
    Recording recording;
    Chip chip(image, observed(recording));
    ASSERT_TRUE(chip.call("setup"));
    // Noted before the paste, because the terminal's frame starts at this cycle and receive moves
    // the clock on.
    const double sent = static_cast<double>(chip.now());
    chip.paste(std::string(1, static_cast<char>(GetParam().byte)));
    ASSERT_EQ(chip.call("receive"), GetParam().byte);
    expect_frame(recording.of(Signal::PA1), sent, kTerminalBit);
    EXPECT_TRUE(recording.of(Signal::PA0).empty());
}

// Bit 0 is the start bit and bit 9 the stop bit, with data sent low bit first. For 0xF0 the four
// low zeros join the start bit, so the line is low for five bit times and rises at bit 5.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SignalFrame,
    testing::Values(FrameCase{"U_every_bit_an_edge",
                              'U',
                              {{0, false},
                               {1, true},
                               {2, false},
                               {3, true},
                               {4, false},
                               {5, true},
                               {6, false},
                               {7, true},
                               {8, false},
                               {9, true}}},
                    FrameCase{"x00_start_and_data_one_stretch", 0x00, {{0, false}, {9, true}}},
                    FrameCase{"xFF_start_bit_alone", 0xFF, {{0, false}, {1, true}}},
                    FrameCase{"xF0_low_nibble_first", 0xF0, {{0, false}, {5, true}}}),
    test_cases::ParamName());

TEST(Signals, FrameSentWithoutTheTxRouteLeavesPa0Idle) {
    Recording recording;
    Chip chip(test::load_fixture(SIM_USART0_ROUTINES_ELF), observed(recording));
    const std::vector<uint32_t> rx_route_only = {1, 0x14, 5};
    ASSERT_TRUE(chip.call("setup_port", rx_route_only));
    const std::vector<uint32_t> byte = {'A'};
    ASSERT_TRUE(chip.call("send_now", byte));
    ASSERT_TRUE(chip.call("wait_tx_complete"));
    // The USART still completes the frame, but without a route it is counted as dropped and never
    // reaches the pin.
    EXPECT_EQ(chip.counters().tx_dropped, 1u);
    EXPECT_TRUE(recording.of(Signal::PA0).empty());
}

TEST(Signals, RxdatavRisesWhenTheFrameIsTakenAndFallsAtTheRxdataRead) {
    Recording recording;
    Chip chip(test::load_fixture(SIM_USART0_ROUTINES_ELF), observed(recording));
    ASSERT_TRUE(chip.call("setup"));
    chip.paste("r");
    ASSERT_EQ(chip.call("receive"), 'r');
    // The expected times come from two records other than the observer: the arrival from the line
    // events and the read from the access trace.
    const auto arrived = std::find_if(chip.line_events().begin(), chip.line_events().end(),
                                      [](const LineEvent& e) { return e.kind == e.RxArrived; });
    const auto read = std::find_if(chip.trace().begin(), chip.trace().end(), [](const Access& a) {
        return !a.write && a.address == kUsart0Base + 0x1C;
    });
    // Both searches must have succeeded before their iterators are dereferenced below.
    ASSERT_NE(arrived, chip.line_events().end());
    ASSERT_NE(read, chip.trace().end());
    const std::vector<Change> rxdatav = recording.of(Signal::RXDATAV);
    ASSERT_EQ(rxdatav.size(), 2u);
    EXPECT_EQ(rxdatav[0].cycle, static_cast<double>(arrived->cycle));
    EXPECT_TRUE(rxdatav[0].level);
    EXPECT_EQ(rxdatav[1].cycle, static_cast<double>(read->cycle));
    EXPECT_FALSE(rxdatav[1].level);
}

// A USART at 115 200 takes a 9 600 frame for several frames of its own, and so waits for the next
// key before the terminal has finished sending the last: the terminal still sends one at a time.
TEST(Signals, KeysTypedAtASlowerBaudFollowOneAnotherOnPa1) {
    Recording recording;
    Config config = observed(recording);
    config.terminal_baud = 9600;
    Chip chip(test::load_fixture(SIM_USART0_ROUTINES_ELF), config);
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    chip.type("255\r16\r");
    ASSERT_EQ(chip.run(), Stop::WaitingForInput);
    // Shows that the baud mismatch really took place; with matching rates the test would prove
    // little.
    EXPECT_GT(chip.counters().rx_framing_errors, 0u);
    // Decoded at the terminal's own bit time of about 1979 cycles. Overlapping frames would not
    // give the text back.
    EXPECT_EQ(recording.bytes_on(Signal::PA1, 19e6 / 9600), "255\r16\r");
}

TEST(Signals, EchoIsToldInTimeOrderWhileTheChipLives) {
    Recording recording;
    // Held by pointer so that the test can destroy the chip while the recorder lives on.
    auto chip =
        std::make_unique<Chip>(test::load_fixture(SIM_USART0_ROUTINES_ELF), observed(recording));
    ASSERT_EQ(chip->run(), Stop::WaitingForInput);
    // The length is given because the text contains a zero byte, at which the string would
    // otherwise end.
    const std::string text("echo \0\xFF\x7F\r\n", 10);
    chip->paste(text);
    ASSERT_EQ(chip->run(), Stop::WaitingForInput);
    ASSERT_EQ(chip->received(), text);
    // All of it before the chip goes: written as the session runs, not kept to its end.
    EXPECT_EQ(recording.bytes_on(Signal::PA1, kTerminalBit), text);
    EXPECT_EQ(recording.bytes_on(Signal::PA0, test::kBitCycles), text);
    // Changes in the same cycle are allowed; only a step back in time fails.
    EXPECT_TRUE(std::is_sorted(recording.changes.begin(), recording.changes.end(),
                               [](const Change& a, const Change& b) { return a.cycle < b.cycle; }));
    EXPECT_FALSE(recording.end);
    // Has to be read before the chip is destroyed.
    const double end = static_cast<double>(chip->now());
    chip.reset();
    EXPECT_EQ(recording.end, end);
    EXPECT_LE(recording.changes.back().cycle, end);
}

TEST(Signals, PowerOnResetEndsTheFrameUnderWayAndTimeGoesOn) {
    Recording recording;
    Chip chip(test::load_fixture(SIM_USART0_ROUTINES_ELF), observed(recording));
    ASSERT_TRUE(chip.call("setup"));
    const std::vector<uint32_t> zero = {0x00};
    ASSERT_TRUE(chip.call("send_now", zero));  // the core returns while the frame shifts out
    // Taken before the reset, after which the chip counts its cycles from the beginning again.
    const double reset_at = static_cast<double>(chip.now());
    chip.reset();
    ASSERT_TRUE(chip.call("setup"));
    ASSERT_TRUE(chip.call("send_now", zero));
    ASSERT_TRUE(chip.call("wait_tx_complete"));
    const std::vector<Change> pa0 = recording.of(Signal::PA0);
    // Start and forced idle of the broken frame, then start and stop bit of the complete one.
    ASSERT_EQ(pa0.size(), 4u);
    EXPECT_FALSE(pa0[0].level);
    EXPECT_EQ(pa0[1].cycle, reset_at);  // back to idle at the reset, mid-frame
    EXPECT_TRUE(pa0[1].level);
    // The trace counts from the reset while the observer's time runs on, so the two are added.
    EXPECT_DOUBLE_EQ(pa0[2].cycle, reset_at + static_cast<double>(txdata_write_cycle(chip)));
    // A zero byte keeps the line low through the start bit and eight data bits, nine bit times in
    // all.
    EXPECT_DOUBLE_EQ(pa0[3].cycle, pa0[2].cycle + 9 * test::kBitCycles);
}

}  // namespace
}  // namespace efr32sim
