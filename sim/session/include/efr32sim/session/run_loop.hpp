// The session from reset: run the chip in chunks, pass the firmware's bytes to the terminal and
// the terminal's bytes to the chip, print diagnostics as they appear, and end on a Stop that
// leaves nothing more to do.
#pragma once

#include <cstdint>

#include "efr32sim/chip.hpp"
#include "efr32sim/session/itm_sink.hpp"
#include "efr32sim/session/outcome.hpp"
#include "efr32sim/session/reporter.hpp"
#include "efr32sim/session/terminal_feed.hpp"
#include "efr32sim/session/terminal_link.hpp"
#include "efr32sim/session/vcd_writer.hpp"

namespace efr32sim::session {

struct RunSettings {
    uint64_t budget = UINT64_MAX;  // instructions since reset
    uint64_t chunk = 1'000'000;    // instructions between looks at the terminal
    bool trace = false;
    Pacing pacing = Pacing::Typed;   // how the terminal's bytes go onto the line
    const VcdWriter* vcd = nullptr;  // the session ends once a write to it fails
    ItmSink* itm = nullptr;          // --itm: likewise
};

class RunLoop {
  public:
    RunLoop(Chip& chip, TerminalLink& link, Reporter& reporter, RunSettings settings)
        : chip_(chip),
          link_(link),
          reporter_(reporter),
          settings_(settings),
          feed_(chip, link, settings.pacing) {}

    // Runs until the session ends; the chip's output and diagnostics are all passed on by then.
    Outcome run();
    // The Stop that ended the session.
    Stop last_stop() const { return last_stop_; }

  private:
    // Hands what the terminal has to the chip, waiting up to timeout_ms for it; false if the user
    // quit or a signal arrived.
    bool feed(int timeout_ms);

    Chip& chip_;
    TerminalLink& link_;
    Reporter& reporter_;
    RunSettings settings_;
    TerminalFeed feed_;
    bool feeding_ = false;  // from the firmware's first wait for input on
    Stop last_stop_ = Stop::Interrupted;
};

// The firmware's new bytes to the link (and to itm, those it wrote to the ITM), with the
// diagnostics and the trace among them in virtual-time order: a byte of the USART's leaves when its
// frame ends, one of the ITM's when it is written. The bytes passed on are dropped from the chip's
// record, so its memory stays flat.
void pass_output(Chip& chip, TerminalLink& link, Reporter& reporter, bool trace,
                 ItmSink* itm = nullptr);

// One line on why the session ended, for the outcomes that need saying (empty otherwise); strict:
// the chip ran with Config::strict, so a diagnostic may have been the stop.
std::string describe_outcome(Outcome outcome, const Chip& chip, Stop last_stop, bool strict);

}  // namespace efr32sim::session
