#include "firmware_probe.hpp"

#include "efr32sim/chip.hpp"

namespace bench {
namespace {

constexpr std::string_view kPrompt = "Enter number: ";
constexpr uint64_t kBudget = 2'000'000'000;

size_t count_of(const std::string& text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

std::string stop_problem(const efr32sim::Chip& chip, efr32sim::Stop stop) {
    std::string text = std::string("efr32sim stopped: ") + efr32sim::to_string(stop);
    if (auto held = chip.held_report()) {
        text += " (" + held->to_string() + ")";
    }
    return text;
}

// Runs until the firmware waits for input; an empty string when it did.
std::string run_to_input(efr32sim::Chip& chip) {
    const efr32sim::Stop stop = chip.run(kBudget);
    return stop == efr32sim::Stop::WaitingForInput ? std::string() : stop_problem(chip, stop);
}

uint32_t initial_sp(const efr32sim::Chip& chip) {
    return chip.read_word(0).value_or(0);
}

uint32_t number_read(const std::string& entry) {
    return static_cast<uint32_t>(std::stol(entry));  // the sweep types plain decimal numbers
}

}  // namespace

StackRun stack_over(const efr32sim::Image& image, const std::vector<Pass>& passes) {
    efr32sim::Chip chip(image);
    StackRun run;
    run.passes = static_cast<uint32_t>(passes.size());
    run.problem = run_to_input(chip);
    if (run.problem.empty()) {
        chip.type(typed(passes));
        run.problem = run_to_input(chip);
    }
    if (run.problem.empty() && count_of(chip.received(), kPrompt) != passes.size() + 1) {
        run.problem = "the firmware did not come back to the prompt after every pass";
    }
    run.high_water = initial_sp(chip) - chip.counters().stack_low_water;
    return run;
}

LatencyFigures measure_latencies(const efr32sim::Image& image) {
    efr32sim::Config config;
    config.trace = true;
    efr32sim::Chip chip(image, config);
    LatencyFigures f;
    f.problem = run_to_input(chip);
    for (const Pass& pass : base_sweep()) {
        if (!f.problem.empty()) {
            break;
        }
        chip.take_received();
        chip.clear_trace();
        chip.type(typed(pass));
        f.problem = run_to_input(chip);
        const auto echo = echo_latencies(chip.trace(), chip.line_events());
        f.echo.insert(f.echo.end(), echo.begin(), echo.end());
        const auto result = result_latency(chip.trace(), chip.line_events());
        const std::string expected =
            "\r\n" + digits_of(number_read(pass.number), number_read(pass.base)) + "\r\n\r\n";
        if (f.problem.empty() && chip.received().find(expected) == std::string::npos) {
            f.problem = "wrong result for " + pass.number + " in base " + pass.base;
        }
        if (f.problem.empty() && !result) {
            f.problem = "no result digit after the CR of base " + pass.base;
        }
        if (result && result->cycles > f.worst_result.cycles) {
            f.worst_result = *result;
            f.worst_result_pass = pass;
        }
        ++f.passes;
    }
    return f;
}

BootFigures measure_boot(const efr32sim::Image& image) {
    BootFigures f;
    efr32sim::Config without_lfxo_wait;
    without_lfxo_wait.trace = true;
    without_lfxo_wait.lfxo_startup_cycles = 0;
    efr32sim::Chip quick(image, without_lfxo_wait);
    f.problem = run_to_input(quick);
    const auto first = first_transmit(quick.trace());
    if (!first) {
        f.problem = "nothing written to TXDATA after reset";
        return f;
    }
    f.cycles = first->cycle;
    f.first_byte = static_cast<uint8_t>(first->value);

    efr32sim::Config as_built;
    as_built.trace = true;
    efr32sim::Chip real(image, as_built);
    if (const std::string problem = run_to_input(real); !problem.empty()) {
        f.problem = problem;
        return f;
    }
    if (const auto t = first_transmit(real.trace()); t && t->cycle > f.cycles) {
        f.lfxo_wait = t->cycle - f.cycles;
    }
    return f;
}

}  // namespace bench
