// The radix image on efr32sim as the robustness tests hold it, on top of the shared helpers: reset
// and run to the prompt, then run on, checking after each run that the core is healthy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "chip_checks.hpp"
#include "efr32sim/chip.hpp"
#include "firmware_images.hpp"

namespace efr32sim {
inline void PrintTo(Stop stop, std::ostream* out) {
    *out << to_string(stop);
}
}  // namespace efr32sim

namespace radix_robustness {

using radix_test::FirmwareImage;
inline constexpr uint32_t kStackBottom = radix_test::kStackBottom;
inline constexpr uint32_t kStackTop = 0x20002000;

// Where the core stopped, and the last bytes on the line, for a failure message.
std::string where_stopped(const efr32sim::Chip& chip);
std::string last_output(const efr32sim::Chip& chip);

class Board {
  public:
    explicit Board(const FirmwareImage& image, efr32sim::Config config = {});
    efr32sim::Chip& chip() { return *chip_; }
    // Resets and runs to the first wait for a key; the first prompt is taken from the output.
    testing::AssertionResult start();
    // Runs until the firmware waits for a key, on a healthy core with nothing to report.
    testing::AssertionResult run_to_wait();
    // The same, except that efr32sim may report what the line did to the receiver: overruns and
    // framing errors are the terminal's doing, not the firmware's.
    testing::AssertionResult run_to_wait_despite_line_errors();

  private:
    testing::AssertionResult run_and_check(bool line_errors_allowed);
    std::unique_ptr<efr32sim::Chip> chip_;
};

}  // namespace radix_robustness
