// efr32sim's stdout going wrong: closed, failing or never read. The firmware's output lost ends
// the run with a status of its own and one line; a signal ends a run blocked on a full stdout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"
#include "test_files.hpp"
#include "test_process.hpp"

namespace cli_test {
namespace {

using namespace std::chrono_literals;
using test_process::ChildProcess;
using test_process::Pipe;

// Far beyond what any of these runs needs: only a hung program ever meets it.
constexpr auto kHangGuard = 60s;
constexpr int kExitOutputFailed = 9;

// Where the child's stdout goes: a pipe whose reader has gone, a full device, or nowhere.
enum class Stdout { ReaderGone, FullDevice, Closed };

struct LostOutputCase : test_cases::Named {
    Stdout stdout_kind;
    const char* said;  // in the one line on stderr
};

class LostOutput : public testing::TestWithParam<LostOutputCase> {};

TEST_P(LostOutput, EndsTheRunWithItsOwnStatusAndOneLine) {
    test_files::ScratchDir dir;
    test_files::write_file(dir.path("typed"), "255\r16\r");
    const int input = open(dir.path("typed").c_str(), O_RDONLY | O_CLOEXEC);
    Pipe unread;
    unread.close_read();
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const int out = GetParam().stdout_kind == Stdout::ReaderGone   ? unread.write_end
                    : GetParam().stdout_kind == Stdout::FullDevice ? full
                                                                   : -1;
    Pipe diagnostics;
    ChildProcess sim({program_path(), RADIX_ELF}, input, out, diagnostics.write_end);
    close(input);
    close(full);
    unread.close_write();
    diagnostics.close_write();

    const std::string err = test_process::read_to_end(diagnostics.read_end, kHangGuard);
    const std::optional<test_process::ExitStatus> status = sim.wait_for_exit(kHangGuard);
    ASSERT_TRUE(status) << "efr32sim did not end; stderr: " << err;
    EXPECT_TRUE(status->exited) << "signal " << status->signal;
    EXPECT_EQ(status->code, kExitOutputFailed) << err;
    EXPECT_EQ(lines_of(err).size(), 1u) << err;
    EXPECT_NE(err.find(GetParam().said), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Stdouts, LostOutput,
    testing::Values(LostOutputCase{"reader_gone", Stdout::ReaderGone, "Broken pipe"},
                    LostOutputCase{"full_device", Stdout::FullDevice, "No space left"},
                    LostOutputCase{"closed", Stdout::Closed, "stdout is closed"}),
    test_cases::ParamName());

// The state letter of a process in /proc (R running, S sleeping, ...); '?' if unknown.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t after_name = line.rfind(") ");
    return after_name == std::string::npos ? '?' : line[after_name + 2];
}

// True once the writer waits on its full stdout (bounded by the guard): the pipe is full, within
// one page of its capacity as a writer that waits by poll() sees it, and the writer, which has
// input at hand and nothing else to wait for, sleeps.
bool wait_until_blocked(pid_t writer, int read_end) {
    const int full = fcntl(read_end, F_GETPIPE_SZ) - PIPE_BUF;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
        int held = 0;
        if (ioctl(read_end, FIONREAD, &held) != 0) {
            return false;
        }
        if (held >= full && process_state(writer) == 'S') {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

struct BlockedCase : test_cases::Named {
    int signal_number;
};

class BlockedOnStdout : public testing::TestWithParam<BlockedCase> {};

// The echo image gives back what it is typed; nobody reads what it gives.
TEST_P(BlockedOnStdout, EndsByTheSignal) {
    test_files::ScratchDir dir;
    test_files::write_file(dir.path("typed"), std::string(1 << 20, 'x'));
    const int input = open(dir.path("typed").c_str(), O_RDONLY | O_CLOEXEC);
    Pipe output;
    Pipe diagnostics;
    ChildProcess sim({program_path(), fixture("echo")}, input, output.write_end,
                     diagnostics.write_end);
    close(input);
    output.close_write();
    diagnostics.close_write();

    ASSERT_TRUE(wait_until_blocked(sim.pid(), output.read_end));
    sim.signal(GetParam().signal_number);
    const std::optional<test_process::ExitStatus> status = sim.wait_for_exit(kHangGuard);
    ASSERT_TRUE(status) << "efr32sim did not end on the signal";
    EXPECT_FALSE(status->exited) << "exit status " << status->code;
    EXPECT_EQ(status->signal, GetParam().signal_number);
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedOnStdout,
                         testing::Values(BlockedCase{"sigint", SIGINT},
                                         BlockedCase{"sigterm", SIGTERM},
                                         BlockedCase{"sighup", SIGHUP},
                                         BlockedCase{"sigquit", SIGQUIT}),
                         test_cases::ParamName());

}  // namespace
}  // namespace cli_test
