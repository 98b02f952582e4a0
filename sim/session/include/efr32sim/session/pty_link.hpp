// A pseudo-terminal standing in for the board's serial port: a terminal program opens its slave
// side (picocom -b 115200 /dev/pts/N) and may close and reopen it at will.
#pragma once

#include <memory>
#include <string>

#include "efr32sim/session/terminal_link.hpp"

namespace efr32sim::session {

class PtyLink : public TerminalLink {
  public:
    // Creates the pseudo-terminal in raw mode; nullptr with a reason in error if that fails.
    static std::unique_ptr<PtyLink> create(std::string& error);
    ~PtyLink() override;

    const std::string& slave_path() const { return slave_path_; }
    // Blocks until a program opens the slave side (the master stops seeing a hang-up once
    // efr32sim's own slave descriptor is closed), then holds it open again; false if a signal
    // came first.
    bool wait_for_peer();

    bool wait_input(int timeout_ms) override;
    std::string read_available(size_t max_bytes) override;
    void write(std::string_view bytes) override;
    bool at_end() const override { return false; }
    int input_fd() const override { return master_fd_; }

  private:
    PtyLink(int master_fd, int slave_fd, std::string slave_path);
    void flush_pending();

    int master_fd_;
    // Held open by efr32sim itself, so the master never sees a hang-up while no peer is attached.
    int slave_fd_;
    std::string slave_path_;
    // Output the pseudo-terminal could not take yet (no peer reading); the oldest is dropped
    // beyond a limit, as bytes sent to a line with no one listening are lost.
    std::string pending_;
};

}  // namespace efr32sim::session
