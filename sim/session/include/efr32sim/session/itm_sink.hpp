// Where the bytes the firmware writes to the ITM's stimulus port 0 go: a file, or stderr among
// efr32sim's own lines, as a SWO viewer shows them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace efr32sim::session {

class ItmSink {
  public:
    // fd stays the caller's; beside_lines: fd is the reporter's own stream (stderr).
    ItmSink(int fd, std::string name, bool beside_lines)
        : fd_(fd), name_(std::move(name)), beside_lines_(beside_lines) {}

    // Nothing more is written once a write has failed.
    void write(std::string_view bytes);
    bool beside_lines() const { return beside_lines_; }
    // Why a write failed, as one line; empty while none has.
    const std::string& error() const { return error_; }

  private:
    int fd_;
    std::string name_;
    bool beside_lines_;
    std::string error_;
};

}  // namespace efr32sim::session
