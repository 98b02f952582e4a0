// A gdb client that connects right after the previous one went away, however that one left: the
// server has seen the old client's end by the time it takes the new one, and lets it in.
#include <gtest/gtest.h>

#include <string>

#include "raw_client.hpp"
#include "served_sim.hpp"
#include "test_cases.hpp"
#include "wire.hpp"

namespace gdb_test {
namespace {

using efr32sim::gdb::wire::packet;

// Each leaving races the next connection; enough of them that a server which loses the race now
// and then is caught.
constexpr int kReconnects = 40;

struct LeavingCase : test_cases::Named {
    std::string last_bytes;  // what the client sends before it closes
};

class Reconnect : public testing::TestWithParam<LeavingCase> {};

TEST_P(Reconnect, LetsTheNextClientIn) {
    ServedSim served(RADIX_ELF, "", true);
    ASSERT_TRUE(served.port) << served.err();
    for (int i = 0; i < kReconnects; ++i) {
        RawClient client(*served.port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.ask("?")) << "client " << i << " turned away; " << served.err();
        client.send(GetParam().last_bytes);
        client.close();
    }
    RawClient last(*served.port);
    ASSERT_TRUE(last.ask("?")) << served.err();
    last.send(packet("k"));
    EXPECT_EQ(exit_code(*served.sim, kStartLimit), 0) << served.err();
}

INSTANTIATE_TEST_SUITE_P(Leavings, Reconnect,
                         testing::Values(LeavingCase{"after_continue", packet("c")},
                                         LeavingCase{"after_interrupt_flood",
                                                     std::string(64 * 1024, '\x03')},
                                         LeavingCase{"in_mid_packet", "$m0,4"},
                                         LeavingCase{"after_detach", packet("D")}),
                         test_cases::ParamName());

}  // namespace
}  // namespace gdb_test
