// scripts/board-test as a board owner runs it, on the pseudo-terminal of efr32sim --pty: a real
// termios stack, a pty, and the synchronisation with radix wherever its dialogue stands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "chip_checks.hpp"
#include "dialogue_cases.hpp"
#include "firmware_images.hpp"
#include "test_cases.hpp"
#include "test_match.hpp"
#include "test_process.hpp"

namespace {

using namespace std::chrono_literals;
using test_process::ChildProcess;
using test_process::ExitStatus;
using test_process::Pipe;

// Far beyond any run here: only a program that hangs meets it.
constexpr auto kHangGuard = 120s;

struct Finished {
    std::optional<ExitStatus> status;  // nullopt: it hung
    std::string out;
    std::string err;
};

// efr32sim --pty running image, attached to nothing but its pseudo-terminal.
class PtySession {
  public:
    explicit PtySession(const std::string& image)
        : null_(open("/dev/null", O_RDWR | O_CLOEXEC)),
          sim_({EFR32SIM_PROGRAM, "--pty", image}, null_, null_, said_.write_end) {
        said_.close_write();
    }
    ~PtySession() { close(null_); }

    // The pseudo-terminal's path, as efr32sim announces it first of all; empty if it does not.
    std::string device() {
        test_process::read_until(said_.read_end, "\n", err_, kHangGuard);
        const auto path =
            test_match::search(err_,
                               "^efr32sim: USART0 is on (/dev/pts/\\d+) at 115200 8N1; "
                               "Ctrl-C here quits\n");
        if (path.empty()) {
            return {};
        }
        return path[1];
    }

    // scripts/board-test with args, then the device.
    Finished board_test(std::vector<std::string> args, const std::string& device) {
        Pipe out, err;
        args.insert(args.begin(), BOARD_TEST);
        args.push_back(device);
        ChildProcess tester(args, null_, out.write_end, err.write_end);
        out.close_write();
        err.close_write();
        Finished finished;
        finished.out = test_process::read_to_end(out.read_end, kHangGuard);
        finished.err = test_process::read_to_end(err.read_end, kHangGuard);
        finished.status = tester.wait_for_exit(kHangGuard);
        return finished;
    }

    std::optional<ExitStatus> sim_ending() { return sim_.wait_for_exit(kHangGuard); }
    const std::string& sim_said() const { return err_; }

  private:
    int null_;
    Pipe said_;
    ChildProcess sim_;
    std::string err_;
};

// Where radix's dialogue stands when board-test starts, its first prompt long gone: what was
// typed after it, and what radix answered.
struct Standing : test_cases::Named {
    std::string typed;
    std::string answered;
};

const Standing kStandings[] = {
    {"AtFirstPrompt", "", ""},
    {"MidNumber", "-12", "-12"},
    {"AtBasePrompt", "12\r", "12\r\nEnter base: "},
    {"MidBase", "12\r3", "12\r\nEnter base: 3"},
};

// Types standing.typed on the pty and reads until radix has answered it, then leaves the pty set
// as a serial port is when first opened (cooked: canonical lines, echo, CR to LF; 9 600 baud), for
// board-test to make raw. Nothing comes from radix after its answer to stir the echo.
testing::AssertionResult leave_standing(const std::string& device, const Standing& standing) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return testing::AssertionFailure() << "cannot open " << device;
    }
    std::string seen;
    bool answered =
        write(fd, standing.typed.data(), standing.typed.size()) ==
            static_cast<ssize_t>(standing.typed.size()) &&
        test_process::read_until(fd, std::string(radix_test::kPrompt1) + standing.answered, seen,
                                 kHangGuard);
    termios settings{};
    tcgetattr(fd, &settings);
    settings.c_iflag |= BRKINT | ICRNL | IXON;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    cfsetspeed(&settings, B9600);
    const bool cooked = tcsetattr(fd, TCSANOW, &settings) == 0;
    close(fd);
    if (!answered || !cooked) {
        return testing::AssertionFailure()
               << "radix's answer to the typed bytes: \"" << seen << "\"";
    }
    return testing::AssertionSuccess();
}

class BoardTestOnPty
    : public testing::TestWithParam<std::tuple<radix_test::FirmwareImage, Standing>> {};

TEST_P(BoardTestOnPty, PassesEveryCase) {
    const auto& [image, standing] = GetParam();
    PtySession session(image.path);
    const std::string device = session.device();
    ASSERT_FALSE(device.empty()) << session.sim_said();
    ASSERT_TRUE(leave_standing(device, standing));
    // A long time-out costs a passing run nothing: every answer comes at once.
    Finished run = session.board_test({"--timeout", "60"}, device);
    ASSERT_TRUE(run.status) << "board-test hung";
    EXPECT_EQ(run.out, std::to_string(radix_test::dialogue_cases().size()) + " passed, 0 failed\n")
        << run.err << session.sim_said();
    EXPECT_TRUE(run.status->exited && run.status->code == 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(BothImages, BoardTestOnPty,
                         testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                                          testing::ValuesIn(kStandings)),
                         test_cases::ParamName());

struct NoDialogueCase : test_cases::Named {
    std::string image;
    const char* timeout;
    std::string said;   // a regular expression for what board-test says on stderr
    int sim_exit_code;  // -1: efr32sim still runs
};

class NoDialogue : public testing::TestWithParam<NoDialogueCase> {};

TEST_P(NoDialogue, EndsWithoutACaseRunAndSaysWhy) {
    const NoDialogueCase& row = GetParam();
    PtySession session(row.image);
    const std::string device = session.device();
    ASSERT_FALSE(device.empty()) << session.sim_said();
    Finished run = session.board_test({"--timeout", row.timeout}, device);
    ASSERT_TRUE(run.status) << "board-test hung";
    EXPECT_TRUE(run.status->exited && run.status->code == 2) << run.out << run.err;
    EXPECT_FALSE(test_match::search(run.err, row.said).empty()) << run.err;
    EXPECT_EQ(run.out, "0 passed, 0 failed, " +
                           std::to_string(radix_test::dialogue_cases().size()) + " not run\n");
    if (row.sim_exit_code >= 0) {
        std::optional<ExitStatus> sim = session.sim_ending();
        ASSERT_TRUE(sim) << "efr32sim hung";
        EXPECT_TRUE(sim->exited && sim->code == row.sim_exit_code) << session.sim_said();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, NoDialogue,
    testing::Values(
        // efr32sim stops at the fault (exit status 4: held) and takes the pty with it.
        NoDialogueCase{"fault_on_first_byte", FAULT_ON_FIRST_BYTE_ELF, "60",
                       "^board-test: /dev/pts/\\d+ hung up: ", 4},
        // A board whose firmware has faulted says nothing at all; this image never answers.
        NoDialogueCase{"silent", SILENT_ELF, "1",
                       "^board-test: no answer on /dev/pts/\\d+ within 1 s: is the board reset, "
                       "the port right, the baud 115 200\\?\n$",
                       -1}),
    test_cases::ParamName());

}  // namespace
