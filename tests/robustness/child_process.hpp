// efr32sim as a child process of a test: started with chosen stdin, stdout and stderr (or on a
// pseudo-terminal as its controlling terminal), read with time limits, and always reaped, so a
// test never hangs on a child that does not end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace radix_robustness {

struct ExitStatus {
    bool exited = false;  // ended by exit(), with code; otherwise by signal
    int code = 0;
    int signal = 0;
};

class ChildProcess {
  public:
    // argv[0] is the program. Each of stdin_fd, stdout_fd, stderr_fd is dup'ed into place; a
    // controlling_tty >= 0 becomes the child's controlling terminal in a session of its own.
    ChildProcess(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd, int stderr_fd,
                 int controlling_tty = -1);
    ~ChildProcess();  // kills and reaps a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // The exit status, or nullopt if the child is still running after the time given.
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

// CPU time the process has used so far (user and system), from /proc.
std::chrono::milliseconds cpu_time_of(pid_t pid);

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
    void close_write();
    int read_end = -1;
    int write_end = -1;
};

}  // namespace radix_robustness
