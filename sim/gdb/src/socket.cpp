#include "efr32sim/gdb/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace efr32sim::gdb {

Socket::~Socket() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<Socket> listen_on_loopback(uint16_t port, std::string& error) {
    Socket listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) {
        error = std::string("gdb server: socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    int on = 1;
    setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.fd(), SOMAXCONN) != 0) {
        error = "gdb server: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                std::strerror(errno);
        return std::nullopt;
    }
    return listener;
}

uint16_t bound_port(const Socket& listener) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

Socket accept_connection(const Socket& listener) {
    Socket connection(accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.valid()) {
        int on = 1;
        setsockopt(connection.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return connection;
}

std::optional<std::string> receive_now(const Socket& connection, size_t max_bytes) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < max_bytes) {
        size_t wanted = std::min(sizeof buffer, max_bytes - bytes.size());
        ssize_t got = recv(connection.fd(), buffer, wanted, MSG_DONTWAIT);
        if (got > 0) {
            bytes.append(buffer, size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // Closed by the peer, or broken; what came before the end still counts.
        if (!bytes.empty()) {
            break;
        }
        return std::nullopt;
    }
    return bytes;
}

std::optional<size_t> send_now(const Socket& connection, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = send(connection.fd(), bytes.data() + done, bytes.size() - done,
                            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            done += size_t(sent);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return done;
}

}  // namespace efr32sim::gdb
