// A bare remote-protocol client for tests that need byte-level control (the interrupt byte, a
// second connection, a client that just goes away).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace gdb_test {

class RawClient {
  public:
    explicit RawClient(int port);  // connects to 127.0.0.1:port
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(std::string_view bytes);
    // Sends one packet and returns the payload of the reply (acks skipped); nullopt if none came.
    std::optional<std::string> ask(std::string_view payload);
    // The payload of the next packet from the server; nullopt if none came within the limit.
    std::optional<std::string> next_packet(std::chrono::milliseconds limit);
    // True if the server closes the connection within the limit.
    bool closed_by_server(std::chrono::milliseconds limit);
    // Sends all bytes, waiting while the server does not take them; false if the connection broke
    // or the limit passed first.
    bool send_within(std::string_view bytes, std::chrono::milliseconds limit);
    // True if the connection ends within the limit; what the server sent before is thrown away.
    bool ended_within(std::chrono::milliseconds limit);
    void close();

  private:
    int fd_ = -1;
    std::string pending_;
};

}  // namespace gdb_test
