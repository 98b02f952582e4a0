// Fault entry as the Cortex-M4 takes it (frame, EXC_RETURN, IPSR, vector 3), lockup, and the
// report of where the core then holds.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

class FaultTest : public ::testing::Test {
  protected:
    Image image = test::load_fixture(SIM_FAULTS_ELF);
    uint32_t at(const char* symbol) { return image.address_of(symbol).value_or(0xDEAD); }
};

TEST_F(FaultTest, UnmappedReadFromResetHoldsInDefaultHandlerNamingTheFunction) {
    Chip chip(image);
    ASSERT_EQ(chip.run(100'000), Stop::Held);
    const auto report = chip.held_report();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->faulted);
    EXPECT_EQ(report->cause, "BusFault (PRECISERR): read of unmapped address 0x50000000");
    EXPECT_EQ(report->fault_pc, at("read_nowhere") + 4);
    EXPECT_EQ(report->fault_symbol, "read_nowhere+0x4");
    EXPECT_EQ(report->handler, "Default_Handler");
    EXPECT_EQ(report->held_pc, at("Default_Handler"));
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "held in Default_Handler after BusFault (PRECISERR): read of unmapped address "
                  "0x50000000 "
                  "at read_nowhere+0x4 (pc 0x%08x)",
                  at("read_nowhere") + 4);
    EXPECT_EQ(report->to_string(), expected);
}

