#include "report.hpp"

#include <algorithm>

namespace bench {
namespace {

constexpr uint32_t kFlashGoal = 1024;
constexpr uint32_t kStackGoal = 192;
constexpr uint64_t kEchoGoal = 12;
constexpr double kCyclesPerCharacter = 19e6 * 10 / 115200;  // 10 bit times at 115 200 baud

constexpr const char* kRoutines[] = {
    "Reset_Handler", "Default_Handler", "main",        "Terminal_setup", "WriteChar",
    "ReadChar",      "NewLine",         "WriteString", "ReadString",     "ReadInt",
    "ReadHex",       "WriteDec",        "WriteInt",    "WriteHex",
};

std::string bytes(uint64_t n) {
    return grouped(n) + " B";
}
std::string cycles(uint64_t n) {
    return grouped(n) + " cycles";
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string text;
    for (const std::string& p : parts) {
        text += (text.empty() ? "" : between) + p;
    }
    return text;
}

std::string printable(uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("'") + static_cast<char>(byte) + "'";
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

}  // namespace

std::vector<Row> flash_rows(const FlashFigures& flash, const efr32sim::Image& image) {
    std::vector<std::string> missing;
    for (const char* name : kRoutines) {
        if (!image.address_of(name)) {
            missing.push_back(name);
        }
    }
    const size_t present = std::size(kRoutines) - missing.size();
    std::vector<Row> rows;
    rows.push_back({"Flash: whole image", bytes(flash.image_bytes),
                    "<= " + grouped(kFlashGoal) + " B, every terminal routine in it",
                    verdict(flash.image_bytes <= kFlashGoal && missing.empty()),
                    "from 0 to the last byte placed in flash (radix.bin); " +
                        std::to_string(present) + " of " + std::to_string(std::size(kRoutines)) +
                        " routines present" +
                        (missing.empty() ? "" : ", missing: " + joined(missing, ", "))});
    rows.push_back({"Flash: vector table", bytes(flash.vector_table), "", "", "__Vectors"});
    rows.push_back({"Flash: code", bytes(flash.code), "", "",
                    "routines by their ELF symbol sizes, literal pools included"});
    rows.push_back({"Flash: read-only data", bytes(flash.read_only_data), "", "",
                    "constants: sized objects (the prompts) and read-only data sections"});
    if (flash.padding != 0) {
        rows.push_back(
            {"Flash: alignment padding", bytes(flash.padding), "", "", "between the sections"});
    }
    for (size_t i = 0; i < std::min<size_t>(5, flash.routines.size()); ++i) {
        const RoutineSize& r = flash.routines[i];
        rows.push_back({"Flash: routine #" + std::to_string(i + 1) + ", " + r.name, bytes(r.bytes),
                        "", "", "ELF symbol size"});
    }
    return rows;
}

std::vector<Row> stack_rows(const StackFigures& stack) {
    std::vector<Row> rows;
    auto run_row = [&](const std::string& figure, const StackRun& run, const std::string& how) {
        rows.push_back({figure, bytes(run.high_water), "<= " + grouped(kStackGoal) + " B",
                        verdict(run.high_water <= kStackGoal && run.problem.empty()),
                        how + (run.problem.empty() ? "" : "; PROBLEM: " + run.problem)});
    };
    run_row("RAM: stack high-water, worst pass", stack.worst_pass,
            "\"-1\" in base 2 (32 digits on the digit stack), lowest RAM word changed since "
            "reset, below __initial_sp");
    run_row("RAM: stack high-water, random entries", stack.random_stream,
            std::to_string(stack.random_stream.passes) +
                " random passes typed from reset (digits, signs, letters, control bytes; bases "
                ">= 2)");
    std::vector<std::string> parts;
    for (const std::string& name : stack.bound.chain) {
        auto f = stack.frames.find(name);
        parts.push_back(name + " " +
                        (f == stack.frames.end() ? "?" : std::to_string(f->second.bytes)));
    }
    rows.push_back({"RAM: static bound, -fstack-usage over the call graph",
                    bytes(stack.bound.bytes), "<= " + grouped(kStackGoal) + " B",
                    verdict(stack.bound.bytes <= kStackGoal && stack.bound.complete),
                    "deepest chain: " + joined(parts, " > ") +
                        (stack.bound.complete ? "" : "; incomplete: " + stack.bound.gap)});
    std::vector<std::pair<std::string, FrameSize>> frames(stack.frames.begin(), stack.frames.end());
    std::stable_sort(frames.begin(), frames.end(),
                     [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    std::vector<std::string> listed;
    for (const auto& [name, frame] : frames) {
        listed.push_back(name + " " + std::to_string(frame.bytes) +
                         (frame.qualifier == "static" ? "" : " (" + frame.qualifier + ")"));
    }
    rows.push_back({"RAM: -fstack-usage per routine", std::to_string(frames.size()) + " routines",
                    "", "", listed.empty() ? "no .su files found" : joined(listed, ", ")});
    return rows;
}

std::vector<Row> latency_rows(const LatencyFigures& latency) {
    std::vector<Row> rows;
    const std::string problem = latency.problem.empty() ? "" : "; PROBLEM: " + latency.problem;
    if (latency.echo.empty()) {
        rows.push_back({"Echo latency", "not measured",
                        "<= " + std::to_string(kEchoGoal) + " cycles", verdict(false),
                        "no echo found" + problem});
    } else {
        const auto [low, high] = std::minmax_element(latency.echo.begin(), latency.echo.end());
        rows.push_back(
            {"Echo latency, worst", cycles(*high), "<= " + std::to_string(kEchoGoal) + " cycles",
             verdict(*high <= kEchoGoal && latency.problem.empty()),
             "RXDATAV set (RxArrived) to the echo's TXDATA write, over " +
                 grouped(latency.echo.size()) + " typed bytes; best " + cycles(*low) + problem});
    }
    const ResultLatency& worst = latency.worst_result;
    const std::string which =
        "\"" + latency.worst_result_pass.number + "\" in base " + latency.worst_result_pass.base;
    rows.push_back(
        {"Result latency, worst", cycles(worst.cycles), "", "",
         "CR ending the base entry (RxArrived) to the first digit's TXDATA write, over " +
             std::to_string(latency.passes) +
             " passes (-1, 2147483647, -2147483647, 0 in bases 2..36); worst: " + which +
             ", first digit " + printable(worst.first_digit) + "; of it ~" +
             grouped(worst.txbl_wait) + " cycles polling TXBL behind the entry's CR LF, ~" +
             grouped(worst.cycles - std::min(worst.cycles, worst.txbl_wait)) + " cycles of code" +
             problem});
    rows.push_back(
        {"Result latency, worst, in character times",
         fixed(worst.cycles / kCyclesPerCharacter, 2) + " chars", "", "",
         "one character = 10 bits at 115 200 baud = " + fixed(kCyclesPerCharacter, 1) + " cycles"});
    return rows;
}

std::vector<Row> boot_rows(const BootFigures& boot) {
    return {{"Boot: reset to first byte of the prompt", cycles(boot.cycles), "", "",
             "to the first TXDATA write (" + printable(boot.first_byte) +
                 "), run with Config::lfxo_startup_cycles = 0 so the LFXO start-up is not "
                 "counted; with the default start-up it adds " +
                 cycles(boot.lfxo_wait) +
                 (boot.problem.empty() ? "" : "; PROBLEM: " + boot.problem)}};
}

}  // namespace bench
