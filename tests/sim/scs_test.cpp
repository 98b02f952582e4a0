// The System Control Space model on its own: reset values and write masks, write-one-to-clear,
// the AIRCR key, SysTick's lazy counting, the NVIC's enables, pending and active bits and line
// levels, priority grouping and the choice of the next exception; and one look through a Chip.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

#include "efr32sim/chip.hpp"
#include "scs/scs.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

// Drives a bare Scs object by register offset and explicit cycle number and checks what it reads
// back, with one closing test that reaches the same registers through a Chip. Many checks are
// tables: a parameter struct holds the input and the expected outcome, and one test body applies
// it to a fresh Scs. Time exists only as an argument, so tests where it does not matter pass 0,
// and the SysTick tests pass rising cycles. peek looks at a register as a debugger would, while
// read acts as the core and can change state. Exceptions are addressed by exception number,
// interrupt lines by bit or byte position in the NVIC registers.
constexpr uint32_t kUnread = 0xDEADBEEF;
// The counter moves only with both bits set; the tables below show that either one alone leaves it
// at 0.
constexpr uint32_t kOnCoreClock = Scs::SYST_CSR_ENABLE | Scs::SYST_CSR_CLKSOURCE;
// Interrupt line n is exception kIrq0 + n. Register bits and set_line take the line; pending,
// active and priority take the exception number.
constexpr unsigned kIrq0 = Scs::kFirstIrq;

// An offset that is not answered comes back as kUnread, not 0. Many registers are expected to read
// 0, so a zero default would let a register that had vanished from the model pass.
uint32_t peek(Scs& scs, uint32_t offset, uint64_t now = 0) {
    return scs.peek(offset, now).value_or(kUnread);
}

// Takes the core's path, which has side effects: a read of SYST_CSR returns COUNTFLAG and then
// clears it. Use peek where a check must not disturb the state.
uint32_t read(Scs& scs, uint32_t offset, uint64_t now = 0) {
    return scs.read(offset, now).value_or(kUnread);
}

// The first initialiser fills the Named base. The meaning of value depends on the suite: the reset
// value in ScsResetValue, what an all-ones write leaves in ScsWriteMask.
struct Register : test_cases::Named {
    uint32_t offset;
    uint32_t value;
};

// Reset values, and the registers that are not modelled.

class ScsResetValue : public ::testing::TestWithParam<Register> {};

TEST_P(ScsResetValue, ReadsItsResetValueAfterResetToo) {
    Scs scs;
    const Register& r = GetParam();
    // Checks the state straight after construction, so that the second check shows reset() and the
    // constructor agree.
    EXPECT_EQ(peek(scs, r.offset), r.value);
    // Every writable bit set, then reset: back to the same value.
    scs.write(r.offset, 0xFFFFFFFF, 0);
    // The all-ones write above carries the wrong key for AIRCR and is ignored there. This keyed
    // write does change PRIGROUP, so the AIRCR row really has something for reset() to undo.
    scs.write(Scs::AIRCR, Scs::AIRCR_VECTKEY | Scs::AIRCR_PRIGROUP_MASK, 0);
    scs.reset();
    EXPECT_EQ(peek(scs, r.offset), r.value);
}

// Not all of these start at 0: AIRCR shows its read key in the upper half, ICSR has RETTOBASE set
// while nothing is active, and FPCCR starts with its top two bits set.
INSTANTIATE_TEST_SUITE_P(
    Registers, ScsResetValue,
    ::testing::Values(Register{"ICTR", Scs::ICTR, 1}, Register{"ACTLR", Scs::ACTLR, 0},
                      Register{"SYST_CSR", Scs::SYST_CSR, 0},
                      Register{"SYST_RVR", Scs::SYST_RVR, 0},
                      Register{"SYST_CVR", Scs::SYST_CVR, 0},
                      Register{"SYST_CALIB", Scs::SYST_CALIB, Scs::SYST_CALIB_SKEW},
                      Register{"ISER0", Scs::NVIC_ISER, 0}, Register{"IPR0", Scs::NVIC_IPR, 0},
                      Register{"CPUID", Scs::CPUID, 0x410FC241},
                      Register{"ICSR", Scs::ICSR, Scs::ICSR_RETTOBASE},
                      Register{"VTOR", Scs::VTOR, 0}, Register{"AIRCR", Scs::AIRCR, 0xFA050000},
                      Register{"SCR", Scs::SCR, 0}, Register{"CCR", Scs::CCR, 0x200},
                      Register{"SHPR1", Scs::SHPR1, 0}, Register{"SHPR3", Scs::SHPR3, 0},
                      Register{"SHCSR", Scs::SHCSR, 0}, Register{"CFSR", Scs::CFSR, 0},
                      Register{"HFSR", Scs::HFSR, 0}, Register{"DFSR", Scs::DFSR, 0},
                      Register{"MMFAR", Scs::MMFAR, 0}, Register{"BFAR", Scs::BFAR, 0},
                      Register{"CPACR", Scs::CPACR, 0}, Register{"FPCCR", Scs::FPCCR, 0xC0000000},
                      Register{"FPCAR", Scs::FPCAR, 0}, Register{"FPDSCR", Scs::FPDSCR, 0}),
    test_cases::ParamName());

TEST(ScsUnmodelled, OffsetsOutsideTheModelledRegistersAreNotAnswered) {
    Scs scs;
    // The reserved word at 0, AFSR, ID_PFR0, ISER8 and IPR60 (past the Cortex-M4's 240 lines).
    for (const uint32_t offset : {0x000u, 0xD3Cu, 0xD40u, 0x120u, 0x4F0u, 0xF04u}) {
        // Tests whether the optional is empty, not whether the value is zero, so an offset that
        // answered 0 would fail here.
        EXPECT_FALSE(scs.peek(offset, 0)) << std::hex << offset;
        // The write must report that nobody took it. A read-only register is different: it accepts
        // the write and ignores it.
        EXPECT_FALSE(scs.write(offset, 0, 0)) << std::hex << offset;
    }
}

// What a write of every bit leaves.

class ScsWriteMask : public ::testing::TestWithParam<Register> {};

