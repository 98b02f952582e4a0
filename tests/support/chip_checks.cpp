#include "chip_checks.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace radix_test {

std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string line_tail(std::string_view line) {
    if (line.size() <= kShownLineBytes) {
        return "\"" + printable(line) + "\"";
    }
    const std::size_t before = line.size() - kShownLineBytes;
    return std::to_string(before) + " bytes, then the last " + std::to_string(kShownLineBytes) +
           ": \"" + printable(line.substr(before)) + "\"";
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::unique_ptr<efr32sim::Chip> make_chip(const FirmwareImage& image, efr32sim::Config config) {
    const efr32sim::Image* loaded = load_image(image);
    if (loaded == nullptr) {
        return nullptr;
    }
    return std::make_unique<efr32sim::Chip>(*loaded, config);
}

testing::AssertionResult healthy(const efr32sim::Chip& chip) {
    if (std::optional<efr32sim::HeldReport> held = chip.held_report()) {
        return testing::AssertionFailure() << "core held: " << held->to_string();
    }
    const efr32sim::Counters counters = chip.counters();
    if (counters.stack_low_water < kStackBottom) {
        return testing::AssertionFailure()
               << "stack reached " << hex(counters.stack_low_water) << ", below STACK";
    }
    if (counters.tx_overflows != 0) {
        return testing::AssertionFailure()
               << counters.tx_overflows << " byte(s) written to a full TX buffer and lost";
    }
    if (!chip.diagnostics().empty()) {
        return testing::AssertionFailure() << "efr32sim reports: " << chip.diagnostics().front();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult run_until_waiting(efr32sim::Chip& chip, uint64_t max_instructions) {
    const efr32sim::Stop stop = chip.run(max_instructions);
    if (stop != efr32sim::Stop::WaitingForInput) {
        return testing::AssertionFailure() << "run stopped: " << efr32sim::to_string(stop)
                                           << " at pc " << hex(chip.reg(efr32sim::kPc)) << " ("
                                           << chip.image().describe(chip.reg(efr32sim::kPc))
                                           << "), line so far " << line_tail(chip.received());
    }
    return healthy(chip);
}

testing::AssertionResult run_to_first_prompt(efr32sim::Chip& chip) {
    chip.reset();
    if (testing::AssertionResult waiting = run_until_waiting(chip); !waiting) {
        return waiting;
    }
    if (chip.received() != kPrompt1) {
        return testing::AssertionFailure()
               << "first bytes after reset: " << line_tail(chip.received());
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult call_routine(efr32sim::Chip& chip, std::string_view symbol,
                                      std::initializer_list<uint32_t> args, uint32_t* result) {
    const std::vector<uint32_t> arguments(args);
    efr32sim::Stop why = efr32sim::Stop::Returned;
    const std::optional<uint32_t> r0 = chip.call(symbol, arguments, kInstructionBudget, &why);
    if (!r0) {
        return testing::AssertionFailure()
               << symbol << " did not return: " << efr32sim::to_string(why) << " at pc "
               << hex(chip.reg(efr32sim::kPc)) << " ("
               << chip.image().describe(chip.reg(efr32sim::kPc)) << ")";
    }
    if (result != nullptr) {
        *result = *r0;
    }
    return healthy(chip);
}

std::string take_line(efr32sim::Chip& chip) {
    // ReadChar with nothing to read makes efr32sim run the line until every frame the firmware
    // wrote has gone out, and then report that the firmware waits for input.
    efr32sim::Stop why = efr32sim::Stop::Returned;
    if (chip.call("ReadChar", {}, kInstructionBudget, &why)) {
        ADD_FAILURE() << "take_line read a byte that was still to come";
    } else if (why != efr32sim::Stop::WaitingForInput) {
        ADD_FAILURE() << "waiting for the transmitter to finish: " << efr32sim::to_string(why);
    }
    return chip.take_received();
}

}  // namespace radix_test
