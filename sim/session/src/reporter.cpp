#include "efr32sim/session/reporter.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "efr32sim/session/fd_io.hpp"

namespace efr32sim::session {
namespace {

std::string format(const char* pattern, auto... values) {
    char buffer[256];
    int length = std::snprintf(buffer, sizeof buffer, pattern, values...);
    return std::string(buffer, static_cast<size_t>(std::clamp(length, 0, int{sizeof buffer} - 1)));
}

std::string describe_byte(uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) {
        return format("0x%02X '%c'", byte, byte);
    }
    return format("0x%02X", byte);
}

std::string describe_access(const Access& access) {
    const std::string name = register_name(access.address);
    const std::string where = describe_register(access.address);
    return format("cycle %" PRIu64 ": %s %s 0x%08" PRIX32 " (%u byte%s)", access.cycle,
                  (name.empty() ? where : name + " (" + where + ")").c_str(),
                  access.write ? "<-" : "->", access.value, unsigned{access.size},
                  access.size == 1 ? "" : "s");
}

std::string describe_line_event(const LineEvent& event) {
    const char* what = event.kind == LineEvent::RxArrived ? "terminal -> USART0 RX"
                       : event.kind == LineEvent::RxLost  ? "terminal -> USART0 RX lost"
                                                          : "USART0 TX -> terminal";
    return format("cycle %" PRIu64 ": line %s %s%s", event.cycle, what,
                  describe_byte(event.byte).c_str(), event.framing_error ? " framing error" : "");
}

std::string describe_sleep(const SleepEvent& event) {
    return format("cycle %" PRIu64 ": core sleeps in EM%u", event.cycle,
                  unsigned{event.energy_mode});
}

}  // namespace

std::string describe_register(uint32_t address) {
    if (const std::optional<DeviceRegister> device = device_register_of(address)) {
        return format("%.*s+0x%03" PRIX32, static_cast<int>(device->device.size()),
                      device->device.data(), device->offset);
    }
    return format("0x%08" PRIX32, address);
}

void Reporter::output_shown(std::string_view bytes) {
    if (!bytes.empty()) {
        mid_line_ = bytes.back() != '\n';
    }
}

void Reporter::line(std::string_view text) {
    std::string out;
    if (shares_output_ && mid_line_) {
        out = line_end_;
        mid_line_ = false;
    }
    out.append("efr32sim: ");
    out.append(text);
    out.append(line_end_);
    write_all(fd_, out);
}

void Reporter::flush(Chip& chip, bool trace) {
    const std::vector<std::string>& diagnostics = chip.diagnostics();
    const std::vector<uint64_t>& said_at = chip.diagnostic_cycles();
    diagnostics_shown_ = std::min(diagnostics_shown_, diagnostics.size());
    // Register accesses, line events, sleeps and diagnostics, merged in the order of their virtual
    // time; at one cycle the access or line event that gave rise to a diagnostic comes first.
    static const std::vector<Access> no_accesses;
    static const std::vector<LineEvent> no_events;
    const std::vector<Access>& accesses = trace ? chip.trace() : no_accesses;
    const std::vector<LineEvent>& events = trace ? chip.line_events() : no_events;
    static const std::vector<SleepEvent> no_sleeps;
    const std::vector<SleepEvent>& sleeps = trace ? chip.sleep_events() : no_sleeps;
    size_t a = 0;
    size_t e = 0;
    size_t s = 0;
    for (;;) {
        const uint64_t access_at = a < accesses.size() ? accesses[a].cycle : UINT64_MAX;
        const uint64_t event_at = e < events.size() ? events[e].cycle : UINT64_MAX;
        const uint64_t sleep_at = s < sleeps.size() ? sleeps[s].cycle : UINT64_MAX;
        const bool diagnostic_left = diagnostics_shown_ < diagnostics.size();
        const uint64_t diagnostic_at = diagnostic_left ? said_at[diagnostics_shown_] : UINT64_MAX;
        if (s < sleeps.size() && sleep_at < access_at && sleep_at < event_at &&
            sleep_at <= diagnostic_at) {
            line(describe_sleep(sleeps[s++]));
        } else if (a < accesses.size() && access_at <= event_at && access_at <= diagnostic_at) {
            line(describe_access(accesses[a++]));
        } else if (e < events.size() && event_at <= diagnostic_at) {
            line(describe_line_event(events[e++]));
        } else if (diagnostic_left) {
            show_diagnostic(diagnostics[diagnostics_shown_++]);
        } else {
            break;
        }
    }
    if (trace) {
        chip.clear_trace();
    }
}

void Reporter::show_diagnostic(const std::string& text) {
    // The chip begins its RX overrun line with the name of the kind.
    if (!overrun_advice_.empty() && text.starts_with(to_string(Diagnostic::RxOverrun))) {
        line(text + "; " + overrun_advice_);
    } else {
        line(text);
    }
}

void Reporter::stats(const Chip& chip) {
    Counters counters = chip.counters();
    uint32_t initial_sp = chip.read_word(kFlashBase).value_or(0);
    uint32_t depth =
        initial_sp >= counters.stack_low_water ? initial_sp - counters.stack_low_water : 0;
    double seconds = static_cast<double>(counters.cycles) / static_cast<double>(kHfclkHz);
    line(format("instructions       %" PRIu64, counters.instructions));
    line(format("virtual cycles     %" PRIu64 " (%.6f s at 19 MHz)", counters.cycles, seconds));
    line(format("skipped cycles     %" PRIu64, counters.skipped_cycles));
    line(format("stack low-water    0x%08" PRIX32 " (%" PRIu32
                " bytes below the initial SP 0x%08" PRIX32 ")",
                counters.stack_low_water, depth, initial_sp));
    line(format("RX overruns        %" PRIu32, counters.rx_overruns));
    line(format("TX overflows       %" PRIu32, counters.tx_overflows));
    line(format("framing errors     %" PRIu32, counters.rx_framing_errors));
    line(format("RX frames dropped  %" PRIu32, counters.rx_dropped));
    line(format("TX frames dropped  %" PRIu32, counters.tx_dropped));
    line(format("sleeps EM1/EM2/EM3 %" PRIu32 " / %" PRIu32 " / %" PRIu32, counters.sleeps_in[0],
                counters.sleeps_in[1], counters.sleeps_in[2]));
    line(format("diagnostics        %" PRIu32, counters.diagnostics));
    for (size_t kind = 0; kind < kDiagnosticKinds; ++kind) {
        line(format("  %-20s %" PRIu32, to_string(static_cast<Diagnostic>(kind)),
                    counters.diagnostics_of[kind]));
    }
}

}  // namespace efr32sim::session
