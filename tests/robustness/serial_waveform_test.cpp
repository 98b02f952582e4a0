// The receiver model on bytes worked out by hand, so the wrong-baud tests rest on a checked model.
#include <gtest/gtest.h>

#include "serial_waveform.hpp"

namespace {

constexpr double kMarginBits = 0.05;
constexpr double kUsartBaud = 115501.5;  // 19 MHz / (16 x (1 + 2376 / 256))

TEST(SampledWaveform, At57600EachTerminalBitIsSampledTwice) {
    // '2' is 0x32: the receiver sees start, start, b0, b0, b1, b1, b2, b2, b3 and b3 as the stop
    // bit, then a second frame from the falling edge before b6.
    const auto sampling = radix_robustness::sample_byte('2', 57600, kUsartBaud, kMarginBits);
    ASSERT_TRUE(sampling.exact);
    ASSERT_EQ(sampling.frames.size(), 2u);
    EXPECT_EQ(sampling.frames[0].byte, 0x18);
    EXPECT_TRUE(sampling.frames[0].framing_error);
    EXPECT_EQ(sampling.frames[1].byte, 0xF8);
    EXPECT_FALSE(sampling.frames[1].framing_error);
}

TEST(SampledWaveform, At9600EveryFallingEdgeGivesANulWithAFramingError) {
    const auto sampling = radix_robustness::sample_byte('2', 9600, kUsartBaud, kMarginBits);
    ASSERT_TRUE(sampling.exact);
    ASSERT_EQ(sampling.frames.size(), 3u);
    for (const auto& frame : sampling.frames) {
        EXPECT_EQ(frame.byte, 0);
        EXPECT_TRUE(frame.framing_error);
    }
}

TEST(SampledWaveform, AtTheSameBaudGivesTheByte) {
    for (int byte = 0; byte < 256; ++byte) {
        const auto sampling =
            radix_robustness::sample_byte(uint8_t(byte), kUsartBaud, kUsartBaud, kMarginBits);
        ASSERT_TRUE(sampling.exact);
        ASSERT_EQ(sampling.frames.size(), 1u) << byte;
        EXPECT_EQ(sampling.frames[0].byte, byte);
        EXPECT_FALSE(sampling.frames[0].framing_error);
    }
}

TEST(SampledWaveform, FivePercentSlowPutsTheStopSampleOnAnEdge) {
    const auto sampling = radix_robustness::sample_byte('5', 109440, kUsartBaud, kMarginBits);
    ASSERT_TRUE(sampling.exact);
    ASSERT_EQ(sampling.frames.size(), 1u);
    EXPECT_EQ(sampling.frames[0].byte, '5');
    EXPECT_TRUE(sampling.frames[0].stop_bit_marginal);
}

}  // namespace
