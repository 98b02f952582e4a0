// --itm: what an image writes to the ITM's stimulus port 0 goes to the file it names, or to stderr
// in virtual-time order with the USART's bytes and efr32sim's lines; the writes the ITM ignores
// (DEMCR.TRCENA clear, locked, ITMENA or TER bit 0 clear) go nowhere.
#include <gtest/gtest.h>

#include <string>

#include "efr32sim_process.hpp"
#include "test_files.hpp"

namespace cli_test {
namespace {

// What the image's ITM writes and USART0 frames give (see fixtures/itm_and_usart.cpp).
const std::string kItmBytes = "itm:<>\n!";
const std::string kUsartBytes = "U\n";
constexpr int kHeld = 4;  // the image ends in a branch to itself
const std::vector<std::string> kBudget = {"--budget", "10000000"};

std::vector<std::string> args_with(std::vector<std::string> args) {
    args.insert(args.end(), kBudget.begin(), kBudget.end());
    args.push_back(fixture("itm_and_usart"));
    return args;
}

TEST(Itm, WritesTheStimulusPortsBytesToTheFile) {
    test_files::ScratchDir dir;
    const std::string path = dir.path("itm.txt");
    const Result run = run_efr32sim(args_with({"--itm", path}));
    EXPECT_EQ(run.ending.exit_code, kHeld) << run.err;
    EXPECT_EQ(run.out, kUsartBytes);
    EXPECT_EQ(test_files::read_file(path), kItmBytes);
}

// "itm:" is written before U's frame has ended, "<>\n" after; the held line starts afresh.
TEST(Itm, OnStderrLeavesInVirtualTimeOrderWithTheUsart) {
    const std::string text = run_merged(args_with({"--itm", "-"}));
    EXPECT_EQ(text.substr(0, text.find("efr32sim: ")), "itm:U<>\n\n!\n") << text;
}

// On the user's own terminal, raw: the ITM's line ends get their CR, the firmware's bytes stay as
// they are, and the held line starts afresh after the ITM's open line.
TEST(Itm, OnTheOwnTerminalEndsItsLinesAsTheTerminalNeeds) {
    Efr32simProcess process(args_with({"--itm", "-"}), Efr32simProcess::Attach::Terminal);
    const Ending ending = process.finish();
    EXPECT_EQ(ending.exit_code, kHeld) << process.out();
    const std::string& text = process.out();
    const size_t from = text.find("quits\r\n");
    ASSERT_NE(from, std::string::npos) << text;
    EXPECT_EQ(text.substr(from, text.find("efr32sim: held") - from), "quits\r\nitm:U<>\r\n\n!\r\n")
        << text;
}

TEST(Itm, WithoutTheOptionGoesNowhere) {
    const Result run = run_efr32sim(args_with({}));
    EXPECT_EQ(run.out, kUsartBytes);
    EXPECT_EQ(run.err.find("itm"), std::string::npos) << run.err;
}

TEST(Itm, RefusesTheImageAsItsFile) {
    const Result run = run_efr32sim(args_with({"--itm", fixture("itm_and_usart")}));
    EXPECT_EQ(run.ending.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find(": that is the image; nothing written"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace cli_test