// The write has to succeed even for read-only registers, which then keep their value. That is what
// separates them from the unmodelled offsets above.
TEST_P(ScsWriteMask, KeepsOnlyTheImplementedBits) {
    Scs scs;
    const Register& r = GetParam();
    EXPECT_TRUE(scs.write(r.offset, 0xFFFFFFFF, 0));
    EXPECT_EQ(peek(scs, r.offset), r.value);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, ScsWriteMask,
    ::testing::Values(
        Register{"ACTLR", Scs::ACTLR, 0x307},
        Register{"SYST_CSR_countflag_read_only", Scs::SYST_CSR, 0x7},
        Register{"SYST_RVR_24_bits", Scs::SYST_RVR, 0x00FFFFFF},
        Register{"SYST_CVR_any_write_clears", Scs::SYST_CVR, 0},
        Register{"SYST_CALIB_read_only", Scs::SYST_CALIB, Scs::SYST_CALIB_SKEW},
        Register{"CPUID_read_only", Scs::CPUID, 0x410FC241},
        Register{"ICTR_read_only", Scs::ICTR, 1}, Register{"VTOR_bits_31_7", Scs::VTOR, 0xFFFFFF80},
        Register{"AIRCR_without_key", Scs::AIRCR, 0xFA050000}, Register{"SCR", Scs::SCR, 0x16},
        Register{"CCR", Scs::CCR, 0x31B},
        Register{"SHPR1_memmanage_busfault_usagefault", Scs::SHPR1, 0x00E0E0E0},
        Register{"SHPR2_svcall", Scs::SHPR2, 0xE0000000},
        Register{"SHPR3_debugmonitor_pendsv_systick", Scs::SHPR3, 0xE0E000E0},
        Register{"MMFAR", Scs::MMFAR, 0xFFFFFFFF}, Register{"BFAR", Scs::BFAR, 0xFFFFFFFF},
        Register{"CPACR_cp10_cp11", Scs::CPACR, 0x00F00000},
        Register{"FPCCR", Scs::FPCCR, 0xC000017B}, Register{"FPCAR", Scs::FPCAR, 0xFFFFFFF8},
        Register{"FPDSCR", Scs::FPDSCR, 0x07C00000},
        Register{"IPR0_bits_7_5", Scs::NVIC_IPR, 0xE0E0E0E0},
        Register{"IPR12_lines_48_to_50", Scs::NVIC_IPR + 48, 0x00E0E0E0},
        Register{"IPR13_past_line_50", Scs::NVIC_IPR + 52, 0},
        Register{"ISER0", Scs::NVIC_ISER, 0xFFFFFFFF},
        Register{"ISER1_lines_32_to_50", Scs::NVIC_ISER + 4, 0x0007FFFF},
        Register{"ISER7_past_line_50", Scs::NVIC_ISER + 28, 0},
        Register{"IABR_read_only", Scs::NVIC_IABR, 0}, Register{"STIR_write_only", Scs::STIR, 0}),
    test_cases::ParamName());

// Write-one-to-clear fault status.

struct Clear : test_cases::Named {
    // Also selects how the bits get recorded: DFSR through record_debug_event, CFSR and HFSR
    // through record_fault.
    uint32_t offset;
    // Status bits raised inside the model before the write.
    uint32_t recorded;
    // The value as a narrow store carries it, shifted down to bit 0. The BFSR case therefore
    // writes CFSR_PRECISERR >> 8 as one byte at lane 1.
    uint32_t written;
    unsigned size;  // of the write, at offset + lane
    // Byte position within the word: 1 for BFSR and 2 for UFSR inside CFSR.
    unsigned lane;
    // The whole word after the write, so a neighbouring byte that was wrongly cleared shows up
    // too.
    uint32_t left;
};

class ScsWriteOneToClear : public ::testing::TestWithParam<Clear> {};

// The bits have to be raised through the model's own entry points, because writing ones to these
// registers clears them and cannot set up a starting state.
TEST_P(ScsWriteOneToClear, ClearsOnlyTheOnesWritten) {
    Scs scs;
    const Clear& c = GetParam();
    if (c.offset == Scs::DFSR) {
        scs.record_debug_event(c.recorded);
    } else {
        // record_fault takes CFSR bits first and HFSR bits second. The register under test gets
        // the recorded bits and the other gets 0; neither fault address is given.
        scs.record_fault(c.offset == Scs::CFSR ? c.recorded : 0,
                         c.offset == Scs::HFSR ? c.recorded : 0, std::nullopt, std::nullopt);
    }
    // Goes through write_bytes even for full words, so word, halfword and byte stores are all
    // checked on one path.
    EXPECT_TRUE(scs.write_bytes(c.offset + c.lane, c.written, c.size, 0));
    EXPECT_EQ(peek(scs, c.offset), c.left);
}

// The row with unimplemented bits records all ones and then writes 0, which clears nothing. What
// is left, 0x030FBFBB, is therefore the set of bits that recording itself accepts.
INSTANTIATE_TEST_SUITE_P(
    Registers, ScsWriteOneToClear,
    ::testing::Values(
        Clear{"cfsr_word", Scs::CFSR, Scs::CFSR_NOCP | Scs::CFSR_PRECISERR | Scs::CFSR_BFARVALID,
              Scs::CFSR_PRECISERR | Scs::CFSR_BFARVALID, 4, 0, Scs::CFSR_NOCP},
        Clear{"cfsr_unimplemented_bits_never_set", Scs::CFSR, 0xFFFFFFFF, 0, 4, 0, 0x030FBFBB},
        Clear{"bfsr_byte_leaves_ufsr", Scs::CFSR, Scs::CFSR_NOCP | Scs::CFSR_PRECISERR,
              Scs::CFSR_PRECISERR >> 8, 1, 1, Scs::CFSR_NOCP},
        Clear{"ufsr_halfword_leaves_bfsr", Scs::CFSR, Scs::CFSR_UNALIGNED | Scs::CFSR_IBUSERR,
              Scs::CFSR_UNALIGNED >> 16, 2, 2, Scs::CFSR_IBUSERR},
        Clear{"hfsr", Scs::HFSR, Scs::HFSR_FORCED | Scs::HFSR_VECTTBL, Scs::HFSR_FORCED, 4, 0,
              Scs::HFSR_VECTTBL},
        Clear{"dfsr", Scs::DFSR, Scs::DFSR_BKPT | Scs::DFSR_HALTED, Scs::DFSR_BKPT, 4, 0,
              Scs::DFSR_HALTED}),
    test_cases::ParamName());

