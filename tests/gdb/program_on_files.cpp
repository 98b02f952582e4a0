/*
 * Opens the files a child process takes as its standard streams, and waits for that child within a
 * limit. The descriptors belong to StdioFiles, which closes each one once. A child that overruns
 * is killed and reaped.
 */
#include "program_on_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace gdb_test {

namespace {

int open_output(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

// err may copy out, so out has to be initialised first, which the order of the members in the
// class ensures.
StdioFiles::StdioFiles(const std::string& in_path, const std::string& out_path,
                       const std::string& err_path)
    : in(open(in_path.c_str(), O_RDONLY | O_CLOEXEC)),
      out(open_output(out_path)),
      err(err_path.empty() ? out : open_output(err_path)) {
    if (in < 0 || out < 0 || err < 0) {
        // The destructor does not run when a constructor throws, so whatever did open is closed
        // here.
        close_all();
        throw std::runtime_error("cannot open " + in_path + ", " + out_path + " or " + err_path);
    }
}

StdioFiles::~StdioFiles() {
    close_all();
}

void StdioFiles::close_all() {
    // A shared descriptor is closed only as out.
    for (int fd : {in, out, err == out ? -1 : err}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::optional<int> exit_code(test_process::ChildProcess& child, std::chrono::milliseconds limit) {
    const std::optional<test_process::ExitStatus> status = child.wait_for_exit(limit);
    if (!status) {
        // Ended and reaped at once, so that what it wrote is whole when the test reads it.
        child.signal(SIGKILL);
        child.wait_for_exit(std::chrono::seconds(10));
        return std::nullopt;
    }
    if (status->exited) {
        return status->code;
    }
    return std::nullopt;
}

}  // namespace gdb_test
