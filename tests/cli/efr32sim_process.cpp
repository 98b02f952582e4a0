#include "efr32sim_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "test_files.hpp"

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
    std::vector<std::string> argv = {program_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (attach == Attach::Pipes) {
        test_process::Pipe in, out, err;
        child_.emplace(argv, in.read_end, out.write_end, err.write_end);
        // The ends the child has are closed here with the pipes; the test keeps the others.
        in_fd_ = std::exchange(in.write_end, -1);
        out_fd_ = std::exchange(out.read_end, -1);
        err_fd_ = std::exchange(err.read_end, -1);
    } else {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) || unlockpt(master)) {
            fail("posix_openpt");
        }
        in_fd_ = master;
        out_fd_ = master;
        terminal_slave_ = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_slave_ < 0) {
            fail("open of the terminal");
        }
        tcgetattr(terminal_slave_, &terminal_before_);
        child_.emplace(argv, terminal_slave_, terminal_slave_, terminal_slave_, terminal_slave_);
    }
    fcntl(in_fd_, F_SETFL, fcntl(in_fd_, F_GETFL) | O_NONBLOCK);
}

Efr32simProcess::~Efr32simProcess() {
    child_.reset();  // killed and reaped before its pipes or terminal close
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
    if (child_) {
        child_->signal(signal_number);
    }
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
    return !child_ || child_->wait_for_exit(std::chrono::milliseconds(0));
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
    std::optional<test_process::ExitStatus> status;
    while (child_ && !(status = child_->wait_for_exit(std::chrono::milliseconds(0)))) {
        if (std::chrono::steady_clock::now() > deadline) {
            ending.hung = true;
            break;
        }
        pump(20);
    }
    child_.reset();  // kills and reaps one that hung
    drain();
    if (status) {
        ending.exited = status->exited;
        ending.exit_code = status->exited ? status->code : -1;
        ending.signal = status->signal;
    }
    return ending;
}

Result run_efr32sim(const std::vector<std::string>& args, std::string_view input) {
    Efr32simProcess process(args);
    process.send(input);
    Ending ending = process.finish();
    return {ending, process.out(), process.err()};
}

std::string run_merged(std::vector<std::string> args, const std::string& input) {
    test_files::ScratchDir dir;
    const std::string path = dir.path("input");
    test_files::write_file(path, input);
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    test_process::Pipe out;
    args.insert(args.begin(), program_path());
    test_process::ChildProcess child(args, in, out.write_end, out.write_end);
    close(in);
    out.close_write();
    std::string text = test_process::read_to_end(out.read_end, kHangGuard);
    if (!child.wait_for_exit(kHangGuard)) {
        fail("waiting for efr32sim to end");
    }
    return text;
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

std::string every_byte_value() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

}  // namespace cli_test
