// The VCD file as a reader meets it: the header that names the wires, the levels at reset, a
// timestamp only where time moves, and virtual time turned into nanoseconds exactly.
#include <gtest/gtest.h>

#include <sstream>

#include "efr32sim/session/vcd_writer.hpp"
#include "test_cases.hpp"

namespace efr32sim::session {
namespace {

struct NsCase : test_cases::Named {
    double cycles;
    uint64_t ns;
};

class CyclesToNs : public testing::TestWithParam<NsCase> {};

TEST_P(CyclesToNs, RoundsToTheNearestNanosecondOfNineteenMegahertz) {
    EXPECT_EQ(cycles_to_ns(GetParam().cycles), GetParam().ns);
}

INSTANTIATE_TEST_SUITE_P(
    Times, CyclesToNs,
    testing::Values(NsCase{"zero", 0, 0}, NsCase{"one_cycle_52_6_ns", 1, 53},
                    NsCase{"nineteen_cycles_1000_ns", 19, 1000},
                    NsCase{"half_cycle_26_3_ns", 0.5, 26},
                    NsCase{"a_bit_at_115200_8680_6_ns", 19e6 / 115200, 8681},
                    NsCase{"a_bit_of_clkdiv_2376_8657_9_ns", 164.5, 8658},
                    NsCase{"one_second", 19e6, 1'000'000'000},
                    // Past 2^53 ns a double would lose nanoseconds; whole cycles stay exact.
                    NsCase{"a_day_and_a_cycle", 19e6 * 86400 + 1, 86'400'000'000'053},
                    NsCase{"a_year_and_a_cycle", 19e6 * 86400 * 365 + 1, 31'536'000'000'000'053}),
    test_cases::ParamName());

std::string header_of(const std::string& text) {
    return text.substr(0, text.find("$end\n", text.find("$dumpvars")) + 5);
}

TEST(VcdWriter, NamesTheWiresInScopeEfr32mg12pAtOneNanosecond) {
    std::ostringstream out;
    VcdWriter vcd(out);
    const std::string header = header_of(out.str());
    EXPECT_NE(header.find("$timescale 1 ns $end\n"), std::string::npos) << header;
    EXPECT_NE(header.find("$scope module efr32mg12p $end\n"
                          "$var wire 1 ! PA0 $end\n"
                          "$var wire 1 \" PA1 $end\n"
                          "$var wire 1 % TXBL $end\n"
                          "$var wire 1 & RXDATAV $end\n"
                          "$upscope $end\n$enddefinitions $end\n"),
              std::string::npos)
        << header;
    // Both lines idle high, the TX buffer empty, nothing received.
    EXPECT_TRUE(header.ends_with("#0\n$dumpvars\n1!\n1\"\n1%\n0&\n$end\n")) << header;
    EXPECT_EQ(vcd.bytes_written(), out.str().size());
}

TEST(VcdWriter, WritesATimestampOnlyWhereTimeMoves) {
    std::ostringstream out;
    VcdWriter vcd(out);
    const size_t header = out.str().size();
    vcd.changed(Signal::PA0, 0, false);  // at the dump's own #0
    vcd.changed(Signal::PA0, 19, true);
    vcd.changed(Signal::PA1, 19, false);
    vcd.changed(Signal::RXDATAV, 19.005, true);  // 1000.26 ns: the same nanosecond
    vcd.changed(Signal::TXBL, 38, false);
    vcd.ended(57);
    vcd.ended(57);
    EXPECT_EQ(out.str().substr(header), "0!\n#1000\n1!\n0\"\n1&\n#2000\n0%\n#3000\n");
    EXPECT_EQ(vcd.bytes_written(), out.str().size());
    EXPECT_TRUE(vcd.ok());
}

TEST(VcdWriter, WritesEveryDigitOfLongTimestamps) {
    std::ostringstream out;
    VcdWriter vcd(out);
    const size_t header = out.str().size();
    // The digits above the last eight stay, change, and grow; zeros inside the last eight.
    const double cycles[] = {1'900'000, 1'900'001,        19e6,
                             19e6 + 19, 19e6 * 3600 - 19, 19e6 * 86400 + 1};
    bool level = false;
    for (double cycle : cycles) {
        vcd.changed(Signal::PA0, cycle, level);
        level = !level;
    }
    vcd.ended(19e6 * 86400 + 1);
    EXPECT_EQ(out.str().substr(header),
              "#100000000\n0!\n#100000053\n1!\n#1000000000\n0!\n#1000001000\n1!\n"
              "#3599999999000\n0!\n#86400000000053\n1!\n");
}

}  // namespace
}  // namespace efr32sim::session
