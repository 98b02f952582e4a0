// A bare client on efr32sim --gdb: attached to a served sim, and the kill that ends the session.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "raw_client.hpp"
#include "served_sim.hpp"

namespace gdb_test {

// Connects client to the served sim's port; fails, with efr32sim's stderr, if the sim announced
// no port or the client could not connect.
testing::AssertionResult attach(const ServedSim& served, std::optional<RawClient>& client);

// Asks the target to be killed through the client; the exit code efr32sim then ends with.
std::optional<int> kill_through(RawClient& client, ServedSim& served);

}  // namespace gdb_test
