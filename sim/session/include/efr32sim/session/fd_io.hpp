// Plain descriptor input and output for the terminal links, with the signal wake-up in every wait.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace efr32sim::session {

enum class FdEvent { Readable, Writable, Signalled, TimedOut };

// Waits up to timeout_ms (-1: no limit) until fd is readable (or at its end or broken), writable
// when want_writable, or a terminating signal arrives.
FdEvent wait_fd(int fd, bool want_writable, int timeout_ms);

// Reads what fd holds now, up to max_bytes, without blocking; ended is set at end of file or on
// a read error.
std::string read_now(int fd, size_t max_bytes, bool& ended);

// Writes all bytes to fd, waiting while it is full. False on a write error (errno says which), or
// with errno EINTR once a terminating signal has arrived and fd would block: a reader that never
// reads cannot hold efr32sim past a signal.
bool write_all(int fd, std::string_view bytes);

// write_all for the firmware's output: empty if it all went out or a signal cut it short (the
// session ends by the signal), else one line on why it could not.
std::string output_failure(int fd, std::string_view bytes);

}  // namespace efr32sim::session
