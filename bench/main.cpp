// radix_bench: measures the firmware image on efr32sim and prints one markdown table of flash,
// RAM, latency, boot and emulator-speed figures. It reports; it never fails on a missed goal.
#include <algorithm>
#include <exception>
#include <iostream>
#include <vector>

#include "options.hpp"
#include "report.hpp"

namespace {

constexpr uint32_t kRandomPasses = 400;
constexpr uint32_t kPipedPasses = 10'000;

std::optional<efr32sim::Image> load_image(const std::string& path) {
    std::string error;
    std::optional<efr32sim::Image> image = efr32sim::Image::load(path, error);
    if (!image) {
        std::cerr << "radix_bench: " << path << ": " << error << "\n";
    }
    return image;
}

bench::SpeedFigures measure_speed(const efr32sim::Image& firmware,
                                  const efr32sim::Image& compute_image,
                                  const efr32sim::Image& sleep_tick, const bench::Options& options,
                                  const std::string& elf) {
    const int repetitions = options.quick ? 1 : 3;
    bench::SpeedFigures s;
    s.idle = bench::idle_minute(sleep_tick, repetitions);
    s.session_passes = options.quick ? 2'000 : 20'000;
    s.rounds = options.quick ? 40'000 : 400'000;
    s.session = bench::firmware_session_speed(firmware, s.session_passes, repetitions);
    s.piped = bench::piped_session_speed(options.efr32sim, elf, kPipedPasses, repetitions);
    uint32_t on_chip = 0;
    uint32_t on_bare = 1;
    // The two run in alternating pairs, and the ratio is the median of the pairs': the host's
    // speed drifts over seconds (frequency, memory management), and a fastest-of-each taken at
    // different moments compares two different machines.
    std::vector<double> ratios;
    for (int pair = 0; pair < (options.quick ? 3 : 9); ++pair) {
        bench::Speed compute = bench::compute_speed_efr32sim(compute_image, s.rounds, 1, on_chip);
        if (!compute.problem.empty()) {
            s.compute = compute;
            s.bare.problem = "not run: efr32sim's run failed";
            break;
        }
        bench::Speed bare =
            bench::compute_speed_bare(compute_image, s.rounds, compute.instructions, 1, on_bare);
        if (!bare.problem.empty()) {
            s.bare = bare;
            break;
        }
        ratios.push_back(compute.per_second() / bare.per_second());
        bench::keep_fastest(s.compute, compute);
        bench::keep_fastest(s.bare, bare);
    }
    s.speed_pairs = static_cast<int>(ratios.size());
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        s.speed_ratio = ratios[ratios.size() / 2];
    }
    s.results_agree = on_chip == on_bare;
    s.set_up = bench::chip_set_up_time(firmware, repetitions);
    s.test_seconds = options.test_seconds;
    s.test_outcome = options.test_outcome;
    return s;
}

int run(const bench::Options& options) {
    const std::string elf = options.firmware_dir + "/radix.elf";
    const std::optional<efr32sim::Image> firmware = load_image(elf);
    const std::optional<efr32sim::Image> compute = load_image(options.compute_image);
    const std::optional<efr32sim::Image> sleep_tick = load_image(options.sleep_tick_image);
    if (!firmware || !compute || !sleep_tick) {
        return 1;
    }
    std::vector<bench::Row> rows;
    auto add = [&rows](const std::vector<bench::Row>& more) {
        rows.insert(rows.end(), more.begin(), more.end());
    };
    add(bench::flash_rows(bench::measure_flash(*firmware), *firmware));

    bench::StackFigures stack;
    stack.frames = bench::read_stack_usage(options.firmware_dir, "checked");
    stack.bound = bench::deepest_chain(*firmware, "Reset_Handler", stack.frames);
    stack.worst_pass = bench::stack_over(*firmware, {bench::worst_pass()});
    stack.random_stream = bench::stack_over(*firmware, bench::random_entries(kRandomPasses, 1));
    add(bench::stack_rows(stack));

    add(bench::latency_rows(bench::measure_latencies(*firmware)));
    add(bench::boot_rows(bench::measure_boot(*firmware)));
    add(bench::vcd_rows(
        bench::measure_vcd(*firmware, options.quick ? 200 : 2'000, options.quick ? 1 : 3)));
    add(bench::speed_rows(measure_speed(*firmware, *compute, *sleep_tick, options, elf)));

    std::cout << "radix on efr32sim: " << elf << "\n\n";
    bench::print_table(std::cout, rows);
    std::cout << "\nCycles are efr32sim's virtual cycles: one per executed instruction, plus the "
                 "busy-wait time it skips ahead (HFCLK 19 MHz), not the core's true timing.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<bench::Options> options = bench::parse_options(argc, argv, error);
    if (!options) {
        std::cerr << "radix_bench: " << error << "\n";
        return 2;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::cerr << "radix_bench: " << e.what() << "\n";
        return 1;
    }
}
