#include "trace_analysis.hpp"

#include <algorithm>

namespace bench {
namespace {

bool is_transmit(const efr32sim::Access& a) {
    return a.write && a.address == kUsart0Txdata;
}

bool is_line_end(uint8_t byte) {
    return byte == '\r' || byte == '\n';
}

// The first access at or after cycle.
std::vector<efr32sim::Access>::const_iterator first_from(const std::vector<efr32sim::Access>& trace,
                                                         uint64_t cycle) {
    return std::lower_bound(trace.begin(), trace.end(), cycle,
                            [](const efr32sim::Access& a, uint64_t at) { return a.cycle < at; });
}

}  // namespace

std::vector<uint64_t> echo_latencies(const std::vector<efr32sim::Access>& trace,
                                     const std::vector<efr32sim::LineEvent>& events) {
    std::vector<uint64_t> latencies;
    for (const efr32sim::LineEvent& e : events) {
        if (e.kind != efr32sim::LineEvent::RxArrived || is_line_end(e.byte)) {
            continue;
        }
        auto echo = std::find_if(first_from(trace, e.cycle), trace.end(), [&](const auto& a) {
            return is_transmit(a) && (a.value & 0xFF) == e.byte;
        });
        if (echo != trace.end()) {
            latencies.push_back(echo->cycle - e.cycle);
        }
    }
    return latencies;
}

std::optional<ResultLatency> result_latency(const std::vector<efr32sim::Access>& trace,
                                            const std::vector<efr32sim::LineEvent>& events) {
    auto cr = std::find_if(events.rbegin(), events.rend(), [](const efr32sim::LineEvent& e) {
        return e.kind == efr32sim::LineEvent::RxArrived && e.byte == '\r';
    });
    if (cr == events.rend()) {
        return std::nullopt;
    }
    int writes = 0;
    // The last IF read since the last TXDATA write: its cycle, and whether it saw TXBL clear.
    bool polling = false;
    bool txbl_clear = false;
    uint64_t polled_at = 0;
    ResultLatency result;
    for (auto a = first_from(trace, cr->cycle); a != trace.end(); ++a) {
        if (!a->write && a->address == kUsart0If) {
            if (polling && txbl_clear) {
                result.txbl_wait += a->cycle - polled_at;
            }
            polling = true;
            txbl_clear = (a->value & kUsart0IfTxbl) == 0;
            polled_at = a->cycle;
        }
        if (!is_transmit(*a)) {
            continue;
        }
        ++writes;
        if (writes == 3) {
            result.cycles = a->cycle - cr->cycle;
            result.first_digit = static_cast<uint8_t>(a->value);
            return result;
        }
        polling = false;
    }
    return std::nullopt;
}

std::optional<efr32sim::Access> first_transmit(const std::vector<efr32sim::Access>& trace) {
    auto a = std::find_if(trace.begin(), trace.end(), is_transmit);
    if (a == trace.end()) {
        return std::nullopt;
    }
    return *a;
}

}  // namespace bench
