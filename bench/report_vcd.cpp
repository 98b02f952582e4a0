#include "report.hpp"

namespace bench {
namespace {

// The session with the writer attached, against the same session without it.
constexpr double kVcdTimeGoal = 1.30;

}  // namespace

std::vector<Row> vcd_rows(const VcdFigures& vcd) {
    const double per_character =
        vcd.line_bytes == 0 ? 0 : static_cast<double>(vcd.bytes) / vcd.line_bytes;
    const bool measured = vcd.problem.empty() && vcd.seconds_without > 0;
    const double ratio = measured ? vcd.seconds / vcd.seconds_without : 0;
    auto mips = [&vcd](double seconds) {
        return fixed(seconds > 0 ? vcd.instructions / seconds / 1e6 : 0, 1);
    };
    return {{"VCD: bytes per pass",
             vcd.problem.empty() ? fixed(vcd.per_pass(), 0) + " B" : "failed", "", "",
             "the firmware session typed " + grouped(vcd.passes) +
                 " passes with the --vcd writer attached (PA0, PA1, TXBL, RXDATAV): " +
                 grouped(vcd.bytes) + " B for " + grouped(vcd.line_bytes) +
                 " characters on the line both ways, " + fixed(per_character, 1) +
                 " B a character; the typed passes ran at " + mips(vcd.seconds) +
                 " M insn/s with it, " + mips(vcd.seconds_without) +
                 " without (the fastest of the repetitions)" +
                 (vcd.problem.empty() ? "" : "; PROBLEM: " + vcd.problem)},
            {"VCD: session time, with --vcd / without",
             measured ? fixed(ratio, 2) + "x" : "not measured",
             "<= " + fixed(kVcdTimeGoal, 2) + "x", verdict(measured && ratio <= kVcdTimeGoal),
             "the same typed passes, wall time of the fastest run of each: " +
                 fixed(vcd.seconds * 1e3, 1) +
                 " ms with the writer attached (its bytes counted, "
                 "none kept), " +
                 fixed(vcd.seconds_without * 1e3, 1) + " ms without"}};
}

}  // namespace bench
