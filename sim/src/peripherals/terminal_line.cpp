#include "peripherals/terminal_line.hpp"

#include <algorithm>

#include "efr32sim/chip.hpp"

namespace efr32sim {
namespace {

// Level of bit k of a frame: 0 start, 1-8 data LSB first, 9 stop.
int frame_bit(uint8_t byte, int k) {
    if (k == 0) {
        return 0;
    }
    if (k == 9) {
        return 1;
    }
    return (byte >> (k - 1)) & 1;
}

}  // namespace

void TerminalLine::set_baud(uint32_t baud) {
    bit_time_ = static_cast<double>(kHfclkHz) / std::max<uint32_t>(baud, 1);
}

void TerminalLine::send(uint8_t byte, double earliest) {
    frames_.push_back(Frame{std::max(earliest, free_at_), bit_time_, byte});
    free_at_ = frames_.back().end();
}

int TerminalLine::level(double time) const {
    for (const Frame& frame : frames_) {
        if (frame.start > time) {
            break;
        }
        if (time < frame.end()) {
            const int k = std::min(9, static_cast<int>((time - frame.start) / frame.bit_time));
            return frame_bit(frame.byte, k);
        }
    }
    return 1;
}

std::optional<double> TerminalLine::next_falling_edge(double from) const {
    for (const Frame& frame : frames_) {
        if (frame.end() <= from) {
            continue;
        }
        for (int k = 0; k <= 8; ++k) {
            const double edge = frame.start + k * frame.bit_time;
            if (edge < from) {
                continue;
            }
            if (k == 0 || (frame_bit(frame.byte, k) == 0 && frame_bit(frame.byte, k - 1) == 1)) {
                return edge;
            }
        }
    }
    return std::nullopt;
}

size_t TerminalLine::frames_after(double time) const {
    // Frames end in order: count from the newest back.
    size_t count = 0;
    for (auto frame = frames_.rbegin(); frame != frames_.rend() && frame->end() > time; ++frame) {
        ++count;
    }
    return count;
}

void TerminalLine::forget_until(double time) {
    while (!frames_.empty() && frames_.front().end() <= time) {
        frames_.pop_front();
    }
}

}  // namespace efr32sim
