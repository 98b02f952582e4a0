// What the chip records for its observers: trace, line events, terminal output, counters,
// diagnostics and the levels of the serial signals. Shared by the peripheral models and the core.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "efr32sim/chip.hpp"
#include "observe/signal_recorder.hpp"

namespace efr32sim {

struct Journal {
    bool trace = false;
    std::vector<Access> accesses;
    std::vector<LineEvent> line_events;
    std::vector<SleepEvent> sleeps;
    std::string received;
    std::vector<uint64_t> received_cycles;  // when the frame of each byte of received ended
    size_t taken = 0;
    bool itm_on = false;               // the ITM's stimulus port 0 is recorded (Config::itm)
    std::string itm;                   // the bytes written to it, not yet taken
    std::vector<uint64_t> itm_cycles;  // when each was written
    Counters counters;
    std::vector<std::string> diagnostics;
    std::vector<uint64_t> diagnostic_cycles;  // when each of diagnostics was said
    std::set<std::string> diagnosed_keys;
    bool strict_raised = false;  // a diagnostic that --strict stops on, since the core looked
    std::function<std::string()> where;  // symbol of the instruction now executing
    // Symbol of the instruction that was executing at a past virtual time (a model catching up
    // lazily finds what happened at that time, after the core went on).
    std::function<std::string(uint64_t)> where_at;
    SignalRecorder signals;  // kept across resets, as its observer is

    // During Chip::debugger_write(): whether it met what would have been a diagnostic.
    bool debugger_writing = false;
    bool debugger_met_diagnostic = false;

    void clear() {
        accesses.clear();
        line_events.clear();
        sleeps.clear();
        received.clear();
        received_cycles.clear();
        taken = 0;
        itm.clear();
        itm_cycles.clear();
        counters = {};
        diagnostics.clear();
        diagnostic_cycles.clear();
        diagnosed_keys.clear();
        strict_raised = false;
    }

    void line_event(uint64_t cycle, LineEvent::Kind kind, uint8_t byte, bool framing_error) {
        if (trace) {
            // A lost frame names the instruction that ran when it was lost, as its diagnostic does.
            line_events.push_back(LineEvent{cycle, kind, byte, framing_error,
                                            kind == LineEvent::RxLost ? location_at(cycle) : ""});
        }
    }

    void deliver(uint8_t byte, uint64_t cycle) {
        received.push_back(static_cast<char>(byte));
        received_cycles.push_back(cycle);
    }

    // Counts every occurrence, by kind; writes one line for the first occurrence of each key.
    void diagnose(Diagnostic kind, const std::string& key, uint64_t cycle,
                  const std::string& line) {
        if (debugger_writing) {
            debugger_met_diagnostic = true;
            return;
        }
        ++counters.diagnostics;
        ++counters.diagnostics_of[static_cast<size_t>(kind)];
        strict_raised = strict_raised || stops_strict(kind);
        if (diagnosed_keys.insert(key).second) {
            diagnostics.push_back(line);
            diagnostic_cycles.push_back(cycle);
        }
    }

    std::string location() const { return where ? where() : std::string("?"); }
    std::string location_at(uint64_t cycle) const {
        return where_at ? where_at(cycle) : location();
    }
};

}  // namespace efr32sim