// The third argument of record_fault is for MMFAR and the fourth for BFAR. Each is stored only if
// the same call also passes the matching valid bit.
TEST(ScsFaultAddress, WrittenOnlyWithItsValidBit) {
    Scs scs;
    // Both addresses are supplied but neither valid bit is, so both registers must stay at 0.
    scs.record_fault(Scs::CFSR_PRECISERR, 0, 0x11111111, 0x22222222);
    EXPECT_EQ(peek(scs, Scs::MMFAR), 0u);
    EXPECT_EQ(peek(scs, Scs::BFAR), 0u);
    scs.record_fault(Scs::CFSR_PRECISERR | Scs::CFSR_BFARVALID, 0, std::nullopt, 0x50000000);
    EXPECT_EQ(peek(scs, Scs::BFAR), 0x50000000u);
    scs.record_fault(Scs::CFSR_DACCVIOL | Scs::CFSR_MMARVALID, 0, 0x60000000, std::nullopt);
    EXPECT_EQ(peek(scs, Scs::MMFAR), 0x60000000u);
    // Fault status accumulates over the three calls: the later MemManage fault adds its bits and
    // does not replace those of the bus fault.
    EXPECT_EQ(scs.cfsr(),
              Scs::CFSR_PRECISERR | Scs::CFSR_BFARVALID | Scs::CFSR_DACCVIOL | Scs::CFSR_MMARVALID);
    scs.record_fault(0, Scs::HFSR_FORCED, std::nullopt, std::nullopt);
    EXPECT_EQ(scs.hfsr(), Scs::HFSR_FORCED);
}

// Narrow writes: the byte-accessible registers keep their other bytes.

TEST(ScsByteWrite, PriorityBytesKeepTheirNeighbours) {
    Scs scs;
    scs.write(Scs::NVIC_IPR, 0x20406080, 0);
    EXPECT_TRUE(scs.write_bytes(Scs::NVIC_IPR + 1, 0xE0, 1, 0));
    EXPECT_EQ(peek(scs, Scs::NVIC_IPR), 0x2040E080u);
    EXPECT_TRUE(scs.write_bytes(Scs::NVIC_IPR + 2, 0xA0C0, 2, 0));
    EXPECT_EQ(peek(scs, Scs::NVIC_IPR), 0xA0C0E080u);
    scs.write(Scs::SHPR3, 0x40400000, 0);  // PendSV 0x40, SysTick 0x40
    // Byte 3 of SHPR3 is SysTick's priority. PendSV in byte 2 must not move.
    EXPECT_TRUE(scs.write_bytes(Scs::SHPR3 + 3, 0xC0, 1, 0));
    EXPECT_EQ(scs.priority(Scs::kSystick), 0xC0);
    EXPECT_EQ(scs.priority(Scs::kPendsv), 0x40);
}

TEST(ScsByteWrite, SetAndClearRegistersActOnlyOnTheBytesWritten) {
    Scs scs;
    scs.write(Scs::NVIC_ISER, 0x0101, 0);  // lines 0 and 8
    EXPECT_TRUE(scs.write_bytes(Scs::NVIC_ICER + 1, 0x01, 1, 0));
    EXPECT_EQ(peek(scs, Scs::NVIC_ISER), 0x0001u);
}

TEST(ScsByteWrite, ShcsrEnableHalfwordLeavesTheStateBits) {
    Scs scs;
    // Gives the low half of SHCSR a state bit that a careless halfword write could lose.
    scs.set_active(Scs::kMemManage);
    // A write that covers the low half sets exception state from its bits, zeros included. This
    // store covers only the enables in bits 16 to 18, so MemManage has to stay active.
    EXPECT_TRUE(scs.write_bytes(Scs::SHCSR + 2, 0x0007, 2, 0));
    EXPECT_EQ(peek(scs, Scs::SHCSR), Scs::SHCSR_MEMFAULTACT | 0x00070000u);
    EXPECT_TRUE(scs.active(Scs::kMemManage));
}

// AIRCR: only a write with the key counts.

struct AircrWrite : test_cases::Named {
    uint32_t value;
    // Expected PRIGROUP after the write; 0 means it was left at its reset value.
    uint32_t prigroup;
    // Whether the write left a reset request to be taken.
    bool reset_request;
    // Whether SVCall, made active before the write, is active after it; only a keyed VECTCLRACTIVE
    // clears it.
    bool still_active;
};

class ScsAircr : public ::testing::TestWithParam<AircrWrite> {};

TEST_P(ScsAircr, KeyDecides) {
    Scs scs;
    const AircrWrite& a = GetParam();
    // VECTCLRACTIVE needs an active exception to clear, otherwise the last check would hold for
    // every row.
    scs.set_active(Scs::kSvcall);
    scs.write(Scs::AIRCR, a.value, 0);
    // The upper half reads as the status key whatever was written, and the request bits read as 0.
    // With PRIGROUP 5 the word is 0xFA050500.
    EXPECT_EQ(peek(scs, Scs::AIRCR), 0xFA050000u | a.prigroup << Scs::AIRCR_PRIGROUP_SHIFT);
    // Taking the request also consumes it, so one write leads to one reset and not to a reset at
    // each later check.
    EXPECT_EQ(scs.take_reset_request(), a.reset_request);
    EXPECT_FALSE(scs.take_reset_request());  // once
    EXPECT_EQ(scs.active(Scs::kSvcall), a.still_active);
}

// All the bits that would have an effect, without a key. Both ignored rows use it, so only the
// upper halfword decides the outcome.
constexpr uint32_t kAll =
    Scs::AIRCR_PRIGROUP_MASK | Scs::AIRCR_SYSRESETREQ | Scs::AIRCR_VECTCLRACTIVE;
