// The user's own terminal: stdin in raw mode, so every key goes to the firmware as typed (Enter
// as CR, Ctrl-C as 0x03) except the quit key; the firmware's bytes to stdout.
#pragma once

#include <memory>
#include <string>

#include "efr32sim/session/terminal_link.hpp"

namespace efr32sim::session {

inline constexpr char kQuitKey = 0x1D;  // Ctrl-]

class TtyLink : public TerminalLink {
  public:
    // Puts input_fd in raw mode; nullptr with a reason in error if that fails.
    static std::unique_ptr<TtyLink> open(int input_fd, int output_fd, std::string& error);
    // Restores the terminal and ends the last line the firmware left open.
    ~TtyLink() override;

    bool wait_input(int timeout_ms) override;
    std::string read_available(size_t max_bytes) override;
    void write(std::string_view bytes) override;
    const std::string& output_error() const override { return output_error_; }
    bool at_end() const override { return ended_ || quit_; }
    bool quit_requested() const override { return quit_; }
    int input_fd() const override { return input_fd_; }
    // Something else ended the terminal's last line (efr32sim's own lines on stderr, the same
    // terminal): none to end at the close.
    void note_line_start() { last_written_ = '\n'; }
    // Or left it open (the ITM's bytes on stderr, the same terminal): one to end at the close.
    void note_line_open() { last_written_ = ' '; }

  private:
    TtyLink(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}

    int input_fd_;
    int output_fd_;
    bool ended_ = false;
    bool quit_ = false;
    char last_written_ = '\n';
    std::string output_error_;
};

}  // namespace efr32sim::session
