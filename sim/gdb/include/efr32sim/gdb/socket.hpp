// TCP on the loopback interface only: the listening socket and the one client's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace efr32sim::gdb {

class Socket {
  public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Listens on 127.0.0.1:port (0: any free port); nullopt with a one-line reason in error.
std::optional<Socket> listen_on_loopback(uint16_t port, std::string& error);
// The port a listening socket is bound to.
uint16_t bound_port(const Socket& listener);
// The next waiting connection, non-blocking, or an invalid socket if none waits.
Socket accept_connection(const Socket& listener);
// Up to max_bytes of what the peer has sent, without blocking; nullopt once it has closed or the
// connection broke.
std::optional<std::string> receive_now(const Socket& connection, size_t max_bytes);
// Sends what the connection takes now, without blocking: how many bytes, or nullopt if the peer
// has gone.
std::optional<size_t> send_now(const Socket& connection, std::string_view bytes);

}  // namespace efr32sim::gdb
