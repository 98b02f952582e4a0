#include "efr32sim/session/raw_mode.hpp"

#include <termios.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace efr32sim::session {
namespace {

// Written before saved_fd is published, so a signal handler reads a complete copy.
termios saved_settings;
std::atomic<int> saved_fd{-1};
// Written before raw_on is set, likewise.
termios raw_settings;
std::atomic<bool> raw_on{false};

void apply(const termios& settings) noexcept {
    int fd = saved_fd.load();
    if (fd >= 0) {
        int saved_errno = errno;
        tcsetattr(fd, TCSANOW, &settings);
        errno = saved_errno;
    }
}

}  // namespace

bool enter_raw_mode(int fd, std::string& error) {
    termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    saved_settings = settings;
    static const bool registered = std::atexit([] { restore_terminal(); }) == 0;
    (void)registered;
    saved_fd.store(fd);

    cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSAFLUSH, &settings) != 0) {
        error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
        restore_terminal();
        return false;
    }
    raw_settings = settings;
    raw_on.store(true);
    return true;
}

void restore_terminal() noexcept {
    raw_on.store(false);
    apply(saved_settings);
}

void suspend_raw_mode() noexcept {
    if (raw_on.load()) {
        apply(saved_settings);
    }
}

void resume_raw_mode() noexcept {
    if (raw_on.load()) {
        apply(raw_settings);
    }
}

}  // namespace efr32sim::session
