// What an asynchronous receiver takes from a terminal whose baud is not its own: the terminal's
// waveform for one byte (start bit, 8 data bits LSB first, stop bit, then an idle line), sampled
// as a 16x-oversampling USART does, at the middle of each of its own bit times from the falling
// edge that starts a frame, hunting for the next falling edge after each stop-bit sample.
#pragma once

#include <cstdint>
#include <vector>

namespace radix_robustness {

struct SampledFrame {
    uint8_t byte = 0;
    bool framing_error = false;  // the stop-bit sample found the line low
    // The stop-bit sample lies so close to an edge of the waveform that a receiver's rounding of
    // time may fall on either side; the data bits and the edges found are never that close.
    bool stop_bit_marginal = false;
};

struct Sampling {
    std::vector<SampledFrame> frames;
    // False when a data bit sample or a frame's falling edge lies within the margin of an edge of
    // the waveform: then no exact prediction is possible.
    bool exact = true;
};

// One byte sent alone on an idle line. margin_bits: how close to an edge, in the receiver's bit
// times, a sample may lie and still count as certain.
Sampling sample_byte(uint8_t byte, double terminal_baud, double receiver_baud, double margin_bits);

}  // namespace radix_robustness
