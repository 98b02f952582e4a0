// efr32sim --gdb and a client that misbehaves: one that sends without pause, one that never reads
// its replies. efr32sim's memory stays bounded, the core and the terminal run on, and the server
// still answers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "attached_client.hpp"
#include "wire.hpp"

namespace gdb_test {
namespace {

using efr32sim::gdb::wire::packet;

// Far above efr32sim's own size (about 15 MB), far below what an unbounded queue of the floods
// here would take.
constexpr long kMemoryBoundKb = 128 * 1024;

// The most memory the process has held so far (VmHWM), in kB; -1 if unknown.
long peak_memory_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    while (status >> field) {
        if (field == "VmHWM:") {
            long kb = -1;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

std::string repeated(std::string_view piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) {
        text.append(piece);
    }
    return text;
}

TEST(BadClient, ThatFloodsIsStillAnsweredAndMemoryStaysBounded) {
    ServedSim served(RADIX_ELF, "", true);
    std::optional<RawClient> client;
    ASSERT_TRUE(attach(served, client));
    // 256 MiB that frame no packet: nothing to answer, everything to read.
    const std::string junk(1 << 20, 'x');
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(client->send_within(junk, kSessionLimit)) << "after " << i << " MiB";
    }
    EXPECT_EQ(client->ask("?"), "T05thread:1;") << served.err();
    EXPECT_LT(peak_memory_kb(served.sim->pid()), kMemoryBoundKb);
    EXPECT_EQ(kill_through(*client, served), 0) << served.err();
}

TEST(BadClient, ThatNeverReadsIsDroppedWhileTheTerminalGetsItsOutput) {
    ServedSim served(RADIX_ELF, "255\r16\r", true);
    std::optional<RawClient> client;
    ASSERT_TRUE(attach(served, client));
    // Go on, then ask for 2 KiB of flash 100 000 times, reading none of it (400 MB of replies).
    client->send_within(packet("c") + repeated(packet("m0,800"), 100'000), kSessionLimit);
    ASSERT_TRUE(
        wait_for_text(served.dir.path("sim.err"), "does not read its replies", kSessionLimit))
        << served.err();
    EXPECT_TRUE(client->ended_within(kSessionLimit));
    EXPECT_TRUE(
        wait_for_text(served.dir.path("sim.out"), "Enter base: 16\r\nFF\r\n", kSessionLimit))
        << served.out();
    EXPECT_LT(peak_memory_kb(served.sim->pid()), kMemoryBoundKb);

    RawClient next(*served.port);
    EXPECT_EQ(next.ask("?"), "T05thread:1;") << served.err();
    EXPECT_EQ(kill_through(next, served), 0) << served.err();
}

}  // namespace
}  // namespace gdb_test
