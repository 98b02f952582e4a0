/*
 * Starts a program on files for its standard streams, waits for it within a limit, and helps tests
 * handle the files involved. A test takes paths from a ScratchDir, writes the stdin file, starts
 * the ChildProcess on them, then polls an output file for the port the program announces. The
 * scratch folder has to outlive the use of its files, since its destructor deletes them.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace gdb_test {

namespace {

int open_output(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& stdin_path,
                           const std::string& out_path, const std::string& err_path) {
    const int in = open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open_output(out_path);
    // With no err_path both streams share one descriptor and so one file offset: neither
    // overwrites the other's text.
    const int err = err_path.empty() ? out : open_output(err_path);
    if (in >= 0 && out >= 0 && err >= 0) {
        child_.emplace(argv, in, out, err);
    }
    // The child has its own copies.
    for (int fd : {in, out, err == out ? -1 : err}) {
        // -1 stands for a file that did not open, or for a shared stderr, which must not be closed
        // twice.
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Gives a status once: the child is dropped here, so a second call returns nullopt, as it does
// when no child was started.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    if (!child_) {
        return std::nullopt;
    }
    const std::optional<test_process::ExitStatus> status = child_->wait_for_exit(limit);
    child_.reset();  // kills and reaps a program still running
    if (status && status->exited) {
        return status->code;
    }
    return std::nullopt;
}

ScratchDir::ScratchDir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/efr32sim-gdb-XXXXXX";
    if (mkdtemp(name) != nullptr) {
        dir_ = name;
    }
}

ScratchDir::~ScratchDir() {
    if (!dir_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is flushed before the
    // function returns.
    std::ofstream(path, std::ios::binary) << text;
}

std::optional<int> wait_for_port(const std::string& path, std::chrono::milliseconds limit) {
    static const std::regex kAnnounced(R"(127\.0\.0\.1:([0-9]+))");
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The file is read at least once, even with a limit of zero.
    do {
        std::smatch match;
        std::string text = read_file(path);
        if (std::regex_search(text, match, kAnnounced)) {
            return std::stoi(match[1]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

}  // namespace gdb_test
