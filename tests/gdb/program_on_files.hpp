// A program a gdb test runs as a test_process::ChildProcess, with stdin read from a file and stdout
// and stderr written to files, and its exit code taken within a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "test_process.hpp"

namespace gdb_test {

// The three files opened for a child to take as its stdin, stdout and stderr (err_path empty:
// stderr goes with stdout), closed when this goes; the child has copies of its own. Throws if one
// will not open.
class StdioFiles {
  public:
    StdioFiles(const std::string& in_path, const std::string& out_path,
               const std::string& err_path);
    ~StdioFiles();
    StdioFiles(const StdioFiles&) = delete;
    StdioFiles& operator=(const StdioFiles&) = delete;

    const int in;
    const int out;
    const int err;

  private:
    void close_all();
};

// The exit code, or nullopt if the program ended by a signal or had to be killed after the limit.
std::optional<int> exit_code(test_process::ChildProcess& child, std::chrono::milliseconds limit);

}  // namespace gdb_test
