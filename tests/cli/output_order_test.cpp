// What efr32sim says and what the firmware writes leave in the order of their virtual time, through
// one pipe as `2>&1` gives them: a byte of the USART's when its frame ends, after the trace line
// of that frame, and a lost frame's line among the bytes of the prompt it was lost in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "efr32sim_process.hpp"

namespace cli_test {
namespace {

const std::string kPrefix = "efr32sim: ";
const std::string kDelivered = "line USART0 TX -> terminal 0x";
const std::string kOverrun = "RX overrun: frame 0x";
// Pasted while radix writes its prompts: frames are lost.
const std::string kPasted = "255\r16\r-1\r2\r35\r36\r1000\r10\r";

// efr32sim's lines in a merged stream: those that begin a line with its prefix.
std::vector<std::string> own_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (text.compare(at, kPrefix.size(), kPrefix) == 0) {
            lines.push_back(text.substr(at, stop - at));
            at = stop + 1;
            continue;
        }
        at = text.find('\n' + kPrefix, at);
        at = at == std::string::npos ? text.size() : at + 1;
    }
    return lines;
}

// The byte a "TX -> terminal 0xNN" trace line names, or -1.
int delivered_byte(const std::string& line) {
    const size_t at = line.find(kDelivered);
    return at == std::string::npos
               ? -1
               : static_cast<int>(std::strtoul(line.c_str() + at + kDelivered.size(), nullptr, 16));
}

// The virtual time a line names ("cycle N: ..." or "... at cycle N ..."), or -1.
long long cycle_of(const std::string& line) {
    const size_t at = line.find("cycle ");
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + 6);
}

bool radix_missing() {
    return !std::filesystem::exists(RADIX_ELF);
}

TEST(OutputOrder, EachByteFollowsTheTraceLineOfItsFrame) {
    if (radix_missing()) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    const std::string text = run_merged({"--paste", "--trace", RADIX_ELF}, kPasted);
    const std::vector<std::string> lines = own_lines(text);
    // The stream as it must be: each line, and after a delivery the byte it delivered, then the
    // line end that starts the next line afresh.
    std::string expected;
    long long last_cycle = 0;
    bool overrun_seen = false;
    for (const std::string& line : lines) {
        expected += line + "\n";
        if (const int byte = delivered_byte(line); byte >= 0) {
            expected += static_cast<char>(byte);
            expected += byte == '\n' ? "" : "\n";
        }
        if (const long long cycle = cycle_of(line); cycle >= 0) {
            EXPECT_GE(cycle, last_cycle) << line;
            last_cycle = cycle;
        }
        overrun_seen = overrun_seen || line.find(kOverrun) != std::string::npos;
    }
    EXPECT_TRUE(overrun_seen) << "a paste while radix writes loses frames";
    EXPECT_EQ(text, expected);
}

TEST(OutputOrder, TheFirstLossIsSaidAmongTheBytesOfItsPrompt) {
    if (radix_missing()) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    // The bytes delivered before the loss, as the trace times them.
    std::string before_loss;
    for (const std::string& line :
         own_lines(run_merged({"--paste", "--trace", RADIX_ELF}, kPasted))) {
        if (line.find(kOverrun) != std::string::npos) {
            break;
        }
        if (const int byte = delivered_byte(line); byte >= 0) {
            before_loss += static_cast<char>(byte);
        }
    }
    ASSERT_FALSE(before_loss.empty());
    ASSERT_NE(before_loss.back(), ' ') << "the loss falls inside a prompt, not after it";
    const std::string text = run_merged({"--paste", RADIX_ELF}, kPasted);
    const size_t loss = text.find(kPrefix + kOverrun);
    ASSERT_NE(loss, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, loss), before_loss + (before_loss.back() == '\n' ? "" : "\n"));
}

// The trace's line event of a lost frame names the instruction the diagnostic names.
TEST(OutputOrder, ALostFrameInTheTraceNamesWhereTheCoreWas) {
    if (radix_missing()) {
        GTEST_SKIP() << RADIX_ELF << " is not built";
    }
    std::string traced_at;
    std::string diagnosed_at;
    for (const std::string& line :
         own_lines(run_merged({"--paste", "--trace", RADIX_ELF}, kPasted))) {
        const size_t core = line.find("(core at ");
        if (core == std::string::npos) {
            continue;
        }
        std::string at = line.substr(core, line.find(')', core) - core);
        if (traced_at.empty() && line.find("USART0 RX lost 0x") != std::string::npos) {
            traced_at = at;
            EXPECT_TRUE(diagnosed_at.empty()) << "the event's line comes before the diagnostic";
        } else if (line.find(kOverrun) != std::string::npos) {
            diagnosed_at = at;
            break;
        }
    }
    EXPECT_NE(traced_at, "");
    EXPECT_EQ(traced_at, diagnosed_at);
}

}  // namespace
}  // namespace cli_test
