// gdb writing peripheral registers: a write that reaches registers efr32sim does not model is
// gdb's doing, said in one line that names gdb, and no diagnostic of the firmware's (none counted,
// none for --strict to stop at).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "raw_client.hpp"
#include "served_sim.hpp"
#include "wire.hpp"

namespace gdb_test {
namespace {

using efr32sim::gdb::wire::packet;
using namespace std::chrono_literals;

bool wait_for_text(const std::string& path, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kSessionLimit;
    while (test_files::read_file(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

size_t lines_with(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// CMU read and written back whole, as gdb's `restore` of a dump does: its modelled registers
// keep their values, and most of its 1 KiB is registers efr32sim does not model.
TEST(DebuggerWrite, ToUnmodelledRegistersIsGdbsAndNotTheFirmwares) {
    ServedSim served(RADIX_ELF, "255\r16\r", true, {"--strict", "--stats"});
    ASSERT_TRUE(served.port) << served.err();
    RawClient client(*served.port);
    ASSERT_TRUE(client.connected());
    const std::optional<std::string> cmu = client.ask("m400e4000,400");
    ASSERT_TRUE(cmu && cmu->size() == 2 * 0x400) << cmu.value_or("(none)");
    EXPECT_EQ(client.ask("M400e4000,400:" + *cmu), "OK");
    client.send(packet("c"));
    ASSERT_TRUE(wait_for_text(served.dir.path("sim.out"), "Enter base: 16\r\nFF\r\n"))
        << served.out() << served.err();
    client.send(packet("k"));
    EXPECT_EQ(exit_code(*served.sim, kStartLimit), 0) << served.err();

    const std::string err = served.err();
    EXPECT_EQ(lines_with(err,
                         "efr32sim: gdb wrote 1024 bytes at CMU+0x000, some to registers "
                         "efr32sim does not model\n"),
              1u)
        << err;
    EXPECT_EQ(lines_with(err, "unmodelled register:"), 0u) << err;
    EXPECT_EQ(lines_with(err, "efr32sim: diagnostics        0\n"), 1u) << err;
}

}  // namespace
}  // namespace gdb_test
