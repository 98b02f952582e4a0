// How a session ends, whichever loop ran it; the command line turns it into an exit status.
#pragma once

namespace efr32sim::session {

enum class Outcome {
    InputSpent,   // the input ended and the firmware waits for more
    Quit,         // the user pressed the quit key
    Held,         // see Chip::held_report()
    Lockup,       // a fault with no usable handler
    BudgetSpent,  // the instruction budget is used up
    Stalled,      // the core polls a flag that nothing will change
    Signalled,    // a terminating signal arrived (see pending_signal())
    OutputLost,   // the firmware's output could not be written (see TerminalLink::output_error())
    VcdLost,      // the signals could not be written to the VCD file (see VcdWriter::ok())
    Unexpected,   // a Stop that a run from reset cannot give (breakpoint, return)
};

}  // namespace efr32sim::session
