// efr32sim --pty: a pseudo-terminal that a terminal program can open, close and open again, as the
// serial port of a board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "efr32sim_process.hpp"
#include "test_match.hpp"

namespace cli_test {
namespace {

// What the open side gives back, until it holds expected or a long pause.
std::string read_echo(int fd, size_t expected) {
    std::string got;
    while (got.size() < expected) {
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 20'000) <= 0) {
            break;
        }
        char buffer[256];
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(count));
    }
    return got;
}

class Pty : public testing::TestWithParam<int> {};

TEST_P(Pty, EchoesThroughEachOpeningAndEndsCleanlyOnASignal) {
    Efr32simProcess process({"--pty", fixture("echo")});
    ASSERT_TRUE(process.wait_for_error("\n")) << process.err();
    const auto path = test_match::search(
        process.err(),
        "^efr32sim: USART0 is on (/dev/pts/[0-9]+) at 115200 8N1; Ctrl-C here quits\n");
    ASSERT_FALSE(path.empty()) << process.err();

    for (std::string word : {"abc\r", "xyz\r", "again\r"}) {
        int fd = open(path[1].c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, word.data(), word.size()), static_cast<ssize_t>(word.size()));
        EXPECT_EQ(read_echo(fd, word.size()), word);
        close(fd);
    }

    process.signal(GetParam());
    Ending ending = process.finish();
    EXPECT_FALSE(ending.hung);
    EXPECT_EQ(ending.signal, GetParam());
}

// With --wait-terminal the core stays at reset until a program opens the pty, so the terminal
// program that opens it gets the first prompt.
TEST(PtyWaitTerminal, HoldsTheCoreUntilATerminalOpensThePty) {
    Efr32simProcess process({"--pty", "--wait-terminal", RADIX_ELF});
    ASSERT_TRUE(process.wait_for_error("opens")) << process.err();
    const auto path = test_match::search(
        process.err(),
        "^efr32sim: USART0 is on (/dev/pts/[0-9]+) at 115200 8N1; Ctrl-C here quits\n"
        "efr32sim: the core waits at reset until a terminal program opens /dev/pts/[0-9]+\n");
    ASSERT_FALSE(path.empty()) << process.err();
    int fd = open(path[1].c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_echo(fd, 14), "Enter number: ");
    const std::string typed = "7\r10\r";
    ASSERT_EQ(write(fd, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(read_echo(fd, 33), "7\r\nEnter base: 10\r\n7\r\n\r\nEnter number: ");
    close(fd);
    process.signal(SIGTERM);
    Ending ending = process.finish();
    EXPECT_EQ(ending.signal, SIGTERM);
}

TEST(PtyWaitTerminal, EndsByASignalWhileWaiting) {
    Efr32simProcess process({"--pty", "--wait-terminal", RADIX_ELF});
    ASSERT_TRUE(process.wait_for_error("opens")) << process.err();
    process.signal(SIGINT);
    Ending ending = process.finish();
    EXPECT_FALSE(ending.hung);
    EXPECT_EQ(ending.signal, SIGINT);
}

INSTANTIATE_TEST_SUITE_P(Signals, Pty, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace cli_test
