// efr32sim at a user's terminal: on a pseudo-terminal that is its controlling terminal it puts the
// terminal in raw mode and, however it is ended, leaves the settings as it found them. With --pty
// the terminal program on the other side may close and reopen the port. Scripted with no input, it
// ends at the first prompt.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "cpu_time.hpp"
#include "test_match.hpp"
#include "test_process.hpp"

namespace {

using namespace std::chrono_literals;
using test_process::ChildProcess;
using test_process::Pipe;

constexpr auto kPatience = 20s;
constexpr auto kIdleWatch = 400ms;
constexpr const char* kOnePass = "255\r16\r";
constexpr const char* kOnePassAnswer = "255\r\nEnter base: 16\r\nFF\r\n\r\nEnter number: ";

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal in the cooked mode a shell leaves it in; the test holds both ends.
struct PseudoTerminal {
    PseudoTerminal() {
        termios cooked{};
        cooked.c_iflag = ICRNL | IXON | IUTF8;
        cooked.c_oflag = OPOST | ONLCR;
        cooked.c_cflag = CS8 | CREAD | B38400;
        cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
        cooked.c_cc[VINTR] = 3;
        cooked.c_cc[VQUIT] = 28;
        cooked.c_cc[VERASE] = 127;
        cooked.c_cc[VEOF] = 4;
        cooked.c_cc[VMIN] = 1;
        if (openpty(&master, &slave, nullptr, &cooked, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
    }
    ~PseudoTerminal() {
        close(master);
        close(slave);
    }
    termios settings() const {
        termios now{};
        tcgetattr(slave, &now);
        return now;
    }
    int master = -1;
    int slave = -1;
};

class TerminalRestored : public testing::TestWithParam<int> {};

TEST_P(TerminalRestored, WhenEndedByASignal) {
    PseudoTerminal tty;
    const termios before = tty.settings();
    Pipe diagnostics;
    ChildProcess sim({EFR32SIM, RADIX_ELF}, tty.slave, tty.slave, diagnostics.write_end, tty.slave);
    diagnostics.close_write();

    std::string seen;
    ASSERT_TRUE(test_process::read_until(tty.master, "Enter number: ", seen, kPatience))
        << "terminal showed: " << seen;
    const termios running = tty.settings();
    EXPECT_EQ(running.c_lflag & (ECHO | ICANON | ISIG), 0u) << "not in raw mode";
    EXPECT_EQ(running.c_iflag & ICRNL, 0u) << "Enter would not reach the firmware as CR";

    // Keys go to the firmware unchanged: CR stays CR, and the answer comes back unchanged.
    ASSERT_EQ(write(tty.master, kOnePass, std::strlen(kOnePass)), ssize_t(std::strlen(kOnePass)));
    seen.clear();
    EXPECT_TRUE(test_process::read_until(tty.master, kOnePassAnswer, seen, kPatience))
        << "terminal showed: " << seen;

    sim.signal(GetParam());
    const auto status = sim.wait_for_exit(kPatience);
    ASSERT_TRUE(status.has_value()) << "efr32sim did not end";
    EXPECT_TRUE(same_settings(tty.settings(), before)) << "terminal settings not restored";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalRestored,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT), [](const auto& info) {
                             std::string name = std::string("sig") + sigabbrev_np(info.param);
                             for (char& c : name) {
                                 c = char(std::tolower(static_cast<unsigned char>(c)));
                             }
                             return name;
                         });

// efr32sim run as a shell runs a job: in a process group of its own in the terminal's foreground,
// with its parent (the shell, here a forked helper) in the same session, so SIGTSTP really stops
// it. The helper reports the job's pid, each stop ('S') and the end ('E'); 'c' from the test is
// fg: the terminal back to the job, and SIGCONT.
struct Job {
    Job(const PseudoTerminal& tty, int diagnostics) {
        // The helper may have gone when the test writes to it: EPIPE then, not death by SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        shell = fork();
        if (shell == 0) {
            run_shell(tty.slave, diagnostics);
        }
        reports.close_write();
        commands.close_read();
        if (read(reports.read_end, &pid, sizeof pid) != ssize_t(sizeof pid)) {
            pid = -1;
        }
    }
    ~Job() {
        if (pid > 0) {
            kill(pid, SIGKILL);
        }
        if (shell > 0) {
            kill(shell, SIGKILL);
            waitpid(shell, nullptr, 0);
        }
    }
    // The next report, or 0 if none came in time.
    char next_report() const {
        pollfd ready{reports.read_end, POLLIN, 0};
        char report = 0;
        if (poll(&ready, 1, int(std::chrono::milliseconds(kPatience).count())) > 0 &&
            read(reports.read_end, &report, 1) != 1) {
            report = 0;
        }
        return report;
    }
    void resume_in_foreground() const {
        [[maybe_unused]] ssize_t written = write(commands.write_end, "c", 1);
    }

    Pipe reports;
    Pipe commands;
    pid_t shell = -1;
    pid_t pid = -1;

