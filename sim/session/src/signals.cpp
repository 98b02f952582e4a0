#include "efr32sim/session/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "efr32sim/session/raw_mode.hpp"

namespace efr32sim::session {
namespace {

std::atomic<Chip*> interrupt_target{nullptr};
volatile sig_atomic_t arrived_signal = 0;
volatile sig_atomic_t repeats = 0;  // terminating signals after the first
int wake_pipe[2] = {-1, -1};

void on_terminating_signal(int signal_number) {
    restore_terminal();
    if (arrived_signal != 0) {
        // A second signal often comes with the first (one to the process, one to its group): the
        // session is already ending, and its last words are what the user asked for. A third is
        // the user insisting: leave now.
        repeats = repeats + 1;
        if (repeats >= 2) {
            signal(signal_number, SIG_DFL);
            raise(signal_number);
        }
        return;
    }
    arrived_signal = signal_number;
    if (Chip* chip = interrupt_target.load()) {
        chip->interrupt();
    }
    if (wake_pipe[1] >= 0) {
        int saved_errno = errno;
        [[maybe_unused]] ssize_t written = write(wake_pipe[1], "!", 1);
        errno = saved_errno;
    }
}

void handle(int signal_number, void (*handler)(int), int flags);

void on_stop(int signal_number) {
    int saved_errno = errno;
    // The shell gets its terminal back as it left it while efr32sim is stopped.
    suspend_raw_mode();
    signal(signal_number, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);  // stops here until SIGCONT
    handle(signal_number, on_stop, SA_RESTART);
    // The kernel drops the stop in a process group with no shell to continue it: raw again.
    resume_raw_mode();
    errno = saved_errno;
}

void on_continue(int /*signal_number*/) {
    resume_raw_mode();
}

void on_crash(int /*signal_number*/) {
    // SA_RESETHAND has put the default action back: returning re-runs the fault or abort.
    restore_terminal();
}

void handle(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
    // No SA_RESTART: a call blocked in the kernel (a write to a full pipe, an open) returns
    // EINTR, so the session sees the signal wherever it waits.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        handle(signal_number, on_terminating_signal, 0);
    }
    handle(SIGTSTP, on_stop, SA_RESTART);
    handle(SIGCONT, on_continue, SA_RESTART);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        handle(signal_number, on_crash, SA_RESETHAND);
    }
    // A reader that goes away shows up as EPIPE on write, not as death.
    handle(SIGPIPE, SIG_IGN, 0);
    // A file that reaches the size limit shows up as EFBIG on write, and the run stops there.
    handle(SIGXFSZ, SIG_IGN, 0);
}

void set_interrupt_target(Chip* chip) {
    interrupt_target.store(chip);
}

int signal_wake_fd() {
    return wake_pipe[0];
}

int pending_signal() {
    return arrived_signal;
}

void die_by_signal(int signal_number) {
    restore_terminal();
    if (signal_number == SIGQUIT) {
        // The user asked to quit, not for a core dump of a session that has already ended.
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    }
    signal(signal_number, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    std::_Exit(128 + signal_number);
}

}  // namespace efr32sim::session
