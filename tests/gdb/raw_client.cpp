/*
 * Speaks the remote protocol over one loopback TCP socket, with a time limit on its waits. Bytes
 * received while looking for a packet gather in pending_, from which whole packets are cut and
 * acked one at a time. A descriptor of -1 means not connected, and the waiting methods then report
 * failure instead of touching the socket.
 */
#include "raw_client.hpp"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wire.hpp"

namespace gdb_test {

RawClient::RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A failed connect is not thrown: it leaves fd_ at -1, which connected() reports.
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close();
    }
}

RawClient::~RawClient() {
    close();
}

void RawClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void RawClient::send(std::string_view bytes) {
    if (fd_ >= 0) {
        // MSG_NOSIGNAL keeps a connection the server has closed from killing the test with
        // SIGPIPE.
        [[maybe_unused]] ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
}

std::optional<std::string> RawClient::ask(std::string_view payload) {
    send(efr32sim::gdb::wire::packet(payload));
    return next_packet(std::chrono::seconds(10));
}

std::optional<std::string> RawClient::next_packet(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Starting at $ skips acks and anything else before the packet.
        size_t start = pending_.find('$');
        size_t hash = start == std::string::npos ? start : pending_.find('#', start);
        // Both checksum digits must be there too. With +$OK#9a, start is 1 and hash is 4, so 7
        // bytes are needed; the payload is OK and all 7 are erased, leaving any later packet for
        // the next call.
        if (hash != std::string::npos && hash + 2 < pending_.size()) {
            std::string payload = pending_.substr(start + 1, hash - start - 1);
            send("+");
            pending_.erase(0, hash + 3);
            return payload;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd_, POLLIN, 0};
        if (fd_ < 0 || left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, size_t(got));
    }
}

bool RawClient::closed_by_server(std::chrono::milliseconds limit) {
    pollfd readable{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&readable, 1, int(limit.count())) <= 0) {
        return false;
    }
    // The server may have closed before our ack of its last reply reached it; the ack then
    // comes back as a reset instead of an orderly end of stream.
    char byte;
    // A byte of data counts as not closed; ended_within is the one that reads past data.
    ssize_t got = recv(fd_, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

}  // namespace gdb_test

namespace gdb_test {

namespace {

// Never negative, since poll would take a negative timeout as no limit at all.
int left_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

bool RawClient::send_within(std::string_view bytes, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!bytes.empty()) {
        pollfd writable{fd_, POLLOUT, 0};
        if (fd_ < 0 || poll(&writable, 1, left_ms(deadline)) <= 0) {
            return false;
        }
        // MSG_DONTWAIT makes a full socket buffer return at once, so that waiting happens only in
        // poll, under the deadline.
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // A send may take only part of the bytes; the rest goes round again, and after EAGAIN or
        // EINTR nothing is removed.
        bytes.remove_prefix(sent > 0 ? size_t(sent) : 0);
    }
    return true;
}

bool RawClient::ended_within(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pollfd readable{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&readable, 1, left_ms(deadline)) <= 0) {
            return false;
        }
        // What arrives is dropped, not added to pending_, so next_packet will not see it.
        char buffer[65536];
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            return true;
        }
    }
}

}  // namespace gdb_test
