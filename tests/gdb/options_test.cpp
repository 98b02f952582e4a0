// efr32sim's --gdb and --wait on a bad command line, and on a port that is taken.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_on_files.hpp"
#include "served_sim.hpp"
#include "test_cases.hpp"
#include "test_files.hpp"
#include "test_process.hpp"

namespace gdb_test {
namespace {

// exit_code is empty when the program ended by a signal or had to be killed at the time limit.
struct Ending {
    std::optional<int> exit_code;
    std::string err;
};

// Runs the program with args after its own path, stdin at its end and both outputs in files, and
// returns once it has ended or been killed.
Ending run_efr32sim(std::vector<std::string> args) {
    test_files::ScratchDir dir;
    args.insert(args.begin(), EFR32SIM_PROGRAM);
    const StdioFiles files("/dev/null", dir.path("out"), dir.path("err"));
    test_process::ChildProcess sim(args, files.in, files.out, files.err);
    Ending ending;
    // The wait comes before the read: stderr is complete only once the program is gone.
    ending.exit_code = exit_code(sim, kStartLimit);
    ending.err = test_files::read_file(dir.path("err"));
    return ending;
}

// says is a piece of the expected message, searched for in stderr, so the text around it may
// change freely.
struct BadLine : test_cases::Named {
    std::vector<std::string> args;
    const char* says;
};

class GdbOptions : public ::testing::TestWithParam<BadLine> {};

TEST_P(GdbOptions, RefusesTheCommandLine) {
    std::vector<std::string> args = GetParam().args;
    // The image comes last, as on a good line, which leaves the options as the only thing to
    // refuse.
    args.push_back(RADIX_ELF);
    Ending ending = run_efr32sim(args);
    EXPECT_EQ(ending.exit_code, 2);
    EXPECT_NE(ending.err.find(GetParam().says), std::string::npos) << ending.err;
}

// 65536 is one more than the largest 16-bit port, 65535.
INSTANTIATE_TEST_SUITE_P(
    BadLines, GdbOptions,
    ::testing::Values(BadLine{"wait_without_gdb", {"--wait"}, "--wait needs --gdb PORT"},
                      BadLine{"port_too_big", {"--gdb", "65536"}, "--gdb takes a TCP port"},
                      BadLine{"port_not_a_number", {"--gdb", "gdb"}, "--gdb takes a TCP port"}),
    test_cases::ParamName());

TEST(GdbOptionsPort, TakenPortEndsWithAOneLineReason) {
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so bind takes a free port of the system's choosing; getsockname
    // reads it back below, in network byte order.
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    std::string port = std::to_string(ntohs(address.sin_port));

    Ending ending = run_efr32sim({"--gdb", port, RADIX_ELF});
    // The socket is held until the program has ended, so the port stays taken for its whole run.
    close(taken);
    EXPECT_EQ(ending.exit_code, 1);
    EXPECT_NE(ending.err.find("cannot listen on 127.0.0.1:" + port), std::string::npos)
        << ending.err;
}

}  // namespace
}  // namespace gdb_test
