#include "monitor.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "efr32sim/chip.hpp"

namespace efr32sim::gdb {
namespace {

// The System Control Block's fault status and address registers.
constexpr uint32_t kShcsr = kScsBase + 0xD24;
constexpr uint32_t kCfsr = kScsBase + 0xD28;
constexpr uint32_t kHfsr = kScsBase + 0xD2C;
constexpr uint32_t kDfsr = kScsBase + 0xD30;
constexpr uint32_t kMmfar = kScsBase + 0xD34;
constexpr uint32_t kBfar = kScsBase + 0xD38;

struct Bit {
    int number;
    const char* name;
};

constexpr Bit kCfsrBits[] = {
    {0, "IACCVIOL"},  {1, "DACCVIOL"}, {3, "MUNSTKERR"},  {4, "MSTKERR"},      {5, "MLSPERR"},
    {7, "MMARVALID"}, {8, "IBUSERR"},  {9, "PRECISERR"},  {10, "IMPRECISERR"}, {11, "UNSTKERR"},
    {12, "STKERR"},   {13, "LSPERR"},  {15, "BFARVALID"}, {16, "UNDEFINSTR"},  {17, "INVSTATE"},
    {18, "INVPC"},    {19, "NOCP"},    {24, "UNALIGNED"}, {25, "DIVBYZERO"},
};
constexpr Bit kHfsrBits[] = {{1, "VECTTBL"}, {30, "FORCED"}, {31, "DEBUGEVT"}};
constexpr Bit kDfsrBits[] = {
    {0, "HALTED"}, {1, "BKPT"}, {2, "DWTTRAP"}, {3, "VCATCH"}, {4, "EXTERNAL"}};
constexpr Bit kShcsrBits[] = {
    {0, "MEMFAULTACT"},     {1, "BUSFAULTACT"},     {3, "USGFAULTACT"},   {7, "SVCALLACT"},
    {8, "MONITORACT"},      {10, "PENDSVACT"},      {11, "SYSTICKACT"},   {12, "USGFAULTPENDED"},
    {13, "MEMFAULTPENDED"}, {14, "BUSFAULTPENDED"}, {15, "SVCALLPENDED"}, {16, "MEMFAULTENA"},
    {17, "BUSFAULTENA"},    {18, "USGFAULTENA"},
};

std::optional<uint32_t> word(const Target& target, uint32_t address) {
    uint8_t bytes[4];
    if (!target.read_memory(address, bytes)) {
        return std::nullopt;
    }
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
}

template <size_t N>
std::string register_line(const Target& target, const char* name, uint32_t address,
                          const Bit (&bits)[N]) {
    char head[48];
    const std::optional<uint32_t> value = word(target, address);
    if (!value) {
        std::snprintf(head, sizeof head, "%-6s unreadable\n", name);
        return head;
    }
    std::snprintf(head, sizeof head, "%-6s 0x%08x", name, *value);
    std::string line = head;
    for (const Bit& bit : bits) {
        if ((*value >> bit.number) & 1u) {
            line += std::string(" ") + bit.name;
        }
    }
    return line + "\n";
}

std::string address_line(const Target& target, const char* name, uint32_t address, bool valid) {
    char text[64];
    std::snprintf(text, sizeof text, "%-6s 0x%08x%s\n", name, word(target, address).value_or(0),
                  valid ? "" : " (not valid)");
    return text;
}

std::string fault_report(const Target& target) {
    const uint32_t cfsr = word(target, kCfsr).value_or(0);
    std::string text = register_line(target, "CFSR", kCfsr, kCfsrBits);
    text += register_line(target, "HFSR", kHfsr, kHfsrBits);
    text += register_line(target, "DFSR", kDfsr, kDfsrBits);
    text += address_line(target, "MMFAR", kMmfar, (cfsr >> 7) & 1u);
    text += address_line(target, "BFAR", kBfar, (cfsr >> 15) & 1u);
    text += register_line(target, "SHCSR", kShcsr, kShcsrBits);
    return text;
}

std::string pc_text(const Target& target) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", target.reg(kPc));
    return text;
}

constexpr std::string_view kHelp =
    "monitor reset halt   system reset; the core stops at its reset vector\n"
    "monitor reset        the same (the core runs on at gdb's continue)\n"
    "monitor reset init   the same\n"
    "monitor halt         the core is halted whenever gdb has the prompt: says where\n"
    "monitor fault        the fault status registers by name: CFSR (MMFSR, BFSR, UFSR), HFSR,\n"
    "                     DFSR, MMFAR, BFAR, SHCSR\n"
    "monitor help         this text\n";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

MonitorReply monitor_command(Target& target, std::string_view command) {
    command = trimmed(command);
    if (command == "reset" || command == "reset halt" || command == "reset init") {
        if (!target.reset()) {
            return {"this target cannot be reset\n", false};
        }
        return {
            "system reset; the core is halted at its reset vector, pc " + pc_text(target) + "\n",
            true};
    }
    if (command == "halt") {
        return {"the core is halted at pc " + pc_text(target) + "\n", false};
    }
    if (command == "fault") {
        return {fault_report(target), false};
    }
    if (command == "help" || command.empty()) {
        return {std::string(kHelp), false};
    }
    return {"unknown monitor command '" + std::string(command) + "'; monitor help lists them\n",
            false};
}

}  // namespace efr32sim::gdb
