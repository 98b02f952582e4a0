#include "trace_analysis.hpp"

#include <gtest/gtest.h>

namespace bench {
namespace {

using efr32sim::Access;
using efr32sim::LineEvent;

constexpr uint32_t kRxdata = efr32sim::kUsart0Base + 0x1C;

Access if_read(uint64_t cycle, uint32_t flags) {
    return {cycle, kUsart0If, flags, 1, false};
}
Access transmit(uint64_t cycle, uint8_t byte) {
    return {cycle, kUsart0Txdata, byte, 1, true};
}
LineEvent arrived(uint64_t cycle, uint8_t byte) {
    return {cycle, LineEvent::RxArrived, byte, false, {}};
}

TEST(EchoLatencies, TimesEachEchoFromItsArrivalAndSkipsLineEnds) {
    const std::vector<Access> trace = {
        if_read(101, 0x6),  {104, kRxdata, '4', 1, false},   transmit(111, '4'),
        if_read(2001, 0x6), {2004, kRxdata, '2', 1, false},  transmit(2012, '2'),
        if_read(4001, 0x6), {4004, kRxdata, '\r', 1, false}, transmit(4010, '\r'),
    };
    const std::vector<LineEvent> events = {
        arrived(100, '4'),
        {1700, LineEvent::TxDelivered, '4', false, {}},
        arrived(2000, '2'),
        arrived(4000, '\r'),
    };
    EXPECT_EQ(echo_latencies(trace, events), (std::vector<uint64_t>{11, 12}));
}

TEST(EchoLatencies, LeavesOutAByteThatWasNeverEchoed) {
    const std::vector<Access> trace = {transmit(50, 'x')};  // before the arrival: not its echo
    EXPECT_TRUE(echo_latencies(trace, {arrived(100, 'x')}).empty());
}

TEST(ResultLatency, CountsToTheThirdWriteAfterTheLastCr) {
    const std::vector<Access> trace = {
        transmit(900, '1'),  // echo of the base digit, before the CR
        if_read(1001, 0x4),  // ReadChar sees the CR, TXBL clear
        if_read(1010, 0x0),  // WriteChar(CR) polls...
        if_read(1500, 0x2),  // ...until TXBL
        transmit(1503, '\r'), if_read(1510, 0x2),
        transmit(1513, '\n'), if_read(1600, 0x0),  // first digit waits
        if_read(2100, 0x2),   transmit(2104, 'F'),
    };
    const std::vector<LineEvent> events = {arrived(600, '6'), arrived(1000, '\r')};
    const auto result = result_latency(trace, events);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->cycles, 1104u);
    EXPECT_EQ(result->first_digit, 'F');
    EXPECT_EQ(result->txbl_wait, (1010u - 1001) + (1500 - 1010) + (2100 - 1600));
}

TEST(ResultLatency, NothingWithoutACrOrWithoutADigit) {
    EXPECT_FALSE(result_latency({transmit(10, 'a')}, {arrived(5, 'a')}));
    EXPECT_FALSE(result_latency({transmit(10, '\r'), transmit(20, '\n')}, {arrived(5, '\r')}));
}

TEST(FirstTransmit, FindsTheFirstTxdataWrite) {
    const std::vector<Access> trace = {{10, efr32sim::kCmuBase + 0x60, 0x190, 4, true},
                                       if_read(20, 0x2),
                                       transmit(23, 'E'),
                                       transmit(40, 'n')};
    const auto first = first_transmit(trace);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cycle, 23u);
    EXPECT_EQ(first->value, uint32_t{'E'});
    EXPECT_FALSE(first_transmit({if_read(20, 0x2)}));
}

}  // namespace
}  // namespace bench
