// efr32sim --gdb at the byte level: attach, the interrupt byte, unmapped memory, a second client,
// a client that goes away, a breakpoint stepped off and hit again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "attached_client.hpp"
#include "efr32sim/gdb/hex.hpp"
#include "efr32sim/image.hpp"
#include "wire.hpp"

namespace gdb_test {
namespace {

using efr32sim::gdb::wire::packet;

uint32_t symbol_address(const char* name) {
    std::string error;
    std::optional<efr32sim::Image> image = efr32sim::Image::load(RADIX_ELF, error);
    return image ? image->address_of(name).value_or(0) : 0;
}

TEST(GdbServer, WaitsAtResetThenRunsUntilTheInterruptByte) {
    ServedSim served(RADIX_ELF, "", true);
    std::optional<RawClient> client;
    ASSERT_TRUE(attach(served, client));
    EXPECT_EQ(client->ask("?"), "T05thread:1;");
    std::optional<std::string> pc = client->ask("pf");
    ASSERT_TRUE(pc);
    EXPECT_EQ(efr32sim::gdb::decode_le32(*pc), symbol_address("Reset_Handler"));
    EXPECT_EQ(served.out(), "") << "nothing ran before gdb attached";
    EXPECT_EQ(client->ask("mE000EDF0,4"), "01000000") << "DHCSR: C_DEBUGEN while attached";

    client->send(packet("c"));
    ASSERT_TRUE(wait_for_text(served.dir.path("sim.out"), "Enter number: ", kStartLimit))
        << served.err();
    client->send("\x03");
    EXPECT_EQ(client->next_packet(kStartLimit), "T02thread:1;");
    EXPECT_EQ(client->ask("m50000000,4"), "E02");
    EXPECT_EQ(kill_through(*client, served), 0) << served.err();
}

TEST(GdbServer, TurnsAwayASecondClientWhileOneIsAttached) {
    ServedSim served(RADIX_ELF, "", true);
    ASSERT_TRUE(served.port) << served.err();
    RawClient first(*served.port);
    EXPECT_EQ(first.ask("qC"), "QC1");
    RawClient second(*served.port);
    EXPECT_TRUE(second.closed_by_server(kStartLimit));
    EXPECT_EQ(first.ask("qC"), "QC1");
    EXPECT_EQ(kill_through(first, served), 0) << served.err();
}

TEST(GdbServer, ClientThatGoesAwayLeavesTheCoreRunningForTheNext) {
    ServedSim served(RADIX_ELF, "", true);
    ASSERT_TRUE(served.port) << served.err();
    {
        RawClient first(*served.port);
        EXPECT_EQ(first.ask("?"), "T05thread:1;");
    }
    ASSERT_TRUE(wait_for_text(served.dir.path("sim.out"), "Enter number: ", kStartLimit))
        << served.err();
    RawClient next(*served.port);
    EXPECT_EQ(next.ask("?"), "T05thread:1;");
    std::optional<std::string> pc = next.ask("pf");
    ASSERT_TRUE(pc);
    EXPECT_NE(efr32sim::gdb::decode_le32(*pc), symbol_address("Reset_Handler"));
    next.send(packet("D"));
    EXPECT_EQ(next.next_packet(kStartLimit), "OK");
    EXPECT_TRUE(next.closed_by_server(kStartLimit));
    RawClient last(*served.port);
    EXPECT_EQ(kill_through(last, served), 0) << served.err();
}

// Stepping off a breakpoint leaves it in place: the core comes round the loop and stops on it
// again, as on the first time.
TEST(GdbServer, BreakpointIsHitAgainAfterAStepOffIt) {
    constexpr auto kResumeLimit = std::chrono::seconds(60);
    ServedSim served(std::string(GDB_FIXTURE_DIR) + "/gdb_registers.elf", "", true);
    std::optional<RawClient> client;
    ASSERT_TRUE(attach(served, client));
    EXPECT_EQ(client->ask("?"), "T05thread:1;");
    ASSERT_EQ(client->ask("M20000200,4:0130fde7"), "OK");  // loop: adds r0, #1; b loop
    ASSERT_EQ(client->ask("P0=00000000"), "OK");
    ASSERT_EQ(client->ask("Pf=00020020"), "OK");
    ASSERT_EQ(client->ask("Z0,20000200,2"), "OK");
    struct Resume {
        const char* packet;
        const char* pc;
        const char* r0;
    };
    for (const Resume& resume :
         {Resume{"c", "00020020", "01000000"}, Resume{"s", "02020020", "02000000"},
          Resume{"c", "00020020", "02000000"}}) {
        client->send(packet(resume.packet));
        // A stop reply can take seconds on a loaded machine (the first continue is slow to come
        // back, which is not understood yet): the limit only guards against a hang.
        EXPECT_EQ(client->next_packet(kResumeLimit), "T05thread:1;") << resume.packet;
        EXPECT_EQ(client->ask("pf"), resume.pc) << resume.packet;
        EXPECT_EQ(client->ask("p0"), resume.r0) << resume.packet;
    }
    EXPECT_EQ(kill_through(*client, served), 0) << served.err();
}

}  // namespace
}  // namespace gdb_test
