// The remote protocol's commands: one packet's payload in, the reply (and maybe a request to
// resume, kill or detach) out. Knows nothing of framing or sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "efr32sim/gdb/target.hpp"

namespace efr32sim::gdb {

inline constexpr size_t kMaxPacketPayload = 0x1000;  // the PacketSize we announce
inline constexpr uint32_t kMaxMemoryBytes = 0x800;   // one m/M/X transfer: fits a packet as hex
inline constexpr uint32_t kMaxWatchLength = 0x1000;

struct Request {
    enum Kind { Continue, Step, Kill, Detach };
    Kind kind = Continue;
    std::optional<uint32_t> address;  // Continue/Step: resume here instead of at pc
};

struct Outcome {
    std::string reply;
    bool send_reply = true;  // false for k: the client expects nothing
    bool start_no_ack = false;
    std::optional<Request> request;
};

// The reply that reports a stop ("T05thread:1;", "T05watch:20000ffc;thread:1;").
std::string stop_reply(const StopEvent& stop);

class Commands {
  public:
    explicit Commands(Target& target) : target_(target) {}

    Outcome handle(std::string_view packet);
    // What '?' answers from now on.
    void set_stop(const StopEvent& stop) { last_stop_ = stop; }

  private:
    std::string query(std::string_view packet);
    std::string read_registers();
    std::string write_registers(std::string_view hex);
    std::string read_register(std::string_view args);
    std::string write_register(std::string_view args);
    std::string read_memory(std::string_view args);
    std::string write_memory_hex(std::string_view args);
    std::string write_memory_binary(std::string_view args);
    std::string debug_point(bool insert, std::string_view args);
    std::string monitor(std::string_view hex_command);
    std::string flash(std::string_view args);
    Outcome resume(Request::Kind kind, std::string_view address_text);
    Outcome resume_with_signal(Request::Kind kind, std::string_view args);
    Outcome resume_vcont(std::string_view actions);

    Target& target_;
    StopEvent last_stop_;
};

}  // namespace efr32sim::gdb
