// The user's own terminal in raw mode, and the restoring of its settings on every way out.
#pragma once

#include <string>

namespace efr32sim::session {

// Saves fd's terminal settings and switches it to raw mode: no echo, no line editing, no signal
// keys, CR not turned into LF, output unchanged. Registers restore_terminal() with atexit.
bool enter_raw_mode(int fd, std::string& error);

// Puts the saved settings back for good. Async-signal-safe; does nothing when raw mode was never
// entered.
void restore_terminal() noexcept;

// While efr32sim is stopped (SIGTSTP), the terminal has its saved settings; on SIGCONT raw mode
// comes back, unless restore_terminal() has ended it. Both async-signal-safe.
void suspend_raw_mode() noexcept;
void resume_raw_mode() noexcept;

}  // namespace efr32sim::session
