// A program started by a test as a child process: with chosen stdin, stdout and stderr (and, if
// wanted, a terminal as its controlling terminal), read with time limits, and always killed and
// reaped, so a test never hangs on a child that does not end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace test_process {

struct ExitStatus {
    bool exited = false;  // ended by exit(), with code; otherwise by signal
    int code = 0;
    int signal = 0;
};

class ChildProcess {
  public:
    // argv[0] is the program. Each of stdin_fd, stdout_fd, stderr_fd is dup'ed into place (a
    // negative one leaves that stream closed in the child); a controlling_tty >= 0 becomes the
    // child's controlling terminal in a session of its own. From the first child on, the test
    // program ignores SIGPIPE: a write to a child that has gone fails with EPIPE.
    ChildProcess(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd, int stderr_fd,
                 int controlling_tty = -1);
    ~ChildProcess();  // kills and reaps a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Sends the signal to a child not yet reaped.
    void signal(int number) const;
    // The exit status, or nullopt if the child is still running after the time given.
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

// Reads from fd until `wanted` has appeared in what was read (true) or the time is up (false).
// Everything read is appended to `seen`.
bool read_until(int fd, const std::string& wanted, std::string& seen,
                std::chrono::milliseconds limit);
// Reads whatever fd delivers until it reaches end of file or the time is up.
std::string read_to_end(int fd, std::chrono::milliseconds limit);

// A pipe whose ends close themselves.
struct Pipe {
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read();
    void close_write();
    int read_end = -1;
    int write_end = -1;
};

}  // namespace test_process
