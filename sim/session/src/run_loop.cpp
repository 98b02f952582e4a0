#include "efr32sim/session/run_loop.hpp"

#include <algorithm>
#include <string_view>

#include "efr32sim/session/signals.hpp"

namespace efr32sim::session {

namespace {

// One stream of timed bytes, passed on in runs of those that left before a given time.
struct Stream {
    TimedBytes timed;
    size_t next = 0;

    bool left() const { return next < timed.bytes.size(); }
    uint64_t next_cycle() const { return left() ? timed.cycles[next] : UINT64_MAX; }
    // The bytes from next on that left before cycle.
    std::string_view take_before(uint64_t cycle) {
        const size_t from = next;
        while (next < timed.bytes.size() && timed.cycles[next] < cycle) {
            ++next;
        }
        return timed.bytes.substr(from, next - from);
    }
};

// The bytes with each LF as line_end: on a terminal in raw mode a line end needs its CR, as
// efr32sim's own lines have it.
std::string with_line_ends(std::string_view bytes, std::string_view line_end) {
    std::string out;
    for (const char byte : bytes) {
        if (byte == '\n') {
            out.append(line_end);
        } else {
            out.push_back(byte);
        }
    }
    return out;
}

}  // namespace

void pass_output(Chip& chip, TerminalLink& link, Reporter& reporter, bool trace, ItmSink* itm) {
    chip.catch_up();
    Stream firmware{chip.untaken()};
    Stream stimulus{itm != nullptr ? chip.itm_written() : TimedBytes{}};
    // Both in virtual-time order with efr32sim's lines: a line says what happened at its cycle,
    // and the bytes of that cycle follow it (the USART's before the ITM's).
    while (firmware.left() || stimulus.left()) {
        const bool usart = firmware.next_cycle() <= stimulus.next_cycle();
        Stream& stream = usart ? firmware : stimulus;
        reporter.flush_until(chip, trace, stream.next_cycle());
        const uint64_t other = usart ? (stimulus.left() ? stimulus.next_cycle() + 1 : UINT64_MAX)
                                     : firmware.next_cycle();
        const std::string_view run =
            stream.take_before(std::min(reporter.next_line_cycle(chip, trace), other));
        if (usart) {
            link.write(run);
            reporter.output_shown(run);
        } else if (itm->beside_lines()) {
            itm->write(with_line_ends(run, reporter.line_end()));
            reporter.bytes_shown(run);
        } else {
            itm->write(run);
        }
    }
    chip.drop_untaken();
    if (itm != nullptr) {
        chip.drop_itm_written();
    }
    reporter.flush(chip, trace);
}

bool RunLoop::feed(int timeout_ms) {
    // With the chip's queue full the rest waits with the peer: no wait, no read.
    if (feed_.wants_input() && link_.wait_input(timeout_ms)) {
        feed_.take();
    }
    return !link_.quit_requested() && pending_signal() == 0;
}

Outcome RunLoop::run() {
    for (;;) {
        if (pending_signal() != 0) {
            return Outcome::Signalled;
        }
        if (link_.quit_requested()) {
            return Outcome::Quit;
        }
        uint64_t done = chip_.counters().instructions;
        if (done >= settings_.budget) {
            return Outcome::BudgetSpent;
        }
        last_stop_ = chip_.run(feed_.chunk(std::min(settings_.chunk, settings_.budget - done)));
        pass_output(chip_, link_, reporter_, settings_.trace, settings_.itm);
        if (pending_signal() != 0) {
            return Outcome::Signalled;
        }
        if (!link_.output_error().empty() ||
            (settings_.itm != nullptr && !settings_.itm->error().empty())) {
            return Outcome::OutputLost;
        }
        if (settings_.vcd != nullptr && !settings_.vcd->ok()) {
            return Outcome::VcdLost;
        }
        switch (last_stop_) {
            case Stop::BudgetSpent:
                if (chip_.counters().instructions == done) {
                    return Outcome::BudgetSpent;  // a bound too small for even one instruction
                }
                [[fallthrough]];
            case Stop::Interrupted:
                // Keys typed while the firmware is busy go on the line as they come.
                if (feeding_) {
                    feed(0);
                }
                break;
            case Stop::WaitingForInput:
                feeding_ = true;
                while (!chip_.input_pending()) {
                    if (link_.at_end() && !link_.quit_requested()) {
                        return Outcome::InputSpent;
                    }
                    if (!feed(-1)) {
                        break;
                    }
                }
                break;
            case Stop::Held:
                return Outcome::Held;
            case Stop::Lockup:
                return Outcome::Lockup;
            case Stop::Stalled:
                return Outcome::Stalled;
            case Stop::Returned:
            case Stop::Breakpoint:
            case Stop::Watchpoint:
                return Outcome::Unexpected;
        }
    }
}

namespace {

uint32_t strict_diagnostics(const Counters& counters) {
    uint32_t count = 0;
    for (size_t kind = 0; kind < kDiagnosticKinds; ++kind) {
        if (stops_strict(static_cast<Diagnostic>(kind))) {
            count += counters.diagnostics_of[kind];
        }
    }
    return count;
}

}  // namespace

std::string describe_outcome(Outcome outcome, const Chip& chip, Stop last_stop, bool strict) {
    const Image& image = chip.image();
    std::string at = image.describe(chip.reg(kPc));
    switch (outcome) {
        case Outcome::Held:
        case Outcome::Lockup:
            if (std::optional<HeldReport> report = chip.held_report()) {
                return report->to_string();
            }
            return outcome == Outcome::Held ? "core held at " + at : "core locked up at " + at;
        case Outcome::BudgetSpent:
            return "instruction budget spent at " + at;
        case Outcome::Stalled:
            if (strict && strict_diagnostics(chip.counters()) > 0) {
                return "stopped at " + at + " by --strict, after the diagnostic above";
            }
            return "stalled at " + at + ": the core polls a flag that nothing will change";
        case Outcome::Unexpected:
            return std::string("run stopped unexpectedly (") + to_string(last_stop) + ") at " + at;
        case Outcome::InputSpent:
        case Outcome::Quit:
        case Outcome::Signalled:
        case Outcome::OutputLost:  // the link's own line says why
        case Outcome::VcdLost:
            break;
    }
    return {};
}

}  // namespace efr32sim::session
