#include "efr32sim/session/fd_io.hpp"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

namespace {

// True once fd may take a write (or has an error a write will report); false if a terminating
// signal came first.
bool wait_writable(int fd) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {signal_wake_fd(), POLLIN, 0}};
    for (;;) {
        int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) {
            if (pending_signal() != 0) {
                return false;
            }
            continue;
        }
        if (ready < 0 || fds[0].revents != 0) {
            return true;
        }
        if (fds[1].revents != 0 || pending_signal() != 0) {
            return false;
        }
    }
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!wait_writable(fd)) {
            errno = EINTR;
            return false;
        }
        // At most PIPE_BUF after POLLOUT: a pipe takes it without blocking, so a signal cannot
        // arrive between the wait and a write that then blocks.
        ssize_t written = write(fd, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                if (pending_signal() != 0) {
                    errno = EINTR;
                    return false;
                }
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string output_failure(int fd, std::string_view bytes) {
    if (write_all(fd, bytes) || errno == EINTR) {
        return {};
    }
    return std::string("cannot write the firmware's output: ") + std::strerror(errno);
}

}  // namespace efr32sim::session
