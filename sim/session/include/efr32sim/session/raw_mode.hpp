// The user's own terminal in raw mode, and the restoring of its settings on every way out.
#pragma once

#include <string>

namespace efr32sim::session {

// Saves fd's terminal settings and switches it to raw mode: no echo, no line editing, no signal
// keys, CR not turned into LF, output unchanged. Registers restore_terminal() with atexit.
bool enter_raw_mode(int fd, std::string& error);

// Puts the saved settings back. Async-signal-safe; does nothing when raw mode was never entered.
void restore_terminal() noexcept;

}  // namespace efr32sim::session
