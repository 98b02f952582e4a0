// --budget under --gdb: the session ends with status 6 once the core has run that many
// instructions, with no client, or with one that resumed it and hears that the target exited.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_client.hpp"
#include "served_sim.hpp"
#include "test_cases.hpp"
#include "wire.hpp"

namespace gdb_test {
namespace {

using efr32sim::gdb::wire::packet;

// The first prompt comes after about 300 instructions; these budgets end well before it.
struct BudgetCase : test_cases::Named {
    const char* budget;
    bool attach;                       // --wait, and a client sends the packets
    std::vector<std::string> packets;  // each answered by one stop reply
    std::vector<std::string> replies;
};

const BudgetCase kBudgets[] = {
    {"NoClient", "100", false, {}, {}},
    {"ContinuedByAClient", "100", true, {"c"}, {"W06"}},
    {"SteppedByAClient", "2", true, {"s", "s"}, {"T05thread:1;", "W06"}},
};

class GdbBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(GdbBudget, EndsTheSessionWithStatusSix) {
    const BudgetCase& row = GetParam();
    ServedSim served(RADIX_ELF, "", row.attach, {"--budget", row.budget});
    ASSERT_TRUE(served.port) << served.err();
    if (row.attach) {
        RawClient client(*served.port);
        ASSERT_TRUE(client.connected());
        std::vector<std::string> replies;
        for (const std::string& payload : row.packets) {
            client.send(packet(payload));
            replies.push_back(client.next_packet(kStartLimit).value_or("(none)"));
        }
        EXPECT_EQ(replies, row.replies);
        EXPECT_TRUE(client.closed_by_server(kStartLimit));
    }
    EXPECT_EQ(exit_code(*served.sim, kStartLimit), 6) << served.err();
    EXPECT_NE(served.err().find("instruction budget spent at "), std::string::npos) << served.err();
    EXPECT_EQ(served.out().find("Enter number: "), std::string::npos) << served.out();
}

INSTANTIATE_TEST_SUITE_P(Budgets, GdbBudget, ::testing::ValuesIn(kBudgets),
                         test_cases::ParamName());

}  // namespace
}  // namespace gdb_test
