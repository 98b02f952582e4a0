#include "efr32sim/session/pty_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "efr32sim/session/fd_io.hpp"
#include "efr32sim/session/signals.hpp"

namespace efr32sim::session {
namespace {

constexpr size_t kMaxPending = 64 * 1024;

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<PtyLink> PtyLink::create(std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = failure("cannot open a pseudo-terminal");
        return nullptr;
    }
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        error = failure("cannot set up the pseudo-terminal");
        close(master);
        return nullptr;
    }
    std::string path = name;
    int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings;
    if (slave < 0 || tcgetattr(slave, &settings) != 0) {
        error = failure(("cannot open " + path).c_str());
        if (slave >= 0) {
            close(slave);
        }
        close(master);
        return nullptr;
    }
    cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetspeed(&settings, B115200);
    if (tcsetattr(slave, TCSANOW, &settings) != 0 ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        error = failure(("cannot set up " + path).c_str());
        close(slave);
        close(master);
        return nullptr;
    }
    return std::unique_ptr<PtyLink>(new PtyLink(master, slave, std::move(path)));
}

PtyLink::PtyLink(int master_fd, int slave_fd, std::string slave_path)
    : master_fd_(master_fd), slave_fd_(slave_fd), slave_path_(std::move(slave_path)) {}

PtyLink::~PtyLink() {
    if (slave_fd_ >= 0) {
        close(slave_fd_);
    }
    close(master_fd_);
}

bool PtyLink::wait_for_peer() {
    close(slave_fd_);  // the settings stay with the pseudo-terminal while the master is open
    slave_fd_ = -1;
    // The hang-up is a level: it is looked at every few milliseconds, and a signal ends the wait.
    constexpr int kLookEveryMs = 10;
    bool opened = false;
    while (!opened && pending_signal() == 0) {
        pollfd master = {master_fd_, POLLIN, 0};
        if (poll(&master, 1, 0) >= 0 && (master.revents & POLLHUP) == 0) {
            opened = true;
            break;
        }
        pollfd wake = {signal_wake_fd(), POLLIN, 0};
        poll(&wake, wake.fd >= 0 ? 1 : 0, kLookEveryMs);
    }
    slave_fd_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return opened;
}

bool PtyLink::wait_input(int timeout_ms) {
    for (;;) {
        switch (wait_fd(master_fd_, !pending_.empty(), timeout_ms)) {
            case FdEvent::Readable:
                return true;
            case FdEvent::Writable:
                flush_pending();
                continue;
            case FdEvent::Signalled:
            case FdEvent::TimedOut:
                return false;
        }
    }
}

std::string PtyLink::read_available(size_t max_bytes) {
    bool ended = false;  // never: efr32sim holds a slave open, so there is no hang-up
    return read_now(master_fd_, max_bytes, ended);
}

void PtyLink::write(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() > kMaxPending) {
        pending_.erase(0, pending_.size() - kMaxPending);
    }
    flush_pending();
}

void PtyLink::flush_pending() {
    while (!pending_.empty()) {
        ssize_t written = ::write(master_fd_, pending_.data(), pending_.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // EAGAIN: no room until a peer reads
        }
        pending_.erase(0, static_cast<size_t>(written));
    }
}

}  // namespace efr32sim::session