// The read key is not the write key. Software that reads AIRCR, changes a bit and writes the word
// back has no effect until it puts in VECTKEY.
INSTANTIATE_TEST_SUITE_P(
    Writes, ScsAircr,
    ::testing::Values(AircrWrite{"no_key_ignored", kAll, 0, false, true},
                      AircrWrite{"read_key_ignored", Scs::AIRCR_VECTKEYSTAT | kAll, 0, false, true},
                      AircrWrite{"prigroup", Scs::AIRCR_VECTKEY | 5u << 8, 5, false, true},
                      AircrWrite{"sysresetreq", Scs::AIRCR_VECTKEY | Scs::AIRCR_SYSRESETREQ, 0,
                                 true, true},
                      AircrWrite{"vectclractive", Scs::AIRCR_VECTKEY | Scs::AIRCR_VECTCLRACTIVE, 0,
                                 false, false}),
    test_cases::ParamName());

// SysTick: RVR 9, CVR cleared, then CSR written at cycle 100. From 0 it reloads at 101 and steps
// from 1 to 0 at 110, 120, ...

struct Tick : test_cases::Named {
    uint32_t csr;
    uint32_t rvr;
    // The cycle at which the registers are looked at; the counter was enabled at 100.
    uint64_t now;
    uint32_t cvr;
    bool countflag;
    // Needs both the step from 1 to 0 and TICKINT; COUNTFLAG needs only the step.
    bool systick_pending;
};

// The counter is cleared before it is enabled, so the first count finds 0 and loads RVR. With rvr
// 9 that gives 9 at cycle 101 and a period of rvr + 1 = 10 cycles.
Scs started_systick(uint32_t csr, uint32_t rvr) {
    Scs scs;
    scs.write(Scs::SYST_RVR, rvr, 0);
    // The value written is irrelevant, since any write to CVR clears it. 12345 would show up in
    // the count if it were stored.
    scs.write(Scs::SYST_CVR, 12345, 0);
    scs.write(Scs::SYST_CSR, csr, 100);
    return scs;
}

class ScsSysTickCount : public ::testing::TestWithParam<Tick> {};

TEST_P(ScsSysTickCount, CounterAndFlagsAtThatCycle) {
    const Tick& t = GetParam();
    Scs scs = started_systick(t.csr, t.rvr);
    // This peek also brings the model forward to t.now. The counter is not stepped each cycle but
    // worked out when a call supplies the time.
    EXPECT_EQ(peek(scs, Scs::SYST_CVR, t.now), t.cvr);
    EXPECT_EQ((peek(scs, Scs::SYST_CSR, t.now) & Scs::SYST_CSR_COUNTFLAG) != 0, t.countflag);
    // pending takes no cycle and reports the state as last brought up to date, so it has to come
    // after the peeks at t.now.
    EXPECT_EQ(scs.pending(Scs::kSystick), t.systick_pending);
    // SysTick is the only possible source here and, as a system exception, needs no NVIC enable,
    // so the two answers must match.
    EXPECT_EQ(scs.any_pending(), t.systick_pending);
}

constexpr uint32_t kTickint = kOnCoreClock | Scs::SYST_CSR_TICKINT;
// In the second period the counter steps to 0 at 120 and reloads to 9 at 121, so at 125 it shows
// 5. COUNTFLAG is still set at 111 and 125 because peeks do not clear it. With a reload value of 0
// there is never a step from 1 to 0, and so no flag.
INSTANTIATE_TEST_SUITE_P(
    Cycles, ScsSysTickCount,
    ::testing::Values(
        Tick{"enabled_not_yet_counted", kOnCoreClock, 9, 100, 0, false, false},
        Tick{"first_count_reloads", kOnCoreClock, 9, 101, 9, false, false},
        Tick{"counting_down", kOnCoreClock, 9, 105, 5, false, false},
        Tick{"one_before_the_step", kOnCoreClock, 9, 109, 1, false, false},
        Tick{"one_to_zero_sets_countflag", kOnCoreClock, 9, 110, 0, true, false},
        Tick{"reloads_after_zero", kOnCoreClock, 9, 111, 9, true, false},
        Tick{"second_period", kOnCoreClock, 9, 125, 5, true, false},
        Tick{"tickint_pends_systick", kTickint, 9, 110, 0, true, true},
        Tick{"tickint_not_before_the_step", kTickint, 9, 109, 1, false, false},
        Tick{"reload_zero_stays_at_zero", kOnCoreClock, 0, 500, 0, false, false},
        Tick{"reference_clock_does_not_count", Scs::SYST_CSR_ENABLE, 9, 500, 0, false, false},
        Tick{"disabled_does_not_count", Scs::SYST_CSR_CLKSOURCE, 9, 500, 0, false, false}),
    test_cases::ParamName());

TEST(ScsSysTick, CoreReadClearsCountflagAndDebuggerReadDoesNot) {
    Scs scs = started_systick(kOnCoreClock, 9);
    // Looked at twice, because the first peek would reveal a clearing side effect only in the
    // second.
    EXPECT_NE(peek(scs, Scs::SYST_CSR, 110) & Scs::SYST_CSR_COUNTFLAG, 0u);
    EXPECT_NE(peek(scs, Scs::SYST_CSR, 110) & Scs::SYST_CSR_COUNTFLAG, 0u);
    // The read returns the flag first and clears it afterwards, so the core sees each wrap once.
    EXPECT_EQ(read(scs, Scs::SYST_CSR, 110), kOnCoreClock | Scs::SYST_CSR_COUNTFLAG);
    EXPECT_EQ(read(scs, Scs::SYST_CSR, 111), kOnCoreClock);
    // The next wrap, ten cycles after the first, sets the flag again.
    EXPECT_EQ(read(scs, Scs::SYST_CSR, 120), kOnCoreClock | Scs::SYST_CSR_COUNTFLAG);
    // The read at 120 cleared the flag, so at 121 CSR equals the polled value. The wrap at 130 is
    // what can change it, and the poll answers Event.
    EXPECT_EQ(scs.poll(Scs::SYST_CSR, kOnCoreClock, 121), Poll::Event);
}

TEST(ScsSysTick, CvrWriteClearsCounterAndCountflag) {
    Scs scs = started_systick(kOnCoreClock, 9);
    scs.advance(112);  // wrapped at 110, now at 8
    // Clears the counter and the flag together, and 0xFFFFFF is not loaded.
    scs.write(Scs::SYST_CVR, 0xFFFFFF, 112);
    EXPECT_EQ(peek(scs, Scs::SYST_CSR, 112), kOnCoreClock);
    EXPECT_EQ(peek(scs, Scs::SYST_CVR, 113), 9u);  // reloads at the next count
    // The write at 112 restarts the period: reload to 9 at 113, then nine counts down to 0 at 122.
    // Without it the next wrap would have been at 120.
    EXPECT_EQ(scs.next_event(113), 122u);
}

