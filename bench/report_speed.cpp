#include "report.hpp"

namespace bench {
namespace {

constexpr double kSpeedGoal = 0.8;  // of bare Unicorn's instructions per second

std::string mips(const Speed& s) {
    if (!s.problem.empty()) {
        return "failed";
    }
    return fixed(s.per_second() / 1e6, 1) + " M insn/s";
}

std::string run_of(const Speed& s) {
    return grouped(s.instructions) + " instructions in " + fixed(s.seconds * 1e3, 1) +
           " ms (fastest of the repetitions)" +
           (s.problem.empty() ? "" : "; PROBLEM: " + s.problem);
}

}  // namespace

std::vector<Row> speed_rows(const SpeedFigures& speed) {
    std::vector<Row> rows;
    rows.push_back({"efr32sim: firmware session", mips(speed.session), "", "",
                    "radix.elf typed " + grouped(speed.session_passes) +
                        " passes (random numbers, bases 2..36), busy-waits skipped, " +
                        fixed(speed.session.accesses_per_100, 1) +
                        " register accesses per 100 instructions; " + run_of(speed.session)});
    rows.push_back({"efr32sim: piped passes, typed",
                    speed.piped.problem.empty()
                        ? grouped(static_cast<uint64_t>(speed.piped.per_second())) + " passes/s"
                        : "failed",
                    "", "",
                    "a file of " + grouped(speed.piped.passes) +
                        " passes (random numbers, bases 2..36) piped to efr32sim radix.elf, each "
                        "byte typed when the firmware is ready for it; " +
                        grouped(speed.piped.results) + " results in " +
                        fixed(speed.piped.seconds * 1e3, 1) +
                        " ms of wall time, start-up included (fastest of the repetitions)" +
                        (speed.piped.problem.empty() ? "" : "; PROBLEM: " + speed.piped.problem)});
    rows.push_back(
        {"efr32sim: compute image", mips(speed.compute), "", "",
         "ConvertMany(" + grouped(speed.rounds) + ") called by symbol; " + run_of(speed.compute)});
    rows.push_back({"bare Unicorn: compute image", mips(speed.bare), "", "",
                    "uc_open Thumb + Cortex-M4, flash and RAM mapped, no hooks, same call; " +
                        run_of(speed.bare) +
                        (speed.results_agree ? "" : "; PROBLEM: results differ from efr32sim's")});
    const bool measured =
        speed.compute.problem.empty() && speed.bare.problem.empty() && speed.speed_pairs > 0;
    const double ratio = speed.speed_ratio;
    rows.push_back({"efr32sim / bare Unicorn", measured ? fixed(ratio, 2) : "not measured",
                    ">= " + fixed(kSpeedGoal, 2), verdict(measured && ratio >= kSpeedGoal),
                    "instructions per second on the same compute code: the median ratio of " +
                        std::to_string(speed.speed_pairs) +
                        " runs of each, efr32sim and bare Unicorn in turn"});
    rows.push_back(
        {"efr32sim: a virtual minute asleep",
         speed.idle.problem.empty() ? fixed(speed.idle.seconds * 1e3, 1) + " ms" : "failed",
         "< 1 000 ms", verdict(speed.idle.problem.empty() && speed.idle.seconds < 1.0),
         "sleep_tick.elf from reset: WFI between SysTick ticks every 1 ms (19 000 cycles) until "
         "the handler stops it after 60 000; " +
             grouped(speed.idle.virtual_cycles) + " virtual cycles (" +
             fixed(static_cast<double>(speed.idle.virtual_cycles) / 19e6, 2) + " s), " +
             grouped(speed.idle.instructions) + " instructions, " + grouped(speed.idle.sleeps) +
             " sleeps in EM1; host time with a new Chip (fastest of the repetitions)" +
             (speed.idle.problem.empty() ? "" : "; PROBLEM: " + speed.idle.problem)});
    rows.push_back({"efr32sim: new Chip, reset()",
                    fixed(speed.set_up.construct_seconds * 1e3, 1) + " ms, " +
                        fixed(speed.set_up.reset_seconds * 1e3, 1) + " ms",
                    "", "",
                    "wall time before a run's first instruction (fastest of the repetitions)"});
    if (speed.test_seconds) {
        rows.push_back({"Full test command (ctest, host build)",
                        fixed(*speed.test_seconds, 1) + " s", "", "",
                        "wall time; " + speed.test_outcome});
    } else {
        rows.push_back({"Full test command (ctest, host build)", "not run", "", "",
                        "scripts/bench --with-tests times it"});
    }
    return rows;
}

}  // namespace bench
