// efr32sim with a script on stdin: the firmware's bytes come out exactly, and the run ends with
// status 0 once the input is spent and the firmware waits for more.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"

namespace cli_test {
namespace {

struct EchoCase : test_cases::Named {
    std::string input;
};

class ScriptedEcho : public testing::TestWithParam<EchoCase> {};

TEST_P(ScriptedEcho, GivesBackExactlyTheBytesSentAndEndsWhenTheyAreSpent) {
    Result run = run_efr32sim({fixture("echo")}, GetParam().input);
    EXPECT_TRUE(run.ending.exited);
    EXPECT_EQ(run.ending.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().input);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ScriptedEcho,
    testing::Values(EchoCase{"nothing", ""}, EchoCase{"one_line", "hello\r"},
                    // The quit key and Ctrl-C are plain bytes when no terminal is attached.
                    EchoCase{"every_byte_value", every_byte_value()},
                    EchoCase{"long_paste", std::string(3000, 'x') + "\r\n"}),
    test_cases::ParamName());

TEST(Scripted, KeepsReadingAPipeThatIsStillBeingWritten) {
    Efr32simProcess process({fixture("echo")});
    process.send("first ");
    ASSERT_TRUE(process.wait_for_output("first ")) << process.err();
    process.send("second\r");
    Ending ending = process.finish();
    EXPECT_EQ(ending.exit_code, 0) << process.err();
    EXPECT_EQ(process.out(), "first second\r");
}

TEST(Scripted, TracePrintsEachRegisterAccessWithItsVirtualTime) {
    Result run = run_efr32sim({"--trace", fixture("echo")}, "A");
    EXPECT_EQ(run.ending.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "A");
    // The echo's TXDATA write of 'A', and the read of RXDATA that gave it.
    int txdata_writes = 0;
    int rxdata_reads = 0;
    for (const std::string& line : lines_of(run.err)) {
        EXPECT_TRUE(line.starts_with("efr32sim: cycle ")) << line;
        txdata_writes +=
            line.find("USART0.TXDATA (USART0+0x034) <- 0x00000041 (4 bytes)") != std::string::npos;
        rxdata_reads +=
            line.find("USART0.RXDATA (USART0+0x01C) -> 0x00000041 (4 bytes)") != std::string::npos;
    }
    EXPECT_EQ(txdata_writes, 1) << run.err;
    EXPECT_EQ(rxdata_reads, 1) << run.err;
}

// Under --trace a diagnostic stands right after the access or line event that gave rise to it.
struct PlaceCase : test_cases::Named {
    std::vector<std::string> args;
    std::string input;
    std::string diagnostic;  // a part of the diagnostic's line
    std::string before;      // a part of the trace line just before it
};

class TracePlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(TracePlace, PutsTheDiagnosticRightAfterItsCause) {
    const PlaceCase& c = GetParam();
    if (!std::filesystem::exists(RADIX_ELF)) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    Result run = run_efr32sim(c.args, c.input);
    EXPECT_EQ(run.ending.exit_code, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.err);
    const auto said = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(c.diagnostic) != std::string::npos;
    });
    ASSERT_NE(said, lines.end()) << run.err;
    ASSERT_NE(said, lines.begin()) << run.err;
    EXPECT_NE(std::prev(said)->find(c.before), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Causes, TracePlace,
                         testing::Values(PlaceCase{"clock_off_read",
                                                   {"--trace", fixture("early_read")},
                                                   "A",
                                                   "clock off: read",
                                                   "USART0.IF (USART0+0x040) -> 0x00000000"},
                                         // Pasted while radix writes: frames overrun its receiver.
                                         PlaceCase{"rx_overrun",
                                                   {"--trace", "--paste", RADIX_ELF},
                                                   "255\r16\r-1\r2\r",
                                                   "RX overrun",
                                                   "terminal -> USART0 RX lost"}),
                         test_cases::ParamName());

TEST(Scripted, RadixGivesOnePassForNumberAndBase) {
    if (!std::filesystem::exists(RADIX_ELF)) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    Result run = run_efr32sim({RADIX_ELF}, "255\r16\r");
    EXPECT_EQ(run.ending.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Enter number: 255\r\nEnter base: 16\r\nFF\r\n\r\nEnter number: ");
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace cli_test
