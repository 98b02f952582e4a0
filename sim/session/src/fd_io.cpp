#include "efr32sim/session/fd_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "efr32sim/session/signals.hpp"

namespace efr32sim::session {

FdEvent wait_fd(int fd, bool want_writable, int timeout_ms) {
    pollfd fds[2] = {};
    fds[0].fd = fd;
    fds[0].events = static_cast<short>(POLLIN | (want_writable ? POLLOUT : 0));
    fds[1].fd = signal_wake_fd();
    fds[1].events = POLLIN;
    for (;;) {
        if (pending_signal() != 0) {
            return FdEvent::Signalled;
        }
        int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready == 0 ? FdEvent::TimedOut : FdEvent::Readable;
        }
        if (fds[1].revents != 0 || pending_signal() != 0) {
            return FdEvent::Signalled;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            return FdEvent::Readable;
        }
        return FdEvent::Writable;
    }
}

std::string read_now(int fd, size_t max_bytes, bool& ended) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < max_bytes) {
        pollfd ready = {fd, POLLIN, 0};
        int count = poll(&ready, 1, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        if (ready.revents & POLLNVAL) {
            ended = true;
            break;
        }
        ssize_t got = read(fd, buffer, std::min(sizeof buffer, max_bytes - bytes.size()));
        if (got > 0) {
            bytes.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            break;
        }
        ended = true;
        break;
    }
    return bytes;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace efr32sim::session