TEST_F(FaultTest, EntryStacksTheEightWordFrameAndEntersVectorThree) {
    Chip chip(image);
    chip.reset();
    // write_word stores r1 at r0 (flash: a bus fault) and touches no other register.
    const std::array<uint32_t, 4> args = {0x100, 0xABCD, 0x22222222, 0x33333333};
    for (int r = 0; r < 4; ++r) {
        chip.set_reg(r, args[size_t(r)]);
    }
    const uint32_t r12 = 0xC12C12C1;
    const uint32_t lr = at("add3") | 1;
    chip.set_reg(12, r12);
    chip.set_reg(kLr, lr);
    chip.set_reg(kPc, at("write_word"));
    ASSERT_EQ(chip.run(10'000), Stop::Held);
    // SP was 0x20002000 (8-byte aligned): the frame sits right below it.
    const uint32_t frame = chip.reg(kSp);
    EXPECT_EQ(frame, 0x20002000u - 32);
    std::array<uint32_t, 8> words{};
    for (uint32_t i = 0; i < 8; ++i) {
        words[i] = chip.read_word(frame + 4 * i).value_or(0xDEAD);
    }
    // r0-r3, r12, lr, the return address (the faulting store), and xPSR: Thumb, thread mode.
    const std::array<uint32_t, 8> expected = {args[0], args[1], args[2],          args[3],
                                              r12,     lr,      at("write_word"), 1u << 24};
    EXPECT_EQ(words, expected);
    EXPECT_EQ(chip.reg(kLr), 0xFFFFFFF9u);
    EXPECT_EQ(chip.reg(kXpsr) & 0x1FF, 3u);
    EXPECT_EQ(chip.reg(kPc), at("Default_Handler"));
}

TEST_F(FaultTest, UnalignedStackGetsRealignedAndMarkedInStackedXpsr) {
    Chip chip(image);
    chip.reset();
    // Enter write_word with SP 4 bytes off an 8-byte boundary.
    chip.set_reg(0, 0x100);
    chip.set_reg(1, 7);
    chip.set_reg(kSp, 0x20001FFC);
    chip.set_reg(kLr, at("Default_Handler") | 1);
    chip.set_reg(kPc, at("write_word"));
    ASSERT_EQ(chip.run(10'000), Stop::Held);
    const uint32_t frame = chip.reg(kSp);
    EXPECT_EQ(frame, 0x20001FFCu - 36);
    EXPECT_NE(chip.read_word(frame + 28).value_or(0) & (1u << 9), 0u);
}

struct CauseCase : test_cases::Named {
    const char* routine;
    std::array<uint32_t, 2> args;
    const char* cause;
    const char* fault_symbol;
    uint32_t exception;  // IPSR in the handler
    uint32_t cfsr;       // the fault status the core recorded
    uint32_t hfsr;
    uint32_t bfar = 0;  // checked where CFSR says BFARVALID
};

// CFSR's PRECISERR with BFARVALID; HFSR's FORCED: a fault escalated to HardFault, its own handler
// being disabled at reset.
constexpr uint32_t kPreciseBus = 1u << 9 | 1u << 15;
constexpr uint32_t kForced = 1u << 30;

class FaultCauseTest : public FaultTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(FaultCauseTest, ReportsCauseAndFaultingRoutine) {
    const CauseCase& c = GetParam();
    Chip chip(image);
    Stop why{};
    EXPECT_FALSE(chip.call(c.routine, c.args, 10'000, &why));
    ASSERT_EQ(why, Stop::Held);
    const auto report = chip.held_report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->cause, c.cause);
    EXPECT_EQ(report->fault_symbol, c.fault_symbol);
    EXPECT_EQ(report->handler, "Default_Handler");
    EXPECT_EQ(chip.reg(kXpsr) & 0x1FF, c.exception);
    EXPECT_EQ(chip.read_word(kScsBase + 0xD28), c.cfsr) << "CFSR";
    EXPECT_EQ(chip.read_word(kScsBase + 0xD2C), c.hfsr) << "HFSR";
    if (c.cfsr & (1u << 15)) {
        EXPECT_EQ(chip.read_word(kScsBase + 0xD38), c.bfar) << "BFAR";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FaultCauseTest,
    ::testing::Values(
        CauseCase{"write_to_flash",
                  "write_word",
                  {0x100, 1},
                  "BusFault (PRECISERR): write to flash at 0x00000100",
                  "write_word",
                  3,
                  kPreciseBus,
                  kForced,
                  0x100},
        CauseCase{"write_to_unmapped",
                  "write_word",
                  {0x60000000, 1},
                  "BusFault (PRECISERR): write to unmapped address 0x60000000",
                  "write_word",
                  3,
                  kPreciseBus,
                  kForced,
                  0x60000000},
        CauseCase{"read_past_usart0",
                  "read_word",
                  {0x40010400, 0},
                  "BusFault (PRECISERR): read of unmapped address 0x40010400",
                  "read_word",
                  3,
                  kPreciseBus,
                  kForced,
                  0x40010400},
        CauseCase{"read_top_of_emu_block",
                  "read_word",
                  {0x400E3FFC, 0},
                  "BusFault (PRECISERR): read of unmapped address 0x400e3ffc",
                  "read_word",
                  3,
                  kPreciseBus,
                  kForced,
                  0x400E3FFC},
        CauseCase{"undefined_instruction",
                  "undefined_instruction",
                  {0, 0},
                  "UsageFault (UNDEFINSTR): undefined instruction",
                  "undefined_instruction",
                  3,
                  1u << 16,
                  kForced},
        CauseCase{"fetch_from_unmapped",
                  "jump_nowhere",
                  {0, 0},
                  "MemManage (IACCVIOL): instruction fetch from execute-never address 0x50000000",
                  "0x50000000",
                  3,
                  1u << 0,
                  kForced},
        CauseCase{"branch_to_arm_state",
                  "jump_to_arm_state",
                  {0, 0},
                  "UsageFault (INVSTATE): branch to 0x0007f000 without the Thumb bit",
                  "0x0007f000",
                  3,
                  1u << 17,
                  kForced},
        CauseCase{"bkpt_without_debugger",
                  "hit_bkpt",
                  {0, 0},
                  "HardFault (DEBUGEVT): bkpt instruction with no debugger",
                  "hit_bkpt",
                  3,
                  0,
                  1u << 31}),
    test_cases::ParamName());

// A call starts in thread mode, whatever the last one left active: its fault enters HardFault
// again instead of locking up as a fault inside HardFault would.
TEST_F(FaultTest, CallAfterAFaultTakesItsOwnFault) {
    Chip chip(image);
    Stop why{};
    const std::array<uint32_t, 2> nowhere = {0x60000000, 0};
    EXPECT_FALSE(chip.call("read_word", nowhere, 10'000, &why));
    ASSERT_EQ(why, Stop::Held);
    EXPECT_FALSE(chip.call("undefined_instruction", {}, 10'000, &why));
    EXPECT_EQ(why, Stop::Held);
    EXPECT_EQ(chip.held_report().value_or(HeldReport{}).cause,
              "UsageFault (UNDEFINSTR): undefined instruction");
}

// An SVC is no fault: the core held in the SVCall handler (exception 11) is a plain hold, with no
// fault status.
TEST_F(FaultTest, SvcHoldsInItsHandlerWithoutAFault) {
    Chip chip(image);
    Stop why{};
    EXPECT_FALSE(chip.call("call_svc", {}, 10'000, &why));
    ASSERT_EQ(why, Stop::Held);
    const auto report = chip.held_report();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->faulted) << report->to_string();
    EXPECT_EQ(report->handler, "Default_Handler");
    EXPECT_EQ(chip.reg(kXpsr) & 0x1FF, 11u);
    EXPECT_EQ(chip.read_word(kScsBase + 0xD28), 0u) << "CFSR";
}

TEST_F(FaultTest, SvcStacksTheInstructionAfterIt) {
    Chip chip(image);
    Stop why{};
    EXPECT_FALSE(chip.call("call_svc", {}, 10'000, &why));
    ASSERT_EQ(why, Stop::Held);
    EXPECT_EQ(chip.read_word(chip.reg(kSp) + 24), at("call_svc") + 2);
}

// The bus fault that the stack's fall out of RAM raises cannot be stacked either: the core enters
// HardFault all the same, with the stacking error beside the fault itself.
TEST_F(FaultTest, StackRunningOutOfRamEntersHardFaultWithAStackingError) {
    Chip chip(image);
    const std::array<uint32_t, 1> depth = {100'000};
    Stop why{};
    EXPECT_FALSE(chip.call("dive", depth, 10'000'000, &why));
    EXPECT_EQ(why, Stop::Held);
    const auto report = chip.held_report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->handler, "Default_Handler");
    EXPECT_NE(report->cause.find("BusFault (PRECISERR): write to unmapped address 0x1fff"),
              std::string::npos)
        << report->cause;
    constexpr uint32_t kPreciserr = 1u << 9, kStkerr = 1u << 12, kBfarValid = 1u << 15;
    EXPECT_EQ(chip.read_word(kScsBase + 0xD28), kPreciserr | kStkerr | kBfarValid);
    EXPECT_EQ(chip.read_word(kScsBase + 0xD2C), 1u << 30) << "HFSR.FORCED";
    EXPECT_LT(chip.reg(kSp), kRamBase);
}

TEST_F(FaultTest, MissingOrBadHardFaultVectorLocksUp) {
    // Without the Thumb bit the handler's first instruction faults, in HardFault: lockup.
    for (const uint32_t vector : {0u, at("Default_Handler")}) {
        Chip chip(image);
        ASSERT_TRUE(test::write_word(chip, 0x0C, vector));
        EXPECT_EQ(chip.run(100'000), Stop::Lockup) << std::hex << vector;
        const auto report = chip.held_report();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->lockup, "no usable HardFault vector");
        EXPECT_EQ(report->to_string().rfind("locked up (no usable HardFault vector) after BusFault "
                                            "(PRECISERR): read of unmapped address 0x50000000 at "
                                            "read_nowhere+0x4",
                                            0),
                  0u)
            << report->to_string();
    }
}

TEST_F(FaultTest, FaultInsideHardFaultLocksUp) {
    Chip chip(image);
    ASSERT_TRUE(test::write_word(chip, 0x0C, at("read_nowhere") | 1));
    EXPECT_EQ(chip.run(100'000), Stop::Lockup);
    EXPECT_EQ(chip.held_report().value_or(HeldReport{}).lockup, "a fault in the HardFault handler");
}

TEST_F(FaultTest, ResetVectorWithoutThumbBitFaultsBeforeTheFirstInstruction) {
    auto bytes = test::file_bytes(SIM_FAULTS_ELF);
    // The first program header's p_offset locates the vector table in the file.
    uint32_t phoff = 0;
    std::memcpy(&phoff, &bytes[28], 4);
    uint32_t table = 0;
    std::memcpy(&table, &bytes[phoff + 4], 4);
    bytes[table + 4] &= 0xFE;
    std::string error;
    const auto patched = Image::parse(bytes, error);
    ASSERT_TRUE(patched) << error;
    Chip chip(*patched);
    ASSERT_EQ(chip.run(1000), Stop::Held);
    const auto report = chip.held_report();
    EXPECT_EQ(report->fault_pc, at("Reset_Handler"));
    EXPECT_NE(report->cause.find("UsageFault (INVSTATE)"), std::string::npos);
    EXPECT_EQ(chip.counters().instructions, 0u);
}

// SYSRESETREQ resets the chip as its reset pin does: the core starts again from the vector
// table, RAM keeps what was written, and a write without VECTKEY changes nothing.
TEST(SystemReset, SysresetreqWithTheKeyRestartsTheCoreAndKeepsRam) {
    const Image image = test::load_fixture(SIM_RESET_REQUEST_ELF);
    Chip chip(image);
    ASSERT_EQ(chip.run(100'000), Stop::Held);
    EXPECT_EQ(chip.read_word(image.address_of("boots").value_or(0)), 3u);
    const auto report = chip.held_report();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->faulted);
    EXPECT_EQ(report->handler, "Reset_Handler");
    EXPECT_EQ(chip.reg(kSp), 0x20002000u) << "SP from word 0 again";
}

// An interrupt whose vector cannot be read (the table at VTOR runs off the end of RAM) is a
// HardFault with HFSR.VECTTBL, taken through the part of the table that can be read.
TEST(VectorTable, UnreadableVectorIsAHardFaultWithVecttbl) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    const auto poke = [&](uint32_t address, uint32_t value) {
        ASSERT_TRUE(test::write_word(chip, address, value)) << std::hex << address;
    };
    constexpr uint32_t kTable = kRamBase + kRamSize - 32 * 4;  // exceptions 0-31 in RAM
    const uint32_t hardfault = image.address_of("Default_Handler").value_or(0) | 1;
    poke(kTable + 3 * 4, hardfault);
    poke(kScsBase + 0xD08, kTable);    // VTOR
    poke(kScsBase + 0x100, 1u << 20);  // ISER0: IRQ 20, exception 36, past the table's end
    poke(kScsBase + 0x200, 1u << 20);  // ISPR0
    EXPECT_EQ(chip.run(100'000), Stop::Held);
    EXPECT_EQ(chip.reg(kXpsr) & 0x1FF, 3u);
    EXPECT_EQ(chip.read_word(kScsBase + 0xD2C), 1u << 1) << "HFSR.VECTTBL";
    EXPECT_EQ(chip.reg(kLr), 0xFFFFFFF9u) << "onto the frame the entry pushed";
}

// The board goes on running a held core: what the USART has accepted still goes out.
TEST(HeldCore, SendsTheFramesStillInFlight) {
    const Image image = test::load_fixture(SIM_BYE_THEN_HOLD_ELF);
    Chip chip(image);
    ASSERT_EQ(chip.run(1'000'000), Stop::Held);
    EXPECT_EQ(chip.received(), "bye");
    EXPECT_FALSE(chip.held_report().value_or(HeldReport{}).faulted);
}

struct HoldCase : test_cases::Named {
    const char* routine;
    uint32_t encoding;  // the branch's halfwords as one little-endian word
    uint32_t mask;
};

class HeldTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HeldTest, BranchToSelfWithoutFaultIsReportedAsAPlainHold) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    Stop why{};
    EXPECT_FALSE(chip.call(GetParam().routine, {}, 1'000'000, &why));
    ASSERT_EQ(why, Stop::Held);
    const auto report = chip.held_report();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->faulted);
    EXPECT_EQ(report->handler, GetParam().routine);
    char expected[64];
    std::snprintf(expected, sizeof expected, "held in %s (pc 0x%08x)", GetParam().routine,
                  report->held_pc);
    EXPECT_EQ(report->to_string(), expected);
    EXPECT_EQ(chip.read_word(report->held_pc).value_or(0) & GetParam().mask, GetParam().encoding);
}

INSTANTIATE_TEST_SUITE_P(Encodings, HeldTest,
                         ::testing::Values(HoldCase{"b_narrow", "Reset_Handler", 0xE7FE, 0xFFFF},
                                           HoldCase{"b_w_wide", "hold_wide", 0xBFFEF7FF,
                                                    0xFFFFFFFF}),
                         test_cases::ParamName());

}  // namespace
}  // namespace efr32sim
