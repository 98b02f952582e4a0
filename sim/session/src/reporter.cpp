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
    return format("cycle %" PRIu64 ": line %s %s%s%s", event.cycle, what,
                  describe_byte(event.byte).c_str(), event.framing_error ? " framing error" : "",
                  event.core_at.empty() ? "" : (" (core at " + event.core_at + ")").c_str());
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
        if (shares_output_) {
            stream_mid_line_ = mid_line_;
        }
    }
}

void Reporter::bytes_shown(std::string_view bytes) {
    if (!bytes.empty()) {
        stream_mid_line_ = bytes.back() != '\n';
        if (shares_output_) {
            mid_line_ = stream_mid_line_;
        }
    }
}

void Reporter::line(std::string_view text) {
    std::string out;
    if (stream_mid_line_) {
        out = line_end_;
    }
    stream_mid_line_ = false;
    if (shares_output_) {
        mid_line_ = false;
    }
    out.append("efr32sim: ");
    out.append(text);
    out.append(line_end_);
    write_all(fd_, out);
}

// The next line to say: register accesses, line events, sleeps and diagnostics in the order of
// their virtual time; at one cycle the access or line event that gave rise to a diagnostic comes
// first.
Reporter::NextLine Reporter::next_line(const Chip& chip, bool trace) const {
    NextLine next;
    const auto consider = [&next](Source source, uint64_t cycle) {
        if (cycle < next.cycle) {
            next = {source, cycle};
        }
    };
    if (trace) {
        if (accesses_shown_ < chip.trace().size()) {
            consider(Source::Access, chip.trace()[accesses_shown_].cycle);
        }
        if (events_shown_ < chip.line_events().size()) {
            consider(Source::LineEvent, chip.line_events()[events_shown_].cycle);
        }
        if (sleeps_shown_ < chip.sleep_events().size()) {
            consider(Source::Sleep, chip.sleep_events()[sleeps_shown_].cycle);
        }
    }
    if (diagnostics_shown_ < chip.diagnostics().size()) {
        consider(Source::Diagnostic, chip.diagnostic_cycles()[diagnostics_shown_]);
    }
    return next;
}

uint64_t Reporter::next_line_cycle(const Chip& chip, bool trace) {
    diagnostics_shown_ = std::min(diagnostics_shown_, chip.diagnostics().size());
    return next_line(chip, trace).cycle;
}

void Reporter::flush_until(Chip& chip, bool trace, uint64_t cycle) {
    diagnostics_shown_ = std::min(diagnostics_shown_, chip.diagnostics().size());
    for (NextLine next = next_line(chip, trace); next.source != Source::None && next.cycle <= cycle;
         next = next_line(chip, trace)) {
        switch (next.source) {
            case Source::Access:
                line(describe_access(chip.trace()[accesses_shown_++]));
                break;
            case Source::LineEvent:
                line(describe_line_event(chip.line_events()[events_shown_++]));
                break;
            case Source::Sleep:
                line(describe_sleep(chip.sleep_events()[sleeps_shown_++]));
                break;
            case Source::Diagnostic:
                show_diagnostic(chip.diagnostics()[diagnostics_shown_++]);
                break;
            case Source::None:
                break;
        }
    }
}

void Reporter::flush(Chip& chip, bool trace) {
    flush_until(chip, trace, UINT64_MAX);
    if (trace) {
        chip.clear_trace();
    }
    accesses_shown_ = 0;
    events_shown_ = 0;
    sleeps_shown_ = 0;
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
