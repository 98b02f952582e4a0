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
    if (observer_ == nullptr) {
        return;
    }
    const Track& track = tracks_[static_cast<size_t>(pin)];
    for (int k = 0; k < 10; ++k) {
        const bool high = k == 9 || (k > 0 && ((byte >> (k - 1)) & 1) != 0);
        if (high != track.last()) {
            push(pin, start + k * bit_cycles, high);
        }
    }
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

// Everything up to settled_, all signals merged in time order.
void SignalRecorder::tell_settled() {
    for (;;) {
        // The track with the earliest edge (the lowest index among equal times), and the earliest
        // edge of the others: up to it, that track's edges are told without looking again.
        size_t first = kSignalCount;
        double first_at = kNever;
        size_t other = kSignalCount;
        double other_at = kNever;
        for (size_t i = 0; i < kSignalCount; ++i) {
            const double at = tracks_[i].pending.first_time();  // infinity: none held
            if (at < first_at) {
                other = first;
                other_at = first_at;
                first = i;
                first_at = at;
            } else if (at < other_at) {
                other = i;
                other_at = at;
            }
        }
        if (!(first_at <= settled_)) {
            next_edge_ = first_at;
            return;
        }
        Track& track = tracks_[first];
        const auto before_other = [&](double at) {
            return at < other_at || (at == other_at && first < other);
        };
        do {
            const Edge edge = track.pending.front();
            track.pending.pop_front();
            track.told = edge.level;
            observer_->changed(static_cast<Signal>(first), base_ + edge.time, edge.level);
        } while (!track.pending.empty() && track.pending.front().time <= settled_ &&
                 before_other(track.pending.front().time));
        // As a rule nothing more is due: the earliest edge is then this track's next or the
        // others' first, and no second look is needed.
        const double next = track.pending.first_time();
        if (next > settled_ && other_at > settled_) {
            next_edge_ = std::min(next, other_at);
            return;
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
