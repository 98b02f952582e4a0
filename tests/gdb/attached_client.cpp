/*
 * Connects a raw client to a served simulator and ends that simulator over the same connection.
 */
#include "attached_client.hpp"

#include "program_on_files.hpp"
#include "wire.hpp"

namespace gdb_test {

testing::AssertionResult attach(const ServedSim& served, std::optional<RawClient>& client) {
    if (!served.port) {
        return testing::AssertionFailure() << "efr32sim announced no port: " << served.err();
    }
    // Replaces any client already held. After a failed connection the optional still holds one, so
    // go by the returned result.
    client.emplace(*served.port);
    if (!client->connected()) {
        return testing::AssertionFailure() << "no connection to port " << *served.port;
    }
    return testing::AssertionSuccess();
}

std::optional<int> kill_through(RawClient& client, ServedSim& served) {
    client.send(efr32sim::gdb::wire::packet("k"));
    return exit_code(*served.sim, kStartLimit);
}

}  // namespace gdb_test
