/*
 * Runs the firmware on a simulated chip and turns each run into a gtest assertion result, so a
 * test stops with the reason in hand. The constructor may leave the chip pointer null; start()
 * reports that, and the other calls dereference it unchecked, so start() must succeed first. Both
 * run_to_wait variants share one chain of checks that returns at the first failure.
 */
#include "radix_board.hpp"

#include <sstream>

namespace radix_robustness {

std::string last_output(const efr32sim::Chip& chip) {
    return "line: " + radix_test::line_tail(chip.received());
}

std::string where_stopped(const efr32sim::Chip& chip) {
    std::ostringstream out;
    out << "pc 0x" << std::hex << chip.reg(efr32sim::kPc) << " ("
        << chip.image().describe(chip.reg(efr32sim::kPc)) << ")";
    return out.str();
}

Board::Board(const FirmwareImage& image, efr32sim::Config config)
    : chip_(radix_test::make_chip(image, config)) {}

testing::AssertionResult Board::start() {
    if (!chip_) {
        return testing::AssertionFailure() << "no chip: the image did not load";
    }
    // The result is kept before the output is taken, so the first prompt never shows up in what a
    // test compares later.
    auto started = radix_test::run_to_first_prompt(*chip_);
    chip_->take_received();
    return started;
}

testing::AssertionResult Board::run_to_wait() {
    return run_and_check(false);
}

testing::AssertionResult Board::run_to_wait_despite_line_errors() {
    return run_and_check(true);
}

testing::AssertionResult Board::run_and_check(bool line_errors_allowed) {
    const efr32sim::Stop stop = chip_->run(radix_test::kInstructionBudget);
    // Checked before the stop reason, so a held core is reported with its own details rather than
    // as a plain wrong stop.
    if (const auto held = chip_->held_report()) {
        return testing::AssertionFailure()
               << "core held: " << held->to_string() << "; " << last_output(*chip_);
    }
    if (stop != efr32sim::Stop::WaitingForInput) {
        return testing::AssertionFailure() << "run stopped: " << efr32sim::to_string(stop) << " at "
                                           << where_stopped(*chip_) << "; " << last_output(*chip_);
    }
    const efr32sim::Counters counters = chip_->counters();
    // A low-water mark equal to kStackBottom still passes; only going below it fails.
    if (counters.stack_low_water < kStackBottom) {
        return testing::AssertionFailure()
               << "stack reached 0x" << std::hex << counters.stack_low_water << ", below STACK";
    }
    // Fails in both modes: the allowance for line errors covers only the diagnostics below.
    if (counters.tx_overflows != 0) {
        return testing::AssertionFailure()
               << counters.tx_overflows << " TXDATA write(s) lost to a full TX buffer";
    }
    for (const std::string& said : chip_->diagnostics()) {
        // Line errors are recognised by message text, so rewording those diagnostics would make
        // tolerated runs fail.
        const bool line_error =
            said.find("overrun") != std::string::npos || said.find("framing") != std::string::npos;
        if (!line_errors_allowed || !line_error) {
            return testing::AssertionFailure() << "efr32sim reports: " << said;
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace radix_robustness
