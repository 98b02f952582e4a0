// The wire from the terminal to USART0 RX as a waveform: frames of start bit, eight data bits LSB
// first and a stop bit at the terminal's own baud; the line idles high between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace efr32sim {

class TerminalLine {
  public:
    struct Frame {
        double start = 0;
        double bit_time = 0;
        uint8_t byte = 0;
        double end() const { return start + 10 * bit_time; }
    };

    explicit TerminalLine(uint32_t baud) { set_baud(baud); }
    void set_baud(uint32_t baud);

    // Sends a frame as soon as the line is free at or after `earliest`.
    void send(uint8_t byte, double earliest);
    // The end of the last frame sent: the terminal sends one frame at a time, even after the
    // receiver has taken the ones before.
    double free_at() const { return free_at_; }
    bool busy_after(double time) const { return !frames_.empty() && frames_.back().end() > time; }
    // Frames that end after `time`.
    size_t frames_after(double time) const;

    int level(double time) const;
    std::optional<double> next_falling_edge(double from) const;

    const std::deque<Frame>& frames() const { return frames_; }
    void pop_front() { frames_.pop_front(); }
    // Forgets frames that ended at or before `time`.
    void forget_until(double time);

  private:
    double bit_time_ = 0;
    double free_at_ = 0;
    std::deque<Frame> frames_;
};

}  // namespace efr32sim
