#include "efr32sim/session/terminal_feed.hpp"

#include <algorithm>
#include <string>

namespace efr32sim::session {

bool TerminalFeed::take() {
    const size_t queued = chip_.input_queued();
    if (queued >= kReadAhead) {
        return false;
    }
    const std::string bytes = link_.read_available(kReadAhead - queued);
    if (bytes.empty()) {
        return false;
    }
    if (pacing_ == Pacing::Typed) {
        chip_.type(bytes);
    } else {
        chip_.paste(bytes);
    }
    return true;
}

uint64_t TerminalFeed::chunk(uint64_t wanted) const {
    if (pacing_ == Pacing::LineRate && chip_.input_queued() > 0) {
        return std::min(wanted, kLineRateChunk);
    }
    return wanted;
}

uint32_t frames_lost(const Counters& counters) {
    return counters.rx_overruns + counters.rx_dropped;
}

}  // namespace efr32sim::session
