// One client's conversation: bytes from the socket in, bytes for the socket out. Acks packets
// (until the client turns acks off), resends on a NAK, answers each command and collects the
// requests to resume, kill or detach for the run loop.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "efr32sim/gdb/commands.hpp"
#include "efr32sim/gdb/packet_framer.hpp"
#include "efr32sim/gdb/target.hpp"

namespace efr32sim::gdb {

class Stub {
  public:
    explicit Stub(Target& target) : commands_(target), framer_(kMaxPacketPayload) {}

    // Bytes from the client; returns the bytes to send back.
    std::string receive(std::string_view bytes);
    // Ends a resume: the stop reply to send, also what '?' answers from now on.
    std::string report_stop(const StopEvent& stop);
    // Ends a resume with the target gone: it exited with this status.
    std::string report_exit(int status);
    // What '?' answers, without telling the client (e.g. the state found at attach).
    void set_stop(const StopEvent& stop) { commands_.set_stop(stop); }

    std::optional<Request> take_request();
    // True once after the client sent the interrupt byte.
    bool take_interrupt();

  private:
    std::string send(std::string payload);

    Commands commands_;
    PacketFramer framer_;
    std::vector<Received> events_;
    std::deque<Request> requests_;
    std::string last_sent_;
    bool acks_ = true;
    bool interrupted_ = false;
};

}  // namespace efr32sim::gdb
