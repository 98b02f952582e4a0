// A test's child process dies with the test: a test killed for its time limit, or a differential
// campaign stopped, leaves no QEMU or efr32sim spinning on the machine.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "test_process.hpp"

namespace {

using namespace std::chrono_literals;

// Whether pid is a running process: gone, or a zombie left for its new parent to reap, is not.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    return stat >> pid_field >> name >> state && state != "Z" && state != "X";
}

TEST(ChildWithTest, DiesWhenTheTestIsKilled) {
    test_process::Pipe child_pid;
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // The "test": starts a long child, says its pid, and waits to be killed.
        test_process::ChildProcess sleeper({"/bin/sleep", "60"}, -1, -1, -1);
        const pid_t pid = sleeper.pid();
        if (write(child_pid.write_end, &pid, sizeof pid) != sizeof pid) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    pid_t sleeper = 0;
    ASSERT_EQ(read(child_pid.read_end, &sleeper, sizeof sleeper),
              static_cast<ssize_t>(sizeof sleeper));
    ASSERT_TRUE(running(sleeper));
    kill(test, SIGKILL);
    int status = 0;
    waitpid(test, &status, 0);
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (running(sleeper) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(running(sleeper)) << "the child outlived the test that started it";
    if (running(sleeper)) {
        kill(sleeper, SIGKILL);
    }
}

}  // namespace
