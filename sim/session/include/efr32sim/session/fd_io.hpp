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

// Writes all bytes to a blocking fd; false if the reader has gone.
bool write_all(int fd, std::string_view bytes);

}  // namespace efr32sim::session
