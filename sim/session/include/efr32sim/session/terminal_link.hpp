// What sits at the far end of USART0: the user's terminal, a pseudo-terminal, or a script.
// A run loop feeds the chip from read_available() and hands the chip's output to write().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace efr32sim::session {

class TerminalLink {
  public:
    virtual ~TerminalLink() = default;

    // Waits up to timeout_ms (-1: no limit) for input. True when read_available() may return bytes
    // or the input has ended; false on time-out or when a terminating signal arrived.
    virtual bool wait_input(int timeout_ms) = 0;
    // The bytes typed so far and not yet read, at most max_bytes, without blocking (empty if
    // none); the rest stays with the peer until asked for.
    virtual std::string read_available(size_t max_bytes) = 0;
    // Bytes from the firmware, shown as they come.
    virtual void write(std::string_view bytes) = 0;
    // Why the firmware's output could not be written (the reader has gone, the disk is full), once
    // it could not; empty while all is well. Nothing more is written after that.
    virtual const std::string& output_error() const {
        static const std::string none;
        return none;
    }
    // No more input will ever come.
    virtual bool at_end() const = 0;
    // The user asked to leave at once (the quit key).
    virtual bool quit_requested() const { return false; }
    // Readable when input arrives, for loops that poll other sources too (e.g. a debugger socket).
    virtual int input_fd() const = 0;
    // Shows POLLERR (or POLLHUP) once the output's reader has gone, for a loop that may wait long
    // with nothing to write (-1: nothing to watch); output_gone() is then what it calls.
    virtual int output_fd() const { return -1; }
    virtual void output_gone() {}
};

}  // namespace efr32sim::session