  private:
    // Async-signal-safe calls only: the child of a forked test.
    [[noreturn]] void run_shell(int tty, int diagnostics) {
        signal(SIGTTOU, SIG_IGN);  // a shell in the background may still hand the terminal over
        setsid();
        ioctl(tty, TIOCSCTTY, 0);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(tty, getpid());
            signal(SIGTTOU, SIG_DFL);
            signal(SIGPIPE, SIG_DFL);
            dup2(tty, STDIN_FILENO);
            dup2(tty, STDOUT_FILENO);
            dup2(diagnostics, STDERR_FILENO);
            for (int fd = 3; fd < 256; ++fd) {
                close(fd);
            }
            execl(EFR32SIM, EFR32SIM, RADIX_ELF, static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(job, job);
        tcsetpgrp(tty, job);
        [[maybe_unused]] ssize_t written = write(reports.write_end, &job, sizeof job);
        for (;;) {
            int status = 0;
            if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) {
                written = write(reports.write_end, "E", 1);
                _exit(0);
            }
            written = write(reports.write_end, "S", 1);
            char command = 0;
            if (read(commands.read_end, &command, 1) != 1) {
                _exit(1);
            }
            tcsetpgrp(tty, job);
            kill(-job, SIGCONT);
        }
    }
};

TEST(JobControl, StoppedGivesTheTerminalBackAndContinuedIsRawAgain) {
    PseudoTerminal tty;
    const termios before = tty.settings();
    Pipe diagnostics;
    Job job(tty, diagnostics.write_end);
    diagnostics.close_write();
    ASSERT_GT(job.pid, 0);

    std::string seen;
    ASSERT_TRUE(test_process::read_until(tty.master, "Enter number: ", seen, kPatience)) << seen;
    ASSERT_EQ(tty.settings().c_lflag & (ECHO | ICANON | ISIG), 0u) << "not in raw mode";

    kill(job.pid, SIGTSTP);
    ASSERT_EQ(job.next_report(), 'S') << "efr32sim did not stop";
    EXPECT_TRUE(same_settings(tty.settings(), before)) << "stopped on a raw terminal";

    job.resume_in_foreground();
    // efr32sim's SIGCONT handler runs once the job goes on; until then the terminal stays cooked.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (tty.settings().c_lflag & ICANON && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    const termios running = tty.settings();
    EXPECT_EQ(running.c_lflag & (ECHO | ICANON | ISIG), 0u) << "running on a cooked terminal";
    EXPECT_EQ(running.c_iflag & ICRNL, 0u);
    // And the firmware has the terminal again: a key comes back as its echo.
    ASSERT_EQ(write(tty.master, "7", 1), 1);
    seen.clear();
    EXPECT_TRUE(test_process::read_until(tty.master, "7", seen, kPatience)) << seen;

    kill(job.pid, SIGTERM);
    EXPECT_EQ(job.next_report(), 'E') << "efr32sim did not end on SIGTERM";
    EXPECT_TRUE(same_settings(tty.settings(), before)) << "terminal settings not restored";
}

// The user's end of the --pty port, opened as a terminal program opens a serial port.
int open_port(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

TEST(PtyPort, WorksOnAfterThePeerClosesAndReopens) {
    const int no_input = open("/dev/null", O_RDONLY);
    Pipe output;
    Pipe diagnostics;
    ChildProcess sim({EFR32SIM, "--pty", RADIX_ELF}, no_input, output.write_end,
                     diagnostics.write_end);
    close(no_input);
    output.close_write();
    diagnostics.close_write();

    std::string said;
    ASSERT_TRUE(test_process::read_until(diagnostics.read_end, "\n", said, kPatience)) << said;
    const auto path = test_match::search(said, "(/dev/pts/[0-9]+)");
    ASSERT_FALSE(path.empty()) << said;

    const char* const passes[][2] = {
        {kOnePass, "FF\r\n\r\nEnter number: "},
        {"-1\r2\r", "11111111111111111111111111111111\r\n\r\nEnter number: "},
        {"35\r36\r", "Z\r\n\r\nEnter number: "},
    };
    for (const auto& [typed, answer] : passes) {
        const int port = open_port(path[1]);
        ASSERT_GE(port, 0) << path[1];
        ASSERT_EQ(write(port, typed, std::strlen(typed)), ssize_t(std::strlen(typed)));
        std::string seen;
        EXPECT_TRUE(test_process::read_until(port, answer, seen, kPatience))
            << "after typing " << typed << " the port showed: " << seen;
        close(port);
        // With no peer on the port, efr32sim sleeps until one comes back.
        const auto cpu_before = radix_robustness::cpu_time_of(sim.pid());
        std::this_thread::sleep_for(kIdleWatch);
        EXPECT_LT(radix_robustness::cpu_time_of(sim.pid()) - cpu_before, kIdleWatch / 4)
            << "efr32sim spins while the port is closed";
    }
    sim.signal(SIGTERM);
    const auto status = sim.wait_for_exit(kPatience);
    ASSERT_TRUE(status.has_value()) << "efr32sim did not end on SIGTERM";
}

TEST(ScriptedRun, WithNoInputEndsAtTheFirstPrompt) {
    const int no_input = open("/dev/null", O_RDONLY);
    Pipe output;
    Pipe diagnostics;
    ChildProcess sim({EFR32SIM, RADIX_ELF}, no_input, output.write_end, diagnostics.write_end);
    close(no_input);
    output.close_write();
    diagnostics.close_write();
    EXPECT_EQ(test_process::read_to_end(output.read_end, kPatience), "Enter number: ");
    const auto status = sim.wait_for_exit(kPatience);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0) << test_process::read_to_end(diagnostics.read_end, 1s);
}

}  // namespace
