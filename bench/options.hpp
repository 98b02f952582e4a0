// The benchmark's command line.
#pragma once

#include <optional>
#include <string>

namespace bench {

struct Options {
    std::string firmware_dir;            // radix.elf, and the .su files somewhere below
    std::string compute_image;           // the compute workload ELF
    std::string sleep_tick_image;        // the idle image (WFI and a 1 ms SysTick)
    std::string efr32sim;                // the command line, for the piped session
    bool quick = false;                  // shorter speed runs
    std::optional<double> test_seconds;  // wall time of the full test command, if it was run
    std::string test_outcome;            // "passed" or "failed", with it
};

// nullopt (and a message in error) for an unknown or incomplete option.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);

}  // namespace bench
