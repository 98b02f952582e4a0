// The signals that end efr32sim (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and those that crash it: each
// restores the terminal first; SIGTSTP restores it while efr32sim is stopped, SIGCONT puts raw
// mode back. A terminating signal also stops the chip's run and wakes any wait on input,
// so the session ends through the ordinary path, with its last words; a second one waits for them,
// and a third ends the process at once.
#pragma once

#include "efr32sim/chip.hpp"

namespace efr32sim::session {

void install_signal_handlers();

// The chip whose run a terminating signal interrupts (nullptr: none).
void set_interrupt_target(Chip* chip);

// Readable once a terminating signal has arrived; for poll() next to the input.
int signal_wake_fd();

// The terminating signal that arrived, or 0.
int pending_signal();

// Ends the process by the signal, with its default action, as if the handler never ran.
[[noreturn]] void die_by_signal(int signal_number);

}  // namespace efr32sim::session
