// The chip's end of a SignalObserver. The USART model learns of a frame when it goes on its way
// (its edges then lie ahead) and of its flags as they change; the recorder holds each change
// until the model says no earlier one can follow, then tells the observer, all signals merged in
// time order. What it holds is what is on the line, so a long session stays in bounded memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "efr32sim/signals.hpp"

namespace efr32sim {

class SignalRecorder {
  public:
    void attach(SignalObserver* observer) { observer_ = observer; }
    bool on() const { return observer_ != nullptr; }

    // Times are the chip's virtual cycles since its last power-on reset.
    // One 8N1 frame on a pin from start: start bit, eight data bits LSB first, stop bit.
    void frame(Signal pin, double start, double bit_cycles, uint8_t byte);
    void level(Signal signal, double at, bool level) {
        if (observer_ != nullptr && level != tracks_[static_cast<size_t>(signal)].last()) {
            push(signal, at, level);  // most calls change nothing, and come at every access
        }
    }
    // Nothing earlier than time will be announced any more: tell everything up to it.
    // Inline, as the model settles at every register access, and most have nothing to tell.
    void settle(double time) {
        settled_ = std::max(settled_, time);
        if (settled_ >= next_edge_) {
            tell_settled();
        }
    }
    // The model forgot what it had under way (a reset, CMD CLEARTX): what was announced for after
    // at is withdrawn, and the signal is at its reset level from at.
    void cut(Signal signal, double at);
    void cut_all(double at);
    // Power-on reset at the chip's time at: every signal cut there, everything told, and the
    // chip's time restarts from 0 while the observer's goes on.
    void restart(double at);
    // The chip is gone at time at: what lies after at is never told.
    void end(double at);

  private:
    static constexpr double kNever = std::numeric_limits<double>::infinity();
    struct Edge {
        double time;
        bool level;
    };
    // A queue that is drained to empty again and again (each frame is told before the next is
    // announced, as a rule): one vector, read from head, emptied once it is all read.
    class Edges {
      public:
        bool empty() const { return head_ == edges_.size(); }
        const Edge& front() const { return edges_[head_]; }
        const Edge& back() const { return edges_.back(); }
        // The front's time, or infinity when empty: what the merge compares, at hand.
        double first_time() const { return first_time_; }
        void push_back(const Edge& edge) {
            if (empty()) {
                first_time_ = edge.time;
            }
            edges_.push_back(edge);
        }
        void pop_back() {
            edges_.pop_back();
            if (empty()) {
                first_time_ = kNever;
            }
        }
        void pop_front() {
            if (++head_ == edges_.size()) {
                edges_.clear();
                head_ = 0;
                first_time_ = kNever;
                return;
            }
            if (head_ >= kCompactAt && head_ * 2 >= edges_.size()) {
                edges_.erase(edges_.begin(), edges_.begin() + static_cast<std::ptrdiff_t>(head_));
                head_ = 0;
            }
            first_time_ = edges_[head_].time;
        }

      private:
        static constexpr size_t kCompactAt = 1024;  // edges read before a queue never drained moves
        std::vector<Edge> edges_;
        size_t head_ = 0;
        double first_time_ = kNever;
    };
    struct Track {
        Edges pending;
        bool told = true;  // the level last told
        bool last() const { return pending.empty() ? told : pending.back().level; }
    };
    void tell_settled();
    void push(Signal signal, double at, bool level);

    SignalObserver* observer_ = nullptr;
    std::array<Track, kSignalCount> tracks_ = [] {
        std::array<Track, kSignalCount> tracks;
        for (size_t i = 0; i < kSignalCount; ++i) {
            tracks[i].told = kSignalResetLevels[i];
        }
        return tracks;
    }();
    double settled_ = 0;  // the chip's time up to which everything is told
    // No edge held is earlier: settle has nothing to tell before it.
    double next_edge_ = kNever;
    double base_ = 0;  // the observer's time at the chip's last power-on reset
};

}  // namespace efr32sim
