// efr32sim on the user's own terminal: raw while it runs (keys go to the firmware as typed, CR
// stays CR, Ctrl-C is a byte), and the terminal's settings are back however it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"

namespace cli_test {
namespace {

termios settings_of(int fd) {
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    return settings;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag;
}

struct Leaving : test_cases::Named {
    int signal_number;  // 0: the quit key
};

class OwnTerminal : public testing::TestWithParam<Leaving> {};

TEST_P(OwnTerminal, IsRawWhileRunningAndRestoredAfter) {
    Efr32simProcess process({fixture("echo")}, Efr32simProcess::Attach::Terminal);
    const termios before = process.terminal_before();
    ASSERT_TRUE(before.c_lflag & ECHO);
    ASSERT_TRUE(process.wait_for_output("Ctrl-] quits\r\n")) << process.out();

    // Echoed once, by the firmware only; the CR arrives as CR and Ctrl-C as 0x03.
    process.send("hi\r\x03#");
    ASSERT_TRUE(process.wait_for_output("#")) << process.out();
    EXPECT_TRUE(process.out().ends_with("Ctrl-] quits\r\nhi\r\x03#")) << process.out();
    termios during = settings_of(process.terminal_fd());
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(during.c_iflag & ICRNL);

    if (GetParam().signal_number == 0) {
        process.send("\x1d");
    } else {
        process.signal(GetParam().signal_number);
    }
    Ending ending = process.finish();
    EXPECT_FALSE(ending.hung);
    if (GetParam().signal_number == 0) {
        EXPECT_EQ(ending.exit_code, 0);
    } else {
        EXPECT_EQ(ending.signal, GetParam().signal_number);
    }
    EXPECT_TRUE(same_settings(settings_of(process.terminal_fd()), before));
}

INSTANTIATE_TEST_SUITE_P(Ways, OwnTerminal,
                         testing::Values(Leaving{"quit_key", 0}, Leaving{"sigterm", SIGTERM},
                                         Leaving{"sighup", SIGHUP}),
                         test_cases::ParamName());

TEST(OwnTerminal, IsRestoredWhenTheCoreIsHeld) {
    Efr32simProcess process({fixture("read_nowhere")}, Efr32simProcess::Attach::Terminal);
    const termios before = process.terminal_before();
    Ending ending = process.finish();
    EXPECT_EQ(ending.exit_code, 4) << process.out();
    EXPECT_TRUE(same_settings(settings_of(process.terminal_fd()), before));
}

}  // namespace
}  // namespace cli_test
