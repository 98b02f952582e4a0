#include "efr32sim_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace cli_test {
namespace {

// Far beyond what any of these runs needs: only a hung program ever meets it.
constexpr auto kHangGuard = std::chrono::seconds(60);

void fail(const char* what) {
    throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

std::string fixture(std::string_view name) {
    return std::string(CLI_FIXTURE_DIR) + "/" + std::string(name) + ".elf";
}

std::string program_path() {
    return EFR32SIM_PROGRAM;
}

Efr32simProcess::Efr32simProcess(const std::vector<std::string>& args, Attach attach) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    int master = -1;
    std::string slave_path;
    if (attach == Attach::Pipes) {
        if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
            fail("pipe2");
        }
    } else {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) || unlockpt(master)) {
            fail("posix_openpt");
        }
        slave_path = ptsname(master);
        terminal_slave_ = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_slave_ < 0) {
            fail("open of the terminal");
        }
    }

    std::vector<char*> argv;
    std::string program = program_path();
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        if (attach == Attach::Pipes) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
        } else {
            setsid();
            int slave = open(slave_path.c_str(), O_RDWR);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (attach == Attach::Pipes) {
        close(in_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        in_fd_ = in_pipe[1];
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    } else {
        in_fd_ = master;
        out_fd_ = master;
    }
    fcntl(in_fd_, F_SETFL, fcntl(in_fd_, F_GETFL) | O_NONBLOCK);
}

Efr32simProcess::~Efr32simProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_fd_, out_fd_ == in_fd_ ? -1 : out_fd_, err_fd_, terminal_slave_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void Efr32simProcess::send(std::string_view bytes) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
        ssize_t written = write(in_fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
        } else if (errno == EAGAIN || errno == EINTR) {
            pump(10);  // the program may be waiting for its output to be read
        } else {
            return;
        }
    }
}

void Efr32simProcess::close_input() {
    if (in_fd_ >= 0 && in_fd_ != out_fd_) {
        close(in_fd_);
        in_fd_ = -1;
    }
}

void Efr32simProcess::signal(int signal_number) {
    kill(pid_, signal_number);
}

size_t Efr32simProcess::pump(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) {
        return 0;
    }
    std::string* streams[2] = {&out_, &err_};
    int* owned[2] = {&out_fd_, &err_fd_};
    size_t arrived = 0;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        char buffer[4096];
        ssize_t got = read(*owned[i], buffer, sizeof buffer);
        if (got > 0) {
            streams[i]->append(buffer, static_cast<size_t>(got));
            arrived += static_cast<size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            // End of the pipe.
            if (*owned[i] != in_fd_) {
                close(*owned[i]);
            }
            *owned[i] = -1;
        }
    }
    return arrived;
}

bool Efr32simProcess::exited() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
    }
    return pid_ < 0;
}

bool Efr32simProcess::wait_for(const std::string& stream, std::string_view needle) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (stream.find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (pump(50) == 0 && exited()) {
            drain();
            return stream.find(needle) != std::string::npos;
        }
    }
    return true;
}

bool Efr32simProcess::wait_for_output(std::string_view needle) {
    return wait_for(out_, needle);
}

bool Efr32simProcess::wait_for_error(std::string_view needle) {
    return wait_for(err_, needle);
}

void Efr32simProcess::drain() {
    // Pipes end with end of file; a terminal the test still holds never does, so there the end
    // is a pause with nothing more arriving once the program has gone.
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while ((out_fd_ >= 0 || err_fd_ >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (pump(100) == 0 && terminal_slave_ >= 0) {
            return;
        }
    }
}

Ending Efr32simProcess::finish() {
    close_input();
    Ending ending;
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!exited()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ending.hung = true;
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
            break;
        }
        pump(20);
    }
    drain();
    ending.exited = WIFEXITED(status_) && !ending.hung;
    ending.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    ending.signal = WIFSIGNALED(status_) && !ending.hung ? WTERMSIG(status_) : 0;
    return ending;
}

Result run_efr32sim(const std::vector<std::string>& args, std::string_view input) {
    Efr32simProcess process(args);
    process.send(input);
    Ending ending = process.finish();
    return {ending, process.out(), process.err()};
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

}  // namespace cli_test
