#include "chip_checks.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace radix_test {

std::string Printable(std::string_view bytes) {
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

std::string LineTail(std::string_view line) {
    if (line.size() <= kShownLineBytes) {
        return "\"" + Printable(line) + "\"";
    }
    const std::size_t before = line.size() - kShownLineBytes;
    return std::to_string(before) + " bytes, then the last " + std::to_string(kShownLineBytes) +
           ": \"" + Printable(line.substr(before)) + "\"";
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::unique_ptr<efr32sim::Chip> MakeChip(const FirmwareImage& image, efr32sim::Config config) {
    const efr32sim::Image* loaded = LoadImage(image);
    if (loaded == nullptr) {
        return nullptr;
    }
    return std::make_unique<efr32sim::Chip>(*loaded, config);
}

testing::AssertionResult Healthy(const efr32sim::Chip& chip) {
    if (std::optional<efr32sim::HeldReport> held = chip.held_report()) {
        return testing::AssertionFailure() << "core held: " << held->to_string();
    }
    const efr32sim::Counters counters = chip.counters();
    if (counters.stack_low_water < kStackBottom) {
        return testing::AssertionFailure()
               << "stack reached " << Hex(counters.stack_low_water) << ", below STACK";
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

testing::AssertionResult RunUntilWaiting(efr32sim::Chip& chip, uint64_t max_instructions) {
    const efr32sim::Stop stop = chip.run(max_instructions);
    if (stop != efr32sim::Stop::WaitingForInput) {
        return testing::AssertionFailure() << "run stopped: " << efr32sim::to_string(stop)
                                           << " at pc " << Hex(chip.reg(efr32sim::kPc)) << " ("
                                           << chip.image().describe(chip.reg(efr32sim::kPc))
                                           << "), line so far " << LineTail(chip.received());
    }
    return Healthy(chip);
}

testing::AssertionResult RunToFirstPrompt(efr32sim::Chip& chip) {
    chip.reset();
    if (testing::AssertionResult waiting = RunUntilWaiting(chip); !waiting) {
        return waiting;
    }
    if (chip.received() != kPrompt1) {
        return testing::AssertionFailure()
               << "first bytes after reset: " << LineTail(chip.received());
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult CallRoutine(efr32sim::Chip& chip, std::string_view symbol,
                                     std::initializer_list<uint32_t> args, uint32_t* result) {
    const std::vector<uint32_t> arguments(args);
    efr32sim::Stop why = efr32sim::Stop::Returned;
    const std::optional<uint32_t> r0 = chip.call(symbol, arguments, kInstructionBudget, &why);
    if (!r0) {
        return testing::AssertionFailure()
               << symbol << " did not return: " << efr32sim::to_string(why) << " at pc "
               << Hex(chip.reg(efr32sim::kPc)) << " ("
               << chip.image().describe(chip.reg(efr32sim::kPc)) << ")";
    }
    if (result != nullptr) {
        *result = *r0;
    }
    return Healthy(chip);
}

std::string TakeLine(efr32sim::Chip& chip) {
    // ReadChar with nothing to read makes efr32sim run the line until every frame the firmware
    // wrote has gone out, and then report that the firmware waits for input.
    efr32sim::Stop why = efr32sim::Stop::Returned;
    if (chip.call("ReadChar", {}, kInstructionBudget, &why)) {
        ADD_FAILURE() << "TakeLine read a byte that was still to come";
    } else if (why != efr32sim::Stop::WaitingForInput) {
        ADD_FAILURE() << "waiting for the transmitter to finish: " << efr32sim::to_string(why);
    }
    return chip.take_received();
}

}  // namespace radix_test
