// USART0 IF and STATUS: TXBL and RXDATAV as levels, sticky flags with IFS/IFC, both buffers and
// what happens when they overflow.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

// The unprefixed masks down to TXOF are bits of IF, the STATUS_ ones bits of STATUS, where the
// same condition sits elsewhere: TXC is bit 0 in IF and bit 5 in STATUS.
constexpr uint32_t TXC = 1u << 0;
constexpr uint32_t TXBL = 1u << 1;
constexpr uint32_t RXDATAV = 1u << 2;
constexpr uint32_t RXFULL = 1u << 3;
constexpr uint32_t RXOF = 1u << 4;
constexpr uint32_t RXUF = 1u << 5;
constexpr uint32_t TXOF = 1u << 6;
constexpr uint32_t STATUS_TXC = 1u << 5;
constexpr uint32_t STATUS_TXBL = 1u << 6;
constexpr uint32_t STATUS_RXDATAV = 1u << 7;
constexpr uint32_t STATUS_RXFULL = 1u << 8;
constexpr uint32_t STATUS_TXIDLE = 1u << 13;
constexpr uint32_t CLEARRX = 1u << 11;  // CMD

// Runs the firmware's setup on a fresh chip for each test, then reaches the USART through that
// firmware's own routines.
class UsartFlags : public ::testing::Test {
  protected:
    UsartFlags() : chip(image) { EXPECT_TRUE(chip.call("setup")); }
    // The check is non-fatal: a routine that does not finish is reported with its stop reason, and
    // the test goes on with 0xDEADBEEF as the result.
    uint32_t call(const char* routine, std::initializer_list<uint32_t> args = {}) {
        const std::vector<uint32_t> list(args);
        Stop why{};
        const auto result = chip.call(routine, list, 10'000'000, &why);
        EXPECT_TRUE(result) << routine << " stopped: " << to_string(why);
        return result.value_or(0xDEADBEEF);
    }
    // Members are initialised in declaration order and the constructor builds chip from image, so
    // image has to stay first.
    Image image = test::load_fixture(SIM_USART0_ROUTINES_ELF);
    Chip chip;
};

TEST_F(UsartFlags, AfterSetUpTransmitterIsEmptyAndNothingReceived) {
    const uint32_t flags = call("read_if");
    EXPECT_EQ(flags & (TXBL | RXDATAV | TXOF | RXOF), TXBL);
    EXPECT_EQ(call("read_if_byte"), flags & 0xFF);
    EXPECT_EQ(call("read_status") & (STATUS_TXBL | STATUS_RXDATAV | 0x3), STATUS_TXBL | 0x3);
}

// What a burst leaves behind: txbl is the level expected just after the writes, overflows the
// number of writes beyond the third. Six bytes put A in the shift register and B and C in the
// buffer, so three are lost and ABC is delivered.
struct TxBurst : test_cases::Named {
    uint32_t bytes;
    bool txbl;
    uint32_t overflows;
    const char* delivered;
};

class UsartTxBuffer : public UsartFlags, public ::testing::WithParamInterface<TxBurst> {};

