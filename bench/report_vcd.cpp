#include "report.hpp"

namespace bench {

std::vector<Row> vcd_rows(const VcdFigures& vcd) {
    const double per_character =
        vcd.line_bytes == 0 ? 0 : static_cast<double>(vcd.bytes) / vcd.line_bytes;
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
                 (vcd.problem.empty() ? "" : "; PROBLEM: " + vcd.problem)}};
}

}  // namespace bench