TEST(ScsSysTick, NewReloadValueTakesEffectAtTheNextReload) {
    Scs scs = started_systick(kOnCoreClock, 9);
    // The counter is at 5 here and goes on to 4 at 106 and 0 at 110. Only the reload at 111 picks
    // up the 3.
    scs.write(Scs::SYST_RVR, 3, 105);
    EXPECT_EQ(peek(scs, Scs::SYST_CVR, 106), 4u);
    EXPECT_EQ(peek(scs, Scs::SYST_CVR, 111), 3u);
    EXPECT_EQ(scs.next_event(111), std::nullopt)
        << "COUNTFLAG is set: the next step changes nothing";
    // The value is of no interest. The clear makes the next wrap observable again, and from 3 at
    // cycle 111 it comes at 114.
    scs.read(Scs::SYST_CSR, 111);  // clears COUNTFLAG
    EXPECT_EQ(scs.next_event(111), 114u);
}

TEST(ScsSysTick, DisablingFreezesTheCounter) {
    Scs scs = started_systick(kOnCoreClock, 9);
    // Keeps CLKSOURCE and drops ENABLE, so the counter stops at the 5 it had reached by cycle 105.
    scs.write(Scs::SYST_CSR, Scs::SYST_CSR_CLKSOURCE, 105);
    EXPECT_EQ(peek(scs, Scs::SYST_CVR, 1000), 5u);
    EXPECT_FALSE(scs.next_event(1000));
    scs.write(Scs::SYST_CSR, kOnCoreClock, 2000);
    // Enabling resumes from the kept 5 and does not reload: five counts from 2000 give 2005. A
    // counter starting from 0 would wrap at 2010.
    EXPECT_EQ(scs.next_event(2000), 2005u);
}

struct NextWrap : test_cases::Named {
    uint32_t csr;
    uint32_t rvr;
    // Empty means the model is never told about cycles after the enable at 100.
    std::optional<uint64_t> advanced_to;
    // The cycle passed to next_event, which may be later than the one the model was advanced to.
    uint64_t asked_at;
    // Empty when no coming step would change anything visible.
    std::optional<uint64_t> event;
    bool csr_read = false;  // the core read SYST_CSR (clearing COUNTFLAG) at advanced_to
};

class ScsSysTickEvent : public ::testing::TestWithParam<NextWrap> {};

TEST_P(ScsSysTickEvent, NextOneToZeroStep) {
    const NextWrap& n = GetParam();
    Scs scs = started_systick(n.csr, n.rvr);
    // The order matters: advancing past a wrap sets COUNTFLAG, and only then can the core's read
    // clear it. Without that read the flag stays set and the next wrap is no event.
    if (n.advanced_to) {
        scs.advance(*n.advanced_to);
        if (n.csr_read) {
            scs.read(Scs::SYST_CSR, *n.advanced_to);
        }
    }
    EXPECT_EQ(scs.next_event(n.asked_at), n.event);
}

// Left at cycle 100 but asked at 115, the model has a wrap at 110 that is overdue, and it answers
// 115 and not a time in the past. The 24-bit row starts just after the reload at 101, so the wrap
// lies a full 0xFFFFFF counts ahead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScsSysTickEvent,
    ::testing::Values(
        NextWrap{"first_step", kOnCoreClock, 9, std::nullopt, 100, 110},
        NextWrap{"after_the_first_step", kOnCoreClock, 9, 110, 110, 120, true},
        NextWrap{"mid_period", kOnCoreClock, 9, 115, 115, 120, true},
        // COUNTFLAG already set and nothing to pend: a poll of anything else waits for nothing.
        NextWrap{"countflag_left_set", kOnCoreClock, 9, 115, 115, std::nullopt},
        NextWrap{"systick_left_pending", kOnCoreClock | Scs::SYST_CSR_TICKINT, 9, 115, 115,
                 std::nullopt},
        NextWrap{"due_but_not_advanced", kOnCoreClock, 9, std::nullopt, 115, 115},
        NextWrap{"full_24_bit_period", kOnCoreClock, 0xFFFFFF, 101, 101, 101 + 0xFFFFFFull},
        NextWrap{"reload_zero", kOnCoreClock, 0, std::nullopt, 100, std::nullopt},
        NextWrap{"reference_clock", Scs::SYST_CSR_ENABLE, 9, std::nullopt, 100, std::nullopt},
        NextWrap{"disabled", Scs::SYST_CSR_CLKSOURCE | Scs::SYST_CSR_TICKINT, 9, std::nullopt, 100,
                 std::nullopt}),
    test_cases::ParamName());

// Reported only for a counter that is enabled with CLKSOURCE clear. The last line has CLKSOURCE
// clear too, but a disabled counter is not waiting for any clock.
TEST(ScsSysTick, ReferenceClockIsReportedAsNotCounting) {
    EXPECT_TRUE(started_systick(Scs::SYST_CSR_ENABLE, 9).systick_on_reference_clock());
    EXPECT_FALSE(started_systick(kOnCoreClock, 9).systick_on_reference_clock());
    EXPECT_FALSE(started_systick(0, 9).systick_on_reference_clock());
}

// NVIC: enables, pending and active bits, and level-sensitive lines.

TEST(ScsNvic, EnableAndPendingRegistersSetClearAndReadBack) {
    Scs scs;
    scs.write(Scs::NVIC_ISER + 4, 1u << 18, 0);  // line 50
    // The set and clear registers are two views of one set of bits, so either reads back the
    // enabled lines.
    EXPECT_EQ(peek(scs, Scs::NVIC_ICER + 4), 1u << 18);
    scs.write(Scs::NVIC_ISPR, 1u << 12 | 1u << 13, 0);
    EXPECT_EQ(peek(scs, Scs::NVIC_ICPR), 1u << 12 | 1u << 13);
    EXPECT_TRUE(scs.pending(kIrq0 + 13));
    scs.write(Scs::NVIC_ICPR, 1u << 12, 0);
    EXPECT_EQ(peek(scs, Scs::NVIC_ISPR), 1u << 13);
    scs.write(Scs::NVIC_ICER + 4, 1u << 18, 0);
    EXPECT_EQ(peek(scs, Scs::NVIC_ISER + 4), 0u);
    scs.set_active(kIrq0 + 33);
    EXPECT_EQ(peek(scs, Scs::NVIC_IABR + 4), 1u << 1);
    // STIR takes a line number and not a mask. The final check expects bit 18 alone, so the write
    // of 51 must leave no trace.
    scs.write(Scs::STIR, 50, 0);
    scs.write(Scs::STIR, 51, 0);  // no such line
    EXPECT_EQ(peek(scs, Scs::NVIC_ISPR + 4), 1u << 18);
}

