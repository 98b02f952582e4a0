// efr32sim started as a child process, its stdin, stdout and stderr on pipes or on one terminal,
// for tests that drive the program as a user or a script would.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_process.hpp"

namespace cli_test {

// Where the fixtures and the program are (set by the build).
std::string fixture(std::string_view name);  // path of tests/cli fixture NAME.elf
std::string program_path();

struct Ending {
    bool exited = false;  // false: ended by a signal, or killed after hanging
    int exit_code = -1;
    int signal = 0;
    bool hung = false;  // had to be killed
};

class Efr32simProcess {
  public:
    enum class Attach { Pipes, Terminal };
    explicit Efr32simProcess(const std::vector<std::string>& args, Attach attach = Attach::Pipes);
    ~Efr32simProcess();
    Efr32simProcess(const Efr32simProcess&) = delete;
    Efr32simProcess& operator=(const Efr32simProcess&) = delete;

    void send(std::string_view bytes);
    void close_input();
    void signal(int signal_number);
    // Collects output until stdout (or the terminal) holds needle; false if the program ended or
    // hung first.
    bool wait_for_output(std::string_view needle);
    bool wait_for_error(std::string_view needle);
    // Closes stdin, collects all output and waits for the end.
    Ending finish();

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    // The terminal's slave side, held open by the test (Attach::Terminal only).
    int terminal_fd() const { return terminal_slave_; }
    // The terminal's settings as they were before the program started (Attach::Terminal only).
    const termios& terminal_before() const { return terminal_before_; }

  private:
    // Reads whatever arrives within timeout_ms; the number of bytes that did.
    size_t pump(int timeout_ms);
    // Reads what is left once the program has ended.
    void drain();
    bool exited();
    bool wait_for(const std::string& stream, std::string_view needle);

    std::optional<test_process::ChildProcess> child_;  // emptied by finish()
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int terminal_slave_ = -1;
    termios terminal_before_{};
    std::string out_;
    std::string err_;
};

// Runs efr32sim with args and input on stdin, to its end.
struct Result {
    Ending ending;
    std::string out;
    std::string err;
};
Result run_efr32sim(const std::vector<std::string>& args, std::string_view input = {});

// Runs efr32sim with args, stdin read from a file holding input, stdout and stderr on one pipe
// (as `2>&1` gives them): what came through it.
std::string run_merged(std::vector<std::string> args, const std::string& input = {});

// The lines of text, without their line ends.
std::vector<std::string> lines_of(std::string_view text);
// Every byte value once, 0 to 255 in order: input that no byte of escapes.
std::string every_byte_value();

}  // namespace cli_test