TEST_P(UsartTxBuffer, ShiftRegisterAndTwoEntryBufferThenOverflow) {
    const TxBurst& c = GetParam();
    call("burst", {c.bytes});
    const uint32_t flags = call("read_if");
    // TXBL means the buffer is wholly empty, not that it has room: with two bytes one entry is
    // free, yet the level is already low. These reads have to come within the first frame's 1645
    // cycles, before the next byte moves to the shift register.
    EXPECT_EQ((flags & TXBL) != 0, c.txbl);
    EXPECT_EQ((call("read_status") & STATUS_TXBL) != 0, c.txbl);
    EXPECT_EQ(call("read_status") & STATUS_TXIDLE, 0u);  // the shift register is still sending
    EXPECT_EQ((flags & TXOF) != 0, c.overflows > 0);
    EXPECT_EQ(chip.counters().tx_overflows, c.overflows);
    call("wait_tx_complete");
    EXPECT_EQ(chip.received(), c.delivered);
    EXPECT_NE(call("read_status") & STATUS_TXIDLE, 0u);
    EXPECT_NE(call("read_if") & TXC, 0u);
    // The counter takes in each lost byte but the diagnostic is given once, so three losses still
    // make one line.
    EXPECT_EQ(chip.diagnostics().size(), c.overflows > 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Bursts, UsartTxBuffer,
                         ::testing::Values(TxBurst{"one_byte_in_shift_register", 1, true, 0, "A"},
                                           TxBurst{"two_bytes_one_buffered", 2, false, 0, "AB"},
                                           TxBurst{"three_bytes_fill_the_buffer", 3, false, 0,
                                                   "ABC"},
                                           TxBurst{"four_bytes_one_lost", 4, false, 1, "ABC"},
                                           TxBurst{"six_bytes_three_lost", 6, false, 3, "ABC"}),
                         test_cases::ParamName());

TEST_F(UsartFlags, FirstTxOverflowIsDiagnosedWithTimeAndRoutine) {
    call("burst", {5});
    ASSERT_EQ(chip.diagnostics().size(), 1u);
    const std::string& line = chip.diagnostics().front();
    EXPECT_NE(line.find("TX overflow: TXDATA written with the TX buffer full at cycle "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("(burst+0x"), std::string::npos) << line;  // send_now inlined there
}

TEST_F(UsartFlags, StickyFlagsSetWithIfsAndClearedWithIfcLevelsUntouched) {
    call("set_if", {TXC | TXBL | RXDATAV | RXOF | TXOF});
    // RXDATAV written to IFS does not show, because the level follows the empty receiver. TXBL
    // reads as set because the transmit buffer is empty, not because IFS wrote it.
    EXPECT_EQ(call("read_if") & 0x7F, TXC | TXBL | RXOF | TXOF);
    call("clear_if", {0x7F});
    EXPECT_EQ(call("read_if") & 0x7F, TXBL);
    call("burst", {2});
    call("clear_if", {TXBL});
    EXPECT_EQ(call("read_if") & TXBL, 0u);  // level: the buffer is still full
}

TEST_F(UsartFlags, IfShowsRawFlagsWhateverIenHolds) {
    call("set_if", {RXOF | TXC});
    const uint32_t with_none = call("read_if");
    call("set_ien", {RXDATAV});
    // If IF were masked by IEN, enabling RXDATAV alone would hide RXOF and TXC here.
    EXPECT_EQ(call("read_if"), with_none);
    call("set_ien", {0x1FFFF});
    EXPECT_EQ(call("read_if"), with_none);
    EXPECT_EQ(with_none & (RXOF | TXC | TXBL), RXOF | TXC | TXBL);
}

TEST_F(UsartFlags, TransmitCompleteIsStickyInIfAndFollowsTheBufferInStatus) {
    call("send_now", {'x'});
    EXPECT_EQ(call("read_status") & STATUS_TXC, 0u);
    call("wait_tx_complete");
    EXPECT_NE(call("read_if") & TXC, 0u);
    call("send_now", {'y'});
    EXPECT_EQ(call("read_status") & STATUS_TXC, 0u);
    // This TXC is left from the first frame, as nothing has written IFC since.
    EXPECT_NE(call("read_if") & TXC, 0u);
}

// Text sent back to back, what can still be read of it afterwards, and the frames lost. With abcd,
// a and b fill the buffer and c waits in the shift register until d replaces it: abd is readable,
// with one overrun.
struct RxBurst : test_cases::Named {
    const char* pasted;
    const char* readable;
    uint32_t overruns;
};

class UsartRxBuffer : public UsartFlags, public ::testing::WithParamInterface<RxBurst> {};

TEST_P(UsartRxBuffer, TwoEntryBufferPlusShiftRegisterThenOverrun) {
    const RxBurst& c = GetParam();
    chip.paste(c.pasted);
    call("idle", {20'000});  // long enough for every frame to arrive
    // A lost frame is noticed at a USART read, so this read has to come before the counter is
    // checked.
    const uint32_t flags = call("read_if");
    const size_t readable = std::string(c.readable).size();
    EXPECT_EQ((flags & RXDATAV) != 0, readable > 0);
    EXPECT_EQ((flags & RXFULL) != 0, readable >= 2);
    EXPECT_EQ((call("read_status") & STATUS_RXFULL) != 0, readable >= 2);
    EXPECT_EQ((flags & RXOF) != 0, c.overruns > 0);
    EXPECT_EQ(chip.counters().rx_overruns, c.overruns);
    std::string got;
    // Each read frees a buffer entry for the frame held in the shift register, so the loop yields
    // up to three bytes and ends when RXDATAV falls.
    while (call("read_if") & RXDATAV) {
        got.push_back(static_cast<char>(call("read_rxdata")));
    }
    EXPECT_EQ(got, c.readable);
    EXPECT_EQ(call("read_status") & STATUS_RXDATAV, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, UsartRxBuffer,
    ::testing::Values(RxBurst{"one_byte", "a", "a", 0},
                      RxBurst{"two_bytes_fill_the_buffer", "ab", "ab", 0},
                      RxBurst{"three_bytes_fill_the_shift_register", "abc", "abc", 0},
                      // Past that, the frame waiting in the shift register is the one lost.
                      RxBurst{"four_bytes_one_overrun", "abcd", "abd", 1},
                      RxBurst{"six_bytes_three_overruns", "abcdef", "abf", 3}),
    test_cases::ParamName());

TEST_F(UsartFlags, FirstRxOverrunIsDiagnosedOnce) {
    chip.paste("abcdef");
    call("idle", {20'000});
    call("read_if");
    ASSERT_EQ(chip.diagnostics().size(), 1u);
    EXPECT_NE(chip.diagnostics().front().find("RX overrun"), std::string::npos);
}

// The frame is lost while the core idles, and found lost only at the next USART read: the
// diagnostic names where the core was at the time of the loss.
TEST_F(UsartFlags, RxOverrunNamesTheInstructionRunningWhenTheFrameWasLost) {
    chip.paste("abcd");
    call("idle", {20'000});
    call("read_if");
    ASSERT_EQ(chip.diagnostics().size(), 1u);
    EXPECT_NE(chip.diagnostics().front().find("(core at idle+0x"), std::string::npos)
        << chip.diagnostics().front();
}

TEST_F(UsartFlags, ClearRxEmptiesTheReceiveBuffer) {
    chip.paste("ab");
    call("idle", {20'000});
    // Fatal, because without a full buffer the command would have nothing to clear.
    ASSERT_NE(call("read_if") & RXFULL, 0u);
    call("command", {CLEARRX});
    EXPECT_EQ(call("read_if") & RXDATAV, 0u);  // IF's RXFULL is sticky: it stays set
    EXPECT_EQ(call("read_status") & (STATUS_RXDATAV | STATUS_RXFULL), 0u);
}

TEST_F(UsartFlags, ReadingAnEmptyReceiverSetsRxuf) {
    // No byte has arrived, so the read gives 0; RXUF is what tells this from a received zero byte.
    EXPECT_EQ(call("read_rxdata"), 0u);
    EXPECT_NE(call("read_if") & RXUF, 0u);
}

}  // namespace
}  // namespace efr32sim