TEST(ScsNvic, OnlyEnabledInterruptsCountAsPending) {
    Scs scs;
    // The pending bit can be set while the line is disabled, but it counts for nothing until the
    // enable arrives.
    scs.set_pending(kIrq0 + 12);
    EXPECT_FALSE(scs.any_pending());
    // 256 is the priority with nothing active, less urgent than the whole configurable range, so
    // only the missing enable can hold the interrupt back.
    EXPECT_FALSE(scs.next_to_take(256));
    scs.write(Scs::NVIC_ISER, 1u << 12, 0);
    EXPECT_TRUE(scs.any_pending());
    EXPECT_EQ(scs.next_to_take(256), kIrq0 + 12);
    scs.write(Scs::NVIC_ICER, 1u << 12, 0);
    scs.write(Scs::ICSR, Scs::ICSR_PENDSVSET, 0);  // system exceptions need no enable
    EXPECT_TRUE(scs.any_pending());
    EXPECT_EQ(scs.next_to_take(256), Scs::kPendsv);
}

TEST(ScsNvic, AssertedLineKeepsItsInterruptPendingUntilTaken) {
    Scs scs;
    const unsigned e = kIrq0 + 12;
    scs.set_line(12, true);
    EXPECT_TRUE(scs.pending(e));
    // Clearing the pending bit cannot win against an asserted line; the device has to drop the
    // line first.
    scs.write(Scs::NVIC_ICPR, 1u << 12, 0);
    EXPECT_TRUE(scs.pending(e));  // sampled again at once
    // Taking an exception is these two calls together: the pending bit goes and the active bit
    // comes.
    scs.clear_pending(e);
    scs.set_active(e);
    EXPECT_FALSE(scs.pending(e));  // taken: active, and no longer pending
    EXPECT_TRUE(scs.active(e));
    // The return samples the line again. A handler that does not quiet its device is entered once
    // more.
    scs.clear_active(e);
    EXPECT_TRUE(scs.pending(e));  // returned with the line still asserted
    scs.set_active(e);
    // Dropped while the handler is active, so the return on the next line finds nothing to make
    // pending.
    scs.set_line(12, false);
    scs.clear_active(e);
    EXPECT_FALSE(scs.pending(e));
    // Asserting the line latches the pending bit, and dropping it before the interrupt is taken
    // does not withdraw it.
    scs.set_line(12, true);
    scs.set_line(12, false);
    EXPECT_TRUE(scs.pending(e));  // a pulse stays pending
}

TEST(ScsNvic, IcsrShowsActivePendingAndTheSysTickAndPendSvBits) {
    Scs scs;
    scs.write(Scs::NVIC_ISER, 1u << 3, 0);
    scs.set_active(kIrq0 + 3);
    scs.set_active(Scs::kSvcall);  // preempted the interrupt
    // 11 is SVCall's exception number. RETTOBASE is missing from the sum because two exceptions
    // are active, and a return would only lead back to the interrupt.
    EXPECT_EQ(peek(scs, Scs::ICSR) & (Scs::ICSR_VECTACTIVE_MASK | Scs::ICSR_RETTOBASE), 11u);
    scs.clear_active(Scs::kSvcall);
    EXPECT_EQ(peek(scs, Scs::ICSR) & (Scs::ICSR_VECTACTIVE_MASK | Scs::ICSR_RETTOBASE),
              (kIrq0 + 3) | Scs::ICSR_RETTOBASE);
    scs.set_pending(kIrq0 + 7);  // disabled: pending, not yet a vector to take
    // ISRPENDING counts a disabled interrupt, whereas VECTPENDING stays 0 because it names only an
    // exception that could be taken.
    EXPECT_EQ(peek(scs, Scs::ICSR) & (Scs::ICSR_ISRPENDING | Scs::ICSR_VECTPENDING_MASK),
              Scs::ICSR_ISRPENDING);
    scs.write(Scs::ICSR, Scs::ICSR_PENDSTSET | Scs::ICSR_PENDSVSET | Scs::ICSR_NMIPENDSET, 0);
    // The mask drops bits 0 to 11, which hold the active vector and RETTOBASE. Of the four pending
    // exceptions VECTPENDING names the NMI, the most urgent.
    EXPECT_EQ(peek(scs, Scs::ICSR) & 0xFFFFF000, Scs::ICSR_NMIPENDSET | Scs::ICSR_PENDSVSET |
                                                     Scs::ICSR_PENDSTSET | Scs::ICSR_ISRPENDING |
                                                     Scs::kNmi << Scs::ICSR_VECTPENDING_SHIFT);
    // The clear bits act on SysTick and PendSV alone, so the NMI stays pending.
    scs.write(Scs::ICSR, Scs::ICSR_PENDSTCLR | Scs::ICSR_PENDSVCLR, 0);
    EXPECT_FALSE(scs.pending(Scs::kSystick));
    EXPECT_FALSE(scs.pending(Scs::kPendsv));
    EXPECT_TRUE(scs.pending(Scs::kNmi));
}

