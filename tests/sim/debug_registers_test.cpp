// DHCSR as firmware finds it: C_DEBUGEN set while a debugger is attached, clear otherwise, and
// the core's own writes to it ignored. The ITM's lock and its stimulus port's readiness.
#include <gtest/gtest.h>

#include <array>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"

namespace efr32sim {
namespace {

constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDhcsrKeyDebugen = 0xA05F0001;  // DBGKEY with C_DEBUGEN, as a debugger writes

TEST(DebugRegisters, DhcsrShowsCDebugenWhileADebuggerIsAttached) {
    Chip chip(test::load_fixture(SIM_FAULTS_ELF));
    const std::array<uint32_t, 2> dhcsr = {kDhcsr, 0};
    EXPECT_EQ(chip.call("read_word", dhcsr, 10'000), 0u);
    const std::array<uint32_t, 2> set_debugen = {kDhcsr, kDhcsrKeyDebugen};
    EXPECT_TRUE(chip.call("write_word", set_debugen, 10'000));
    EXPECT_EQ(chip.call("read_word", dhcsr, 10'000), 0u) << "software cannot set C_DEBUGEN";
    chip.set_debugger_attached(true);
    EXPECT_EQ(chip.call("read_word", dhcsr, 10'000), 1u);
    chip.reset();
    EXPECT_EQ(chip.call("read_word", dhcsr, 10'000), 1u) << "the debugger stays across a reset";
    chip.set_debugger_attached(false);
    EXPECT_EQ(chip.call("read_word", dhcsr, 10'000), 0u);
}

constexpr uint32_t kDemcr = 0xE000EDFC;
constexpr uint32_t kDemcrTrcena = 1u << 24;
constexpr uint32_t kItmStim0 = 0xE0000000;
constexpr uint32_t kItmTer = 0xE0000E00;
constexpr uint32_t kItmLar = 0xE0000FB0;
constexpr uint32_t kItmLsr = 0xE0000FB4;
constexpr uint32_t kLsrSli = 1u << 0;  // the lock is there
constexpr uint32_t kLsrSlk = 1u << 1;  // and set

// Locked from reset until ITM_LAR takes its key (with TRCENA set), and again after any other
// value; ITM_TER takes a write only while unlocked. The stimulus port always reads ready.
TEST(DebugRegisters, ItmLockGuardsTheControlRegisters) {
    Chip chip(test::load_fixture(SIM_FAULTS_ELF));
    const auto read = [&chip](uint32_t address) {
        const std::array<uint32_t, 2> args = {address, 0};
        return chip.call("read_word", args, 10'000);
    };
    const auto write = [&chip](uint32_t address, uint32_t value) {
        const std::array<uint32_t, 2> args = {address, value};
        EXPECT_TRUE(chip.call("write_word", args, 10'000));
    };
    EXPECT_EQ(read(kItmLsr), kLsrSli | kLsrSlk);
    EXPECT_EQ(read(kItmStim0), 1u);
    write(kItmLar, 0xC5ACCE55);
    EXPECT_EQ(read(kItmLsr), kLsrSli | kLsrSlk) << "the ITM ignores writes without TRCENA";
    write(kDemcr, kDemcrTrcena);
    write(kItmTer, 1);
    EXPECT_EQ(read(kItmTer), 0u) << "locked";
    write(kItmLar, 0xC5ACCE55);
    EXPECT_EQ(read(kItmLsr), kLsrSli);
    write(kItmTer, 0x80000001);
    EXPECT_EQ(read(kItmTer), 0x80000001u);
    write(kItmLar, 0);
    EXPECT_EQ(read(kItmLsr), kLsrSli | kLsrSlk);
    write(kItmTer, 0);
    EXPECT_EQ(read(kItmTer), 0x80000001u) << "locked again";
}

}  // namespace
}  // namespace efr32sim
