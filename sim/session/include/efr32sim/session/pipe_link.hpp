// A script at the far end of the line: bytes from a pipe or file, the firmware's bytes to stdout.
#pragma once

#include "efr32sim/session/terminal_link.hpp"

namespace efr32sim::session {

class PipeLink : public TerminalLink {
  public:
    PipeLink(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}

    bool wait_input(int timeout_ms) override;
    std::string read_available(size_t max_bytes) override;
    void write(std::string_view bytes) override;
    const std::string& output_error() const override { return output_error_; }
    bool at_end() const override { return ended_; }
    int input_fd() const override { return input_fd_; }
    int output_fd() const override { return output_fd_; }
    void output_gone() override;  // output_error() as a write to the gone reader would say

  private:
    int input_fd_;
    int output_fd_;
    bool ended_ = false;
    std::string output_error_;
};

}  // namespace efr32sim::session
