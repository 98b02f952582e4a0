// DHCSR as firmware finds it: C_DEBUGEN set while a debugger is attached, clear otherwise, and
// the core's own writes to it ignored; the special registers as a debugger reads them. The ITM's
// lock and its stimulus port's readiness.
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

// A debugger reads the masks as they are, also while an unprivileged thread runs (which itself
// reads them as zero).
TEST(DebugRegisters, MasksOfAnUnprivilegedThreadReadAsTheyAre) {
    Chip chip(test::load_fixture(SIM_UNPRIVILEGED_MASKS_ELF));
    EXPECT_EQ(chip.run(10'000), Stop::Held);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Control), 1u);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Primask), 1u);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Basepri), 0x40u);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Msp), chip.reg(kSp)) << "the thread runs on MSP";
}

// A debugger writes them too; a write of CONTROL without nPRIV makes the thread privileged.
TEST(DebugRegisters, MasksOfAnUnprivilegedThreadWritten) {
    Chip chip(test::load_fixture(SIM_UNPRIVILEGED_MASKS_ELF));
    EXPECT_EQ(chip.run(10'000), Stop::Held);
    chip.set_special_reg(Chip::SpecialReg::Basepri, 0x80);
    chip.set_special_reg(Chip::SpecialReg::Primask, 0);
    chip.set_special_reg(Chip::SpecialReg::Psp, 0x20001000);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Basepri), 0x80u);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Primask), 0u);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Psp), 0x20001000u);
    chip.set_special_reg(Chip::SpecialReg::Control, 2);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Control), 2u);
    EXPECT_EQ(chip.reg(kSp), 0x20001000u) << "the thread is on PSP";
}

// A reset a debugger asks for while an unprivileged thread runs: the thread after it is privileged,
// unmasked, on MSP, as after power-on.
TEST(DebugRegisters, SystemResetOfAnUnprivilegedThread) {
    Chip chip(test::load_fixture(SIM_UNPRIVILEGED_MASKS_ELF));
    EXPECT_EQ(chip.run(10'000), Stop::Held);
    chip.system_reset();
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Control), 0u);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Primask), 0u);
    EXPECT_EQ(chip.special_reg(Chip::SpecialReg::Basepri), 0u);
    EXPECT_EQ(chip.reg(kSp), chip.read_word(0).value_or(0)) << "SP from the vector table";
}

}  // namespace
}  // namespace efr32sim
