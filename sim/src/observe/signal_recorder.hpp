// The chip's end of a SignalObserver. The USART model learns of a frame when it goes on its way
// (its edges then lie ahead) and of its flags as they change; the recorder holds each change
// until the model says no earlier one can follow, then tells the observer, all signals merged in
// time order. What it holds is what is on the line, so a long session stays in bounded memory.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "efr32sim/signals.hpp"

namespace efr32sim {

class SignalRecorder {
  public:
    void attach(SignalObserver* observer) { observer_ = observer; }
    bool on() const { return observer_ != nullptr; }

    // Times are the chip's virtual cycles since its last power-on reset.
    // One 8N1 frame on a pin from start: start bit, eight data bits LSB first, stop bit.
    void frame(Signal pin, double start, double bit_cycles, uint8_t byte);
    void level(Signal signal, double at, bool level);
    // Nothing earlier than time will be announced any more: tell everything up to it.
    void settle(double time);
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
    struct Edge {
        double time;
        bool level;
    };
    struct Track {
        std::deque<Edge> pending;
        bool told = true;  // the level last told
        bool last() const { return pending.empty() ? told : pending.back().level; }
    };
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
    double base_ = 0;     // the observer's time at the chip's last power-on reset
};

}  // namespace efr32sim
