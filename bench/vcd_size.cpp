#include "vcd_size.hpp"

#include <chrono>
#include <ostream>
#include <streambuf>

#include "dialogues.hpp"
#include "efr32sim/chip.hpp"
#include "efr32sim/session/vcd_writer.hpp"

namespace bench {
namespace {

// Takes every byte and keeps none: the writer counts them, and the run stays in memory bounds.
class Discard : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The passes typed from the first prompt on, timed.
struct Session {
    uint64_t instructions = 0;
    uint64_t line_bytes = 0;
    double seconds = 0;
    std::string problem;
};

Session run_session(efr32sim::Chip& chip, const std::string& input) {
    Session session;
    if (chip.run() != efr32sim::Stop::WaitingForInput) {
        session.problem = "the firmware did not reach its first prompt";
        return session;
    }
    const uint64_t received_before = chip.received().size();
    const uint64_t instructions_before = chip.counters().instructions;
    const auto start = std::chrono::steady_clock::now();
    chip.type(input);
    const efr32sim::Stop stop = chip.run();
    session.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (stop != efr32sim::Stop::WaitingForInput) {
        session.problem = std::string("the session stopped: ") + efr32sim::to_string(stop);
    }
    session.line_bytes = input.size() + chip.received().size() - received_before;
    session.instructions = chip.counters().instructions - instructions_before;
    return session;
}

}  // namespace

VcdFigures measure_vcd(const efr32sim::Image& firmware, uint32_t passes, int repetitions) {
    const std::string input = typed(long_session(passes, 7));
    VcdFigures figures;
    figures.passes = passes;
    for (int i = 0; i < repetitions && figures.problem.empty(); ++i) {
        efr32sim::Chip plain_chip(firmware);
        const Session plain = run_session(plain_chip, input);

        Discard discard;
        std::ostream out(&discard);
        efr32sim::session::VcdWriter vcd(out);
        efr32sim::Config config;
        config.signals = &vcd;
        efr32sim::Chip chip(firmware, config);
        const uint64_t header = vcd.bytes_written();
        const Session with_vcd = run_session(chip, input);

        figures.problem = plain.problem.empty() ? with_vcd.problem : plain.problem;
        figures.bytes = vcd.bytes_written() - header;
        figures.line_bytes = with_vcd.line_bytes;
        figures.instructions = with_vcd.instructions;
        if (i == 0 || with_vcd.seconds < figures.seconds) {
            figures.seconds = with_vcd.seconds;
        }
        if (i == 0 || plain.seconds < figures.seconds_without) {
            figures.seconds_without = plain.seconds;
        }
    }
    return figures;
}

}  // namespace bench
