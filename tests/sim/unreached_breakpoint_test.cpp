// A breakpoint where the core never goes is a code hook all the same, and once one exists Unicorn
// leaves PC stale when a block hook stops the core: every stop must still resume where it was.
#include <gtest/gtest.h>

#include <string>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"

namespace efr32sim {
namespace {

TEST(UnreachedBreakpoint, ChangesNoStopNoPcAndNoByte) {
    const Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
    Config config;
    config.lfxo_startup_cycles = 1000;
    Chip plain(image, config);
    Chip watched(image, config);
    watched.add_breakpoint(image.address_of("burst").value_or(0));
    for (const std::string typed : {"", "a", "bc", "def\r"}) {
        plain.type(typed);
        watched.type(typed);
        const Stop stop = plain.run(1'000'000);
        EXPECT_EQ(watched.run(1'000'000), stop) << "after '" << typed << "'";
        EXPECT_EQ(watched.reg(kPc), plain.reg(kPc)) << "after '" << typed << "'";
    }
    EXPECT_EQ(plain.received(), "abcdef\r");
    EXPECT_EQ(watched.received(), plain.received());
}

}  // namespace
}  // namespace efr32sim
