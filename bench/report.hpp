// The rows of the benchmark's table, each figure beside its goal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "efr32sim/image.hpp"
#include "firmware_probe.hpp"
#include "flash_size.hpp"
#include "piped_session.hpp"
#include "speed.hpp"
#include "stack_usage.hpp"
#include "table.hpp"
#include "vcd_size.hpp"

namespace bench {

std::vector<Row> flash_rows(const FlashFigures& flash, const efr32sim::Image& image);

struct StackFigures {
    StackRun worst_pass;
    StackRun random_stream;
    StackBound bound;
    std::map<std::string, FrameSize> frames;
};
std::vector<Row> stack_rows(const StackFigures& stack);

std::vector<Row> latency_rows(const LatencyFigures& latency);

std::vector<Row> boot_rows(const BootFigures& boot);

struct SpeedFigures {
    IdleRun idle;
    Speed session;
    uint32_t session_passes = 0;
    PipedRun piped;
    Speed compute;
    Speed bare;
    uint32_t rounds = 0;
    double speed_ratio = 0;  // compute over bare: the median of the alternating pairs' ratios
    int speed_pairs = 0;
    bool results_agree = false;  // both runs of the compute routine gave the same r0
    SetUpTime set_up;
    std::optional<double> test_seconds;
    std::string test_outcome;
};
std::vector<Row> speed_rows(const SpeedFigures& speed);

std::vector<Row> vcd_rows(const VcdFigures& vcd);

}  // namespace bench