TEST(ScsShcsr, StateBitsShowAndSetTheExceptionStateEnablesAreStored) {
    Scs scs;
    scs.set_active(Scs::kSvcall);
    scs.set_pending(Scs::kUsageFault);
    EXPECT_EQ(peek(scs, Scs::SHCSR), Scs::SHCSR_SVCALLACT | Scs::SHCSR_USGFAULTPENDED);
    // The state bits are written and not merely set: SVCall's active bit and UsageFault's pending
    // bit are 0 in this value, so both states are dropped while PendSV becomes active.
    scs.write(Scs::SHCSR, Scs::SHCSR_PENDSVACT | Scs::SHCSR_BUSFAULTENA, 0);
    EXPECT_FALSE(scs.active(Scs::kSvcall));
    EXPECT_FALSE(scs.pending(Scs::kUsageFault));
    EXPECT_TRUE(scs.active(Scs::kPendsv));
    EXPECT_TRUE(scs.fault_enabled(Scs::kBusFault));
    EXPECT_FALSE(scs.fault_enabled(Scs::kUsageFault));
    // HardFault has no enable in SHCSR, and asking about it gives false, not true.
    EXPECT_FALSE(scs.fault_enabled(Scs::kHardFault));
}

struct Cpacr : test_cases::Named {
    // Two bits for each coprocessor: CP10 in bits 20 and 21, CP11 in bits 22 and 23.
    uint32_t value;
    bool enabled;
};

class ScsCpacr : public ::testing::TestWithParam<Cpacr> {};

