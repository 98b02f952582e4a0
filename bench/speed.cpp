#include "speed.hpp"

#include <array>
#include <chrono>

#include "bare_unicorn.hpp"
#include "dialogues.hpp"
#include "efr32sim/chip.hpp"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same kind of session, traced, to say how much of it is register traffic.
double register_accesses_per_100(const efr32sim::Image& firmware, uint32_t passes) {
    efr32sim::Config config;
    config.trace = true;
    efr32sim::Chip chip(firmware, config);
    chip.type(typed(long_session(passes, 7)));
    chip.run();
    const uint64_t instructions = chip.counters().instructions;
    return instructions == 0 ? 0 : 100.0 * chip.trace().size() / instructions;
}

}  // namespace

void keep_fastest(Speed& best, uint64_t instructions, double seconds) {
    if (best.seconds == 0 || seconds < best.seconds) {
        best.seconds = seconds;
        best.instructions = instructions;
    }
}

void keep_fastest(Speed& best, const Speed& run) {
    keep_fastest(best, run.instructions, run.seconds);
}

Speed firmware_session_speed(const efr32sim::Image& firmware, uint32_t passes, int repetitions) {
    const std::string input = typed(long_session(passes, 7));
    Speed best;
    for (int i = 0; i < repetitions && best.problem.empty(); ++i) {
        efr32sim::Chip chip(firmware);
        if (chip.run() != efr32sim::Stop::WaitingForInput) {
            best.problem = "the firmware did not reach its first prompt";
            break;
        }
        const uint64_t before = chip.counters().instructions;
        const auto start = Clock::now();
        chip.type(input);
        const efr32sim::Stop stop = chip.run();
        const double seconds = seconds_since(start);
        if (stop != efr32sim::Stop::WaitingForInput) {
            best.problem = std::string("the session stopped: ") + efr32sim::to_string(stop);
            break;
        }
        keep_fastest(best, chip.counters().instructions - before, seconds);
    }
    if (best.problem.empty()) {
        best.accesses_per_100 = register_accesses_per_100(firmware, passes / 20 + 1);
    }
    return best;
}

IdleRun idle_minute(const efr32sim::Image& sleep_tick, int repetitions) {
    IdleRun best;
    for (int i = 0; i < repetitions && best.problem.empty(); ++i) {
        const auto start = Clock::now();
        efr32sim::Chip chip(sleep_tick);
        const efr32sim::Stop stop = chip.run();
        const double seconds = seconds_since(start);
        if (stop != efr32sim::Stop::Held) {
            best.problem = std::string("the run stopped: ") + efr32sim::to_string(stop);
            break;
        }
        if (best.seconds == 0 || seconds < best.seconds) {
            const efr32sim::Counters counters = chip.counters();
            best.seconds = seconds;
            best.virtual_cycles = counters.cycles;
            best.instructions = counters.instructions;
            best.sleeps = counters.sleeps_in[0];
        }
    }
    return best;
}

Speed compute_speed_efr32sim(const efr32sim::Image& compute, uint32_t rounds, int repetitions,
                             uint32_t& result) {
    Speed best;
    const std::array<uint32_t, 1> args{rounds};
    for (int i = 0; i < repetitions && best.problem.empty(); ++i) {
        efr32sim::Chip chip(compute);
        const uint64_t before = chip.counters().instructions;
        efr32sim::Stop why = efr32sim::Stop::Returned;
        const auto start = Clock::now();
        const std::optional<uint32_t> r = chip.call("ConvertMany", args, UINT64_MAX, &why);
        const double seconds = seconds_since(start);
        if (!r) {
            best.problem = std::string("ConvertMany did not return: ") + efr32sim::to_string(why);
            break;
        }
        result = *r;
        keep_fastest(best, chip.counters().instructions - before, seconds);
    }
    return best;
}

Speed compute_speed_bare(const efr32sim::Image& compute, uint32_t rounds, uint64_t instructions,
                         int repetitions, uint32_t& result) {
    Speed best;
    for (int i = 0; i < repetitions && best.problem.empty(); ++i) {
        std::string error;
        const std::optional<BareRun> run = run_bare(compute, "ConvertMany", rounds, error);
        if (!run) {
            best.problem = error;
            break;
        }
        result = run->result;
        keep_fastest(best, instructions, run->seconds);
    }
    return best;
}

SetUpTime chip_set_up_time(const efr32sim::Image& firmware, int repetitions) {
    SetUpTime best;
    for (int i = 0; i < repetitions; ++i) {
        auto start = Clock::now();
        efr32sim::Chip chip(firmware);
        const double construct = seconds_since(start);
        chip.run();
        start = Clock::now();
        chip.reset();
        const double reset = seconds_since(start);
        if (i == 0 || construct < best.construct_seconds) {
            best.construct_seconds = construct;
        }
        if (i == 0 || reset < best.reset_seconds) {
            best.reset_seconds = reset;
        }
    }
    return best;
}

}  // namespace bench
