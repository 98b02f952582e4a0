// efr32sim --gdb: the chip runs with its terminal attached as usual, and a gdb client on
// 127.0.0.1:PORT may attach at any time (one at a time), stop it, inspect and change it, and let it
// go on. Attaching stops the core; a client that detaches or vanishes leaves it running, and the
// server waits for the next one. The session ends when gdb kills the target, at the terminal's
// quit key, at a terminating signal, or when the instruction budget is spent.
#pragma once

#include <cstdint>
#include <optional>

#include "efr32sim/chip.hpp"
#include "efr32sim/session/itm_sink.hpp"
#include "efr32sim/session/outcome.hpp"
#include "efr32sim/session/reporter.hpp"
#include "efr32sim/session/terminal_feed.hpp"
#include "efr32sim/session/terminal_link.hpp"
#include "efr32sim/session/vcd_writer.hpp"

namespace efr32sim::gdb {

struct ServerSettings {
    uint16_t port = 0;  // 0: any free port (the one taken is announced)
    bool wait = false;  // hold the core at the reset vector until the first client attaches
    bool trace = false;
    uint64_t chunk = 250'000;  // instructions between looks at the socket and the terminal
    session::Pacing pacing = session::Pacing::Typed;  // how the terminal's bytes go onto the line
    uint64_t budget = UINT64_MAX;  // instructions since reset; then the session ends
    int budget_status = 0;         // the exit status a client is told when the budget ends it
    const session::VcdWriter* vcd = nullptr;  // the session ends once a write to it fails
    session::ItmSink* itm = nullptr;          // --itm: likewise (as OutputLost)
};

// Runs the session; nullopt if the port could not be opened (said through reporter). Ends with
// Outcome::Quit (killed by gdb, or the quit key), Outcome::BudgetSpent (a client waiting for the
// core hears that it exited), Outcome::Signalled, Outcome::OutputLost (a write to the terminal
// failed, or its reader went away) or Outcome::VcdLost.
std::optional<session::Outcome> serve(Chip& chip, session::TerminalLink& link,
                                      session::Reporter& reporter, const ServerSettings& settings);

}  // namespace efr32sim::gdb
