#include "observe/signal_recorder.hpp"

#include <algorithm>

namespace efr32sim {

const char* to_string(Signal signal) {
    switch (signal) {
        case Signal::PA0:
            return "PA0";
        case Signal::PA1:
            return "PA1";
        case Signal::TXBL:
            return "TXBL";
        case Signal::RXDATAV:
            return "RXDATAV";
    }
    return "?";
}

void SignalRecorder::frame(Signal pin, double start, double bit_cycles, uint8_t byte) {
    for (int k = 0; k < 10; ++k) {
        const bool high = k == 9 || (k > 0 && ((byte >> (k - 1)) & 1) != 0);
        push(pin, start + k * bit_cycles, high);
    }
}

void SignalRecorder::level(Signal signal, double at, bool level) {
    push(signal, at, level);
}

void SignalRecorder::push(Signal signal, double at, bool level) {
    Track& track = tracks_[static_cast<size_t>(signal)];
    if (observer_ == nullptr || level == track.last()) {
        return;
    }
    // Never before what is told already; a model that resets its own clock of events (a system
    // reset) may announce a frame from a time that has passed.
    at = std::max(at, settled_);
    if (!track.pending.empty() && track.pending.back().time >= at) {
        track.pending.pop_back();  // a pulse of no width is no change
        return;
    }
    track.pending.push_back(Edge{at, level});
    next_edge_ = std::min(next_edge_, at);
}

void SignalRecorder::settle(double time) {
    settled_ = std::max(settled_, time);
    if (settled_ < next_edge_) {
        return;
    }
    for (;;) {
        Track* first = nullptr;
        size_t index = 0;
        for (size_t i = 0; i < kSignalCount; ++i) {
            Track& track = tracks_[i];
            if (!track.pending.empty() && track.pending.front().time <= settled_ &&
                (first == nullptr || track.pending.front().time < first->pending.front().time)) {
                first = &track;
                index = i;
            }
        }
        if (first == nullptr) {
            break;
        }
        const Edge edge = first->pending.front();
        first->pending.pop_front();
        first->told = edge.level;
        observer_->changed(static_cast<Signal>(index), base_ + edge.time, edge.level);
    }
    next_edge_ = std::numeric_limits<double>::infinity();
    for (const Track& track : tracks_) {
        if (!track.pending.empty()) {
            next_edge_ = std::min(next_edge_, track.pending.front().time);
        }
    }
}

void SignalRecorder::cut(Signal signal, double at) {
    Track& track = tracks_[static_cast<size_t>(signal)];
    while (!track.pending.empty() && track.pending.back().time > at) {
        track.pending.pop_back();
    }
    push(signal, at, kSignalResetLevels[static_cast<size_t>(signal)]);
}

void SignalRecorder::cut_all(double at) {
    for (size_t i = 0; i < kSignalCount; ++i) {
        cut(static_cast<Signal>(i), at);
    }
}

void SignalRecorder::restart(double at) {
    if (observer_ == nullptr) {
        return;
    }
    cut_all(at);
    settle(at);
    base_ += at;
    settled_ = 0;
}

void SignalRecorder::end(double at) {
    if (observer_ == nullptr) {
        return;
    }
    for (Track& track : tracks_) {
        while (!track.pending.empty() && track.pending.back().time > at) {
            track.pending.pop_back();
        }
    }
    settle(at);
    observer_->ended(base_ + at);
}

}  // namespace efr32sim
