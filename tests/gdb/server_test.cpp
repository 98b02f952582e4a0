// efr32sim --gdb at the byte level: attach, the interrupt byte, unmapped memory, a second client,
// a client that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "efr32sim/gdb/hex.hpp"
#include "efr32sim/image.hpp"
#include "raw_client.hpp"
#include "served_sim.hpp"
#include "wire.hpp"

namespace gdb_test {
namespace {

using efr32sim::gdb::wire::packet;
using namespace std::chrono_literals;

uint32_t symbol_address(const char* name) {
    std::string error;
    std::optional<efr32sim::Image> image = efr32sim::Image::load(RADIX_ELF, error);
    return image ? image->address_of(name).value_or(0) : 0;
}

bool wait_for_text(const ServedSim& served, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (served.out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(GdbServer, WaitsAtResetThenRunsUntilTheInterruptByte) {
    ServedSim served(RADIX_ELF, "", true);
    ASSERT_TRUE(served.port) << served.err();
    RawClient client(*served.port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.ask("?"), "T05thread:1;");
    std::optional<std::string> pc = client.ask("pf");
    ASSERT_TRUE(pc);
    EXPECT_EQ(efr32sim::gdb::decode_le32(*pc), symbol_address("Reset_Handler"));
    EXPECT_EQ(served.out(), "") << "nothing ran before gdb attached";

    client.send(packet("c"));
    ASSERT_TRUE(wait_for_text(served, "Enter number: ")) << served.err();
    client.send("\x03");
    EXPECT_EQ(client.next_packet(kStartLimit), "T02thread:1;");
    EXPECT_EQ(client.ask("m50000000,4"), "E02");
    client.send(packet("k"));
    EXPECT_EQ(exit_code(*served.sim, kStartLimit), 0) << served.err();
}

TEST(GdbServer, TurnsAwayASecondClientWhileOneIsAttached) {
    ServedSim served(RADIX_ELF, "", true);
    ASSERT_TRUE(served.port) << served.err();
    RawClient first(*served.port);
    EXPECT_EQ(first.ask("qC"), "QC1");
    RawClient second(*served.port);
    EXPECT_TRUE(second.closed_by_server(kStartLimit));
    EXPECT_EQ(first.ask("qC"), "QC1");
    first.send(packet("k"));
    EXPECT_EQ(exit_code(*served.sim, kStartLimit), 0) << served.err();
}

TEST(GdbServer, ClientThatGoesAwayLeavesTheCoreRunningForTheNext) {
    ServedSim served(RADIX_ELF, "", true);
    ASSERT_TRUE(served.port) << served.err();
    {
        RawClient first(*served.port);
        EXPECT_EQ(first.ask("?"), "T05thread:1;");
    }
    ASSERT_TRUE(wait_for_text(served, "Enter number: ")) << served.err();
    RawClient next(*served.port);
    EXPECT_EQ(next.ask("?"), "T05thread:1;");
    std::optional<std::string> pc = next.ask("pf");
    ASSERT_TRUE(pc);
    EXPECT_NE(efr32sim::gdb::decode_le32(*pc), symbol_address("Reset_Handler"));
    next.send(packet("D"));
    EXPECT_EQ(next.next_packet(kStartLimit), "OK");
    EXPECT_TRUE(next.closed_by_server(kStartLimit));
    RawClient last(*served.port);
    last.send(packet("k"));
    EXPECT_EQ(exit_code(*served.sim, kStartLimit), 0) << served.err();
}

}  // namespace
}  // namespace gdb_test
