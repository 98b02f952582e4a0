// Runaway firmware under the command line: a budget ends a loop that never touches the USART, a
// recursion that leaves RAM ends in a held core or lockup, each with its own exit status and a line
// on stderr that says what happened - and the host is never left waiting.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "exit_codes.hpp"
#include "test_process.hpp"

namespace {

using namespace std::chrono_literals;
using test_process::ChildProcess;
using test_process::ExitStatus;
using test_process::Pipe;

struct Ended {
    ExitStatus status;
    std::string stdout_text;
    std::string stderr_text;
};

Ended run_sim(const std::vector<std::string>& argv) {
    const int no_input = open("/dev/null", O_RDONLY);
    Pipe output;
    Pipe diagnostics;
    ChildProcess sim(argv, no_input, output.write_end, diagnostics.write_end);
    close(no_input);
    output.close_write();
    diagnostics.close_write();
    Ended ended;
    ended.stdout_text = test_process::read_to_end(output.read_end, 30s);
    ended.stderr_text = test_process::read_to_end(diagnostics.read_end, 5s);
    const auto status = sim.wait_for_exit(5s);
    EXPECT_TRUE(status.has_value()) << "efr32sim still running";
    ended.status = status.value_or(ExitStatus{});
    return ended;
}

TEST(CliRunaway, SpinEndsAtTheBudget) {
    const Ended ended = run_sim({EFR32SIM, "--budget", "2000000", SPIN_FOREVER_ELF});
    EXPECT_TRUE(ended.status.exited);
    EXPECT_EQ(ended.status.code, efr32sim::cli::kExitBudgetSpent) << ended.stderr_text;
    EXPECT_NE(ended.stderr_text.find("budget"), std::string::npos) << ended.stderr_text;
    EXPECT_NE(ended.stderr_text.find("spin_forever"), std::string::npos)
        << "stderr should say where the core was: " << ended.stderr_text;
    EXPECT_EQ(ended.stdout_text, "");
}

TEST(CliRunaway, RecursionOutOfRamStopsTheCore) {
    const Ended ended = run_sim({EFR32SIM, "--budget", "100000000", RECURSE_ELF});
    EXPECT_TRUE(ended.status.exited);
    EXPECT_TRUE(ended.status.code == efr32sim::cli::kExitHeld ||
                ended.status.code == efr32sim::cli::kExitLockup)
        << "exit " << ended.status.code << ": " << ended.stderr_text;
    EXPECT_NE(ended.stderr_text.find("descend"), std::string::npos)
        << "stderr should name the routine that ran off the stack: " << ended.stderr_text;
}

}  // namespace
