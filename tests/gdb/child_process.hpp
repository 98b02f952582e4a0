// A program started for a test, with stdin from a file and its output in files, that is always
// ended (killed if it must be) before the test moves on.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_process.hpp"

namespace gdb_test {

class ChildProcess {
  public:
    // stdin from stdin_path; stdout to out_path; stderr to err_path, or with stdout if empty.
    ChildProcess(const std::vector<std::string>& argv, const std::string& stdin_path,
                 const std::string& out_path, const std::string& err_path);

    // The exit status, or nullopt if it ended by a signal or had to be killed after the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

  private:
    std::optional<test_process::ChildProcess> child_;  // empty if a file would not open
};

// A fresh folder under /tmp for one test's files, removed with its files at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// Waits (up to limit) until the file holds "127.0.0.1:PORT" and returns the port.
std::optional<int> wait_for_port(const std::string& path, std::chrono::milliseconds limit);

}  // namespace gdb_test
