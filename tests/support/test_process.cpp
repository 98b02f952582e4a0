#include "test_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace test_process {

namespace {
ExitStatus decode(int raw) {
    ExitStatus status;
    status.exited = WIFEXITED(raw);
    status.code = status.exited ? WEXITSTATUS(raw) : 0;
    status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return status;
}
// The environment with EFR32SIM_COVERAGE_TEST naming the running GoogleTest test, unless it is
// set already: a child efr32sim's coverage marks then name the test that started it.
std::vector<std::string> child_environment() {
    constexpr std::string_view kName = "EFR32SIM_COVERAGE_TEST=";
    std::vector<std::string> environment;
    bool named = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
        named = named || environment.back().starts_with(kName);
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (!named && test != nullptr) {
        environment.push_back(std::string(kName) + test->test_suite_name() + "." + test->name());
    }
    return environment;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd,
                           int stderr_fd, int controlling_tty) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::vector<std::string> environment = child_environment();
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    // A test writes to children that may have ended: EPIPE there, not death by SIGPIPE. The
    // child gets the default disposition back, as a program started from a shell has it.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // The child dies with the test: a test killed for its time limit, or a campaign
        // stopped, leaves no QEMU or efr32sim running on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        std::signal(SIGPIPE, SIG_DFL);
        if (controlling_tty >= 0) {
            setsid();
            ioctl(controlling_tty, TIOCSCTTY, 0);
        }
        const int wanted[] = {stdin_fd, stdout_fd, stderr_fd};
        for (int stream = 0; stream < 3; ++stream) {
            if (wanted[stream] < 0) {
                close(stream);
            } else {
                dup2(wanted[stream], stream);
            }
        }
        for (int fd = 3; fd < 256; ++fd) {
            close(fd);
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int raw = 0;
        waitpid(pid_, &raw, 0);
    }
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0 && !status_) {
        kill(pid_, number);
    }
}

std::optional<ExitStatus> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = decode(raw);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

namespace {
enum class ReadResult { Got, End, TimeUp };

ReadResult read_some(int fd, std::chrono::steady_clock::time_point deadline, std::string& seen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return ReadResult::TimeUp;
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, int(left.count())) <= 0) {
        return ReadResult::Got;  // nothing yet: the caller checks the time again
    }
    char chunk[512];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
        return ReadResult::End;
    }
    seen.append(chunk, std::size_t(got));
    return ReadResult::Got;
}
}  // namespace

bool read_until(int fd, const std::string& wanted, std::string& seen,
                std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(wanted) == std::string::npos) {
        if (read_some(fd, deadline, seen) != ReadResult::Got) {
            return false;
        }
    }
    return true;
}

std::string read_to_end(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string seen;
    while (read_some(fd, deadline, seen) == ReadResult::Got) {
    }
    return seen;
}

Pipe::Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    read_end = ends[0];
    write_end = ends[1];
}

Pipe::~Pipe() {
    close_read();
    close_write();
}

void Pipe::close_read() {
    if (read_end >= 0) {
        close(read_end);
        read_end = -1;
    }
}

void Pipe::close_write() {
    if (write_end >= 0) {
        close(write_end);
        write_end = -1;
    }
}

}  // namespace test_process
