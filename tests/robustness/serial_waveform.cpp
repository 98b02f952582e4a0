#include "serial_waveform.hpp"

#include <cmath>
#include <optional>

namespace radix_robustness {

namespace {
constexpr int kFrameBits = 10;  // start, 8 data, stop

// The terminal's line level in its own bit n of the frame (n < 0 or n >= 10: idle, high).
bool level_in_bit(uint8_t byte, long n) {
    if (n == 0) {
        return false;
    }
    if (n >= 1 && n <= 8) {
        return (byte >> (n - 1)) & 1;
    }
    return true;
}

// Distance from t to the nearest bit boundary of the terminal's frame, in terminal bit times.
double distance_to_edge(double t_terminal_bits) {
    if (t_terminal_bits < 0 || t_terminal_bits > kFrameBits) {
        return std::min(std::fabs(t_terminal_bits), std::fabs(t_terminal_bits - kFrameBits));
    }
    const double fraction = t_terminal_bits - std::floor(t_terminal_bits);
    return std::min(fraction, 1.0 - fraction);
}
}  // namespace

Sampling sample_byte(uint8_t byte, double terminal_baud, double receiver_baud, double margin_bits) {
    // Time is counted in the terminal's bit times from the start bit's falling edge.
    const double receiver_bit = terminal_baud / receiver_baud;
    const double margin = margin_bits * receiver_bit;
    auto level_at = [&](double t) { return level_in_bit(byte, long(std::floor(t))); };
    auto certain = [&](double t) { return distance_to_edge(t) >= margin; };

    Sampling sampling;
    std::optional<long> edge_bit = 0;  // the first frame starts at the start bit's edge
    while (edge_bit) {
        const double edge = double(*edge_bit);
        SampledFrame frame;
        for (int k = 1; k <= 8; ++k) {
            const double t = edge + (k + 0.5) * receiver_bit;
            sampling.exact = sampling.exact && certain(t);
            frame.byte |= uint8_t(level_at(t) ? 1u << (k - 1) : 0u);
        }
        const double stop_sample = edge + (kFrameBits - 0.5) * receiver_bit;
        frame.framing_error = !level_at(stop_sample);
        frame.stop_bit_marginal = !certain(stop_sample);
        sampling.exact = sampling.exact && certain(edge + 0.5 * receiver_bit) &&
                         !level_at(edge + 0.5 * receiver_bit);
        sampling.frames.push_back(frame);
        // The next falling edge strictly after the stop-bit sample: a boundary n where bit n-1 is
        // high and bit n is low.
        edge_bit.reset();
        for (long n = long(std::ceil(stop_sample)); n < kFrameBits; ++n) {
            if (n > 0 && level_in_bit(byte, n - 1) && !level_in_bit(byte, n)) {
                sampling.exact = sampling.exact && double(n) - stop_sample >= margin;
                edge_bit = n;
                break;
            }
        }
    }
    return sampling;
}

}  // namespace radix_robustness