// Both fields must hold a granting value. 0x00500000 puts 1 in each and counts as enabled, with no
// regard to privilege since fpu_enabled is not told it; 0x00A00000 puts the reserved 2 in each and
// does not.
TEST_P(ScsCpacr, BothCoprocessorsMustGrantAccess) {
    Scs scs;
    scs.write(Scs::CPACR, GetParam().value, 0);
    EXPECT_EQ(scs.fpu_enabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Values, ScsCpacr,
                         ::testing::Values(Cpacr{"denied", 0, false},
                                           Cpacr{"cp10_only", 0x00300000, false},
                                           Cpacr{"full", 0x00F00000, true},
                                           Cpacr{"privileged", 0x00500000, true},
                                           Cpacr{"reserved_value", 0x00A00000, false}),
                         test_cases::ParamName());

// Priorities: grouping, the execution priority and the next exception.

struct Grouping : test_cases::Named {
    uint32_t prigroup;
    // Signed, because the fixed priorities are negative.
    int priority;
    int group;
};

class ScsGroupPriority : public ::testing::TestWithParam<Grouping> {};

// Bits from PRIGROUP down are subpriority and are masked off. With PRIGROUP 5, 0xE0 loses bit 5
// and becomes 0xC0; with 4 nothing changes, as the implemented bits start at 5. Negative
// priorities must bypass the mask, which would turn -1 into another number.
TEST_P(ScsGroupPriority, BitsAbovePrigroup) {
    Scs scs;
    const Grouping& g = GetParam();
    scs.write(Scs::AIRCR, Scs::AIRCR_VECTKEY | g.prigroup << Scs::AIRCR_PRIGROUP_SHIFT, 0);
    EXPECT_EQ(scs.group_priority(g.priority), g.group);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScsGroupPriority,
                         ::testing::Values(Grouping{"prigroup0_all_three_bits", 0, 0xE0, 0xE0},
                                           Grouping{"prigroup4_all_three_bits", 4, 0xA0, 0xA0},
                                           Grouping{"prigroup5_two_bits", 5, 0xE0, 0xC0},
                                           Grouping{"prigroup6_one_bit", 6, 0xE0, 0x80},
                                           Grouping{"prigroup7_no_group", 7, 0xE0, 0},
                                           Grouping{"hardfault_fixed", 7, -1, -1}),
                         test_cases::ParamName());

TEST(ScsPriority, FixedAndConfigured) {
    Scs scs;
    // One byte each from the bottom: MemManage 0x20, BusFault 0x40 and UsageFault 0x60.
    scs.write(Scs::SHPR1, 0x00604020, 0);
    scs.write(Scs::NVIC_IPR + 12, 0xFF, 0);
    EXPECT_EQ(scs.priority(Scs::kReset), -3);
    EXPECT_EQ(scs.priority(Scs::kNmi), -2);
    EXPECT_EQ(scs.priority(Scs::kHardFault), -1);
    EXPECT_EQ(scs.priority(Scs::kMemManage), 0x20);
    EXPECT_EQ(scs.priority(Scs::kUsageFault), 0x60);
    EXPECT_EQ(scs.priority(kIrq0 + 12), 0xE0);
}

struct Exception {
    // An exception number, so interrupt lines are given as kIrq0 + n.
    unsigned number;
    uint32_t priority;
};

// Sets the priority of each exception (SHPR or IPR byte; fixed ones ignored).
void set_priorities(Scs& scs, std::initializer_list<Exception> list) {
    for (const Exception& e : list) {
        if (e.number >= Scs::kFirstIrq) {
            scs.write_bytes(Scs::NVIC_IPR + (e.number - Scs::kFirstIrq), e.priority, 1, 0);
        } else if (e.number >= Scs::kMemManage) {
            scs.write_bytes(Scs::SHPR1 + (e.number - Scs::kMemManage), e.priority, 1, 0);
        }
    }
}

struct Preemption : test_cases::Named {
    uint32_t prigroup;
    std::vector<Exception> pending;
    uint32_t disabled_irqs;  // bit n: IRQ n stays disabled
    // What the core is running at: 256 with nothing active, 0 as under PRIMASK, -1 as under
    // FAULTMASK.
    int execution_priority;
    // Empty when nothing pending is urgent enough to be taken.
    std::optional<unsigned> taken;
};

class ScsNextToTake : public ::testing::TestWithParam<Preemption> {};

TEST_P(ScsNextToTake, GroupThenSubpriorityThenNumber) {
    Scs scs;
    const Preemption& p = GetParam();
    scs.write(Scs::AIRCR, Scs::AIRCR_VECTKEY | p.prigroup << Scs::AIRCR_PRIGROUP_SHIFT, 0);
    scs.write(Scs::NVIC_ISER, ~p.disabled_irqs, 0);
    for (const Exception& e : p.pending) {
        set_priorities(scs, {e});
        scs.set_pending(e.number);
    }
    // A candidate must have a group priority strictly lower than the execution priority; equality
    // is not enough.
    EXPECT_EQ(scs.next_to_take(p.execution_priority), p.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScsNextToTake,
    ::testing::Values(
        Preemption{"lower_group_first", 0, {{kIrq0, 0x40}, {kIrq0 + 1, 0x20}}, 0, 256, kIrq0 + 1},
        Preemption{"same_group_lower_subpriority",
                   5,
                   {{kIrq0, 0x60}, {kIrq0 + 1, 0x40}},
                   0,
                   256,
                   kIrq0 + 1},
        Preemption{"same_priority_lower_number",
                   0,
                   {{kIrq0 + 5, 0x20}, {kIrq0 + 2, 0x20}},
                   0,
                   256,
                   kIrq0 + 2},
        Preemption{"disabled_interrupt_waits",
                   0,
                   {{kIrq0, 0x00}, {kIrq0 + 1, 0x80}},
                   1u << 0,
                   256,
                   kIrq0 + 1},
        Preemption{"nothing_enabled", 0, {{kIrq0, 0x00}}, 1u << 0, 256, std::nullopt},
        Preemption{"system_exception_beats_interrupt",
                   0,
                   {{kIrq0, 0x20}, {Scs::kPendsv, 0x00}},
                   0,
                   256,
                   Scs::kPendsv},
        Preemption{"nmi_over_everything", 0, {{kIrq0, 0x00}, {Scs::kNmi, 0}}, 0, -1, Scs::kNmi},
        Preemption{"equal_group_does_not_preempt", 0, {{kIrq0, 0x40}}, 0, 0x40, std::nullopt},
        Preemption{"more_urgent_group_preempts", 0, {{kIrq0, 0x20}}, 0, 0x40, kIrq0},
        Preemption{"subpriority_alone_does_not_preempt", 5, {{kIrq0, 0x40}}, 0, 0x40, std::nullopt},
        Preemption{"primask_holds_configurable",
                   0,
                   {{kIrq0, 0x00}, {Scs::kSvcall, 0x00}},
                   0,
                   0,
                   std::nullopt},
        Preemption{"faultmask_holds_hardfault", 0, {{Scs::kHardFault, 0}}, 0, -1, std::nullopt}),
    test_cases::ParamName());

struct Execution : test_cases::Named {
    uint32_t prigroup;
    std::vector<Exception> active;
    uint32_t primask;
    // The register value as written, before masking and grouping.
    uint32_t basepri;
    uint32_t faultmask;
    // Lower is more urgent; 256 stands for no active exception and no mask.
    int priority;
};

class ScsExecutionPriority : public ::testing::TestWithParam<Execution> {};

// The result is the most urgent of what the active exceptions and the three masks ask for, with
// group priorities compared and not raw ones.
TEST_P(ScsExecutionPriority, ActiveExceptionsAndMasks) {
    Scs scs;
    const Execution& x = GetParam();
    scs.write(Scs::AIRCR, Scs::AIRCR_VECTKEY | x.prigroup << Scs::AIRCR_PRIGROUP_SHIFT, 0);
    for (const Exception& e : x.active) {
        set_priorities(scs, {e});
        scs.set_active(e.number);
    }
    EXPECT_EQ(scs.execution_priority(x.primask, x.basepri, x.faultmask), x.priority);
}

// BASEPRI is grouped as well: 0x60 with PRIGROUP 6 becomes 0x00. A BASEPRI of 0x10 has only
// unimplemented bits, so it counts as 0, which switches the mask off and does not boost to 0.
// FAULTMASK gives -1 whatever the other masks hold, yet an active NMI stays at -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScsExecutionPriority,
    ::testing::Values(
        Execution{"thread_mode", 0, {}, 0, 0, 0, 256},
        Execution{"active_interrupt", 0, {{kIrq0, 0x60}}, 0, 0, 0, 0x60},
        Execution{"group_part_only", 5, {{kIrq0, 0x60}}, 0, 0, 0, 0x40},
        Execution{"most_urgent_active", 0, {{kIrq0, 0x60}, {Scs::kSvcall, 0x20}}, 0, 0, 0, 0x20},
        Execution{"basepri_boosts", 0, {{kIrq0, 0x60}}, 0, 0x40, 0, 0x40},
        Execution{"basepri_as_group", 6, {}, 0, 0x60, 0, 0x00},
        Execution{"basepri_less_urgent_than_active", 0, {{kIrq0, 0x40}}, 0, 0x80, 0, 0x40},
        Execution{"basepri_unimplemented_bits_only", 0, {}, 0, 0x10, 0, 256},
        Execution{"primask", 0, {{kIrq0, 0x60}}, 1, 0, 0, 0},
        Execution{"faultmask", 0, {}, 1, 0x20, 1, -1},
        Execution{"hardfault_active", 0, {{Scs::kHardFault, 0}}, 0, 0, 0, -1},
        Execution{"nmi_active_under_faultmask", 0, {{Scs::kNmi, 0}}, 0, 0, 1, -2}),
    test_cases::ParamName());

// Through the chip: the core's view and the debugger's view of the same registers.

TEST(ScsOnChip, CpuidAndADebuggerReadLeavesCountflag) {
    const Image image = test::load_fixture(SIM_COUNT_THEN_HOLD_ELF);
    Chip chip(image);
    // The chip maps the block at 0xE000E000, so this is offset 0xD00 of the model.
    EXPECT_EQ(chip.read_word(0xE000ED00), 0x410FC241u);
    const auto poke = [&](uint32_t address, uint32_t value) {
        EXPECT_TRUE(test::write_word(chip, address, value));
    };
    // A reload value of 99 makes a period of 100 cycles, short enough to wrap within the run
    // below.
    poke(0xE000E014, 99);            // SYST_RVR
    poke(0xE000E018, 0);             // SYST_CVR
    poke(0xE000E010, kOnCoreClock);  // SYST_CSR
    ASSERT_EQ(chip.run(300), Stop::BudgetSpent);
    const uint32_t csr = 0xE000E010;
    // Read twice: a debugger's read that cleared the flag would show in the second result.
    EXPECT_EQ(chip.read_word(csr), kOnCoreClock | Scs::SYST_CSR_COUNTFLAG);
    EXPECT_EQ(chip.read_word(csr), kOnCoreClock | Scs::SYST_CSR_COUNTFLAG);
    // The fallback of 1000 makes an unanswered read fail, since the counter cannot exceed its
    // reload value of 99.
    EXPECT_LT(chip.read_word(0xE000E018).value_or(1000), 100u);
}

}  // namespace
}  // namespace efr32sim
