// efr32sim's --vcd read back by sigrok's UART decoder, which nobody here wrote: PA0 decoded at
// 115 200 is exactly what efr32sim wrote to stdout, PA1 decoded at the terminal's baud is exactly
// what was typed, and a terminal at the wrong baud is plain on PA1 while the USART sees framing
// errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"
#include "test_files.hpp"
#include "test_process.hpp"

namespace {

using namespace std::chrono_literals;

// Idle stretches longer than this (in samples, one a nanosecond) shrink to it, so the second of
// idle line during the LFXO start-up costs no billion samples. It is longer than a whole frame
// at 9 600 baud (1.04 ms), so no stretch inside a frame is touched.
constexpr const char* kCompressNs = "2000000";

struct Decoded {
    std::string bytes;
    std::string problem;  // sigrok's failure, or a line that is not a byte
};

// The bytes sigrok's UART decoder finds on pin, 8N1 at baud.
Decoded sigrok_decode(const std::string& vcd, const std::string& pin, uint32_t baud) {
    test_process::Pipe in;  // nothing to read: the input is the file
    test_process::Pipe out;
    test_process::Pipe err;
    in.close_write();
    test_process::ChildProcess sigrok(
        {SIGROK_CLI, "-I", std::string("vcd:compress=") + kCompressNs, "-i", vcd, "-P",
         "uart:baudrate=" + std::to_string(baud) + ":rx=" + pin, "-A", "uart=rx-data"},
        in.read_end, out.write_end, err.write_end);
    out.close_write();
    err.close_write();
    Decoded decoded;
    const std::string text = test_process::read_to_end(out.read_end, 60s);
    const std::string errors = test_process::read_to_end(err.read_end, 5s);
    const std::optional<test_process::ExitStatus> status = sigrok.wait_for_exit(10s);
    if (!status || !status->exited || status->code != 0 || !errors.empty()) {
        decoded.problem = "sigrok-cli failed: " + errors;
    }
    // One line a byte: "uart-1: 4A".
    for (const std::string& line : cli_test::lines_of(text)) {
        const std::string prefix = "uart-1: ";
        char* end = nullptr;
        const unsigned long byte =
            line.starts_with(prefix) ? std::strtoul(line.c_str() + prefix.size(), &end, 16) : 256;
        if (byte > 255 || end == nullptr || *end != '\0' || line.size() != prefix.size() + 2) {
            decoded.problem += "not a byte: '" + line + "'; ";
            continue;
        }
        decoded.bytes.push_back(static_cast<char>(byte));
    }
    return decoded;
}

// The number on --stats' "framing errors" line, or -1 if there is none.
long framing_errors(const std::string& stderr_text) {
    for (const std::string& line : cli_test::lines_of(stderr_text)) {
        const std::string label = "efr32sim: framing errors";
        if (line.starts_with(label)) {
            return std::strtol(line.c_str() + label.size(), nullptr, 10);
        }
    }
    return -1;
}

struct LineCase : test_cases::Named {
    std::string image;
    uint32_t terminal_baud;
    std::string typed;
    bool framing_errors;  // the USART's receiver sees the terminal's frames garbled
};

class SigrokReadsTheVcd : public testing::TestWithParam<LineCase> {};

TEST_P(SigrokReadsTheVcd, AsTheBytesEachSideSent) {
    const LineCase& line = GetParam();
    if (!std::filesystem::exists(line.image)) {
        GTEST_SKIP() << line.image << " is not built";
    }
    test_files::ScratchDir dir;
    const std::string vcd = dir.path("line.vcd");
    const cli_test::Result run = cli_test::run_efr32sim(
        {"--vcd", vcd, "--stats", "--baud", std::to_string(line.terminal_baud), line.image},
        line.typed);
    ASSERT_EQ(run.ending.exit_code, 0) << run.err;
    ASSERT_FALSE(run.out.empty());

    const Decoded tx = sigrok_decode(vcd, "PA0", 115200);
    EXPECT_EQ(tx.problem, "");
    EXPECT_EQ(tx.bytes, run.out);
    const Decoded rx = sigrok_decode(vcd, "PA1", line.terminal_baud);
    EXPECT_EQ(rx.problem, "");
    EXPECT_EQ(rx.bytes, line.typed);

    const long errors = framing_errors(run.err);
    if (line.framing_errors) {
        EXPECT_GT(errors, 0) << run.err;
    } else {
        EXPECT_EQ(errors, 0) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SigrokReadsTheVcd,
    testing::Values(LineCase{"radix_dialogue", RADIX_ELF, 115200, "255\r16\r-1\r2\r", false},
                    LineCase{"radix_checked_dialogue", RADIX_CHECKED_ELF, 115200,
                             "255\r16\r-1\r2\r", false},
                    // Frames back to back both ways, each bit pattern once.
                    LineCase{"echo_every_byte_value", cli_test::fixture("echo"), 115200,
                             cli_test::every_byte_value(), false},
                    LineCase{"radix_terminal_at_9600", RADIX_ELF, 9600, "255\r16\r", true}),
    test_cases::ParamName());

}  // namespace
