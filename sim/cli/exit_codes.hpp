// The exit statuses of efr32sim, one for each way a session can end.
#pragma once

#include <cstdint>

#include "efr32sim/session/outcome.hpp"

namespace efr32sim::cli {

enum ExitCode : int {
    kExitOk = 0,            // input spent while the firmware waits for more, or the quit key
    kExitFailure = 1,       // efr32sim itself could not go on (terminal or pseudo-terminal error)
    kExitUsage = 2,         // bad command line
    kExitBadImage = 3,      // the image file cannot run on the chip
    kExitHeld = 4,          // the core branches to itself, usually in a fault handler
    kExitLockup = 5,        // a fault with no usable handler
    kExitBudgetSpent = 6,   // the instruction budget is used up
    kExitStalled = 7,       // the core polls a flag that nothing will change
    kExitFramesLost = 8,    // --strict: a run that would end well lost frames from the terminal
    kExitOutputFailed = 9,  // stdout is closed or a write to it failed: the output was lost
    kExitVcdFailed = 10,    // a write to the --vcd file failed: the run stopped there
    kExitCoverageFailed = 11,  // --coverage cannot write its tracefile (path, debug information)
};

// The exit status for an outcome (Signalled has none: the process ends by its signal); strict
// turns a good ending that lost frames into kExitFramesLost.
int exit_code_for(session::Outcome outcome, uint32_t frames_lost, bool strict);

}  // namespace efr32sim::cli
