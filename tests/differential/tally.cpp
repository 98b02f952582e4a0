/*
 * Adds up what the programs of a run exercised. Instructions are counted from the program itself,
 * exceptions from the fields of QEMU's report, which are read as a stream: values are remembered
 * until the last one needed for a record arrives. The fault registers are then turned into a name,
 * and that name is the key under which the exception is counted.
 */
#include "tally.hpp"

namespace differential {

// Numbers from 16 up are external interrupts, so 21 is "IRQ 5". Only 3 to 6 are faults whose
// status bits are looked at. For example, number 3 with hfsr 0x40000000 and cfsr 0x01000000 (bit
// 24) gives "HardFault FORCED UNALIGNED".
std::string exception_kind(int number, uint32_t cfsr, uint32_t hfsr) {
    static const char* const kSystem[16] = {
        "", "Reset", "NMI", "HardFault", "MemManage",    "BusFault", "UsageFault", "",
        "", "",      "",    "SVCall",    "DebugMonitor", "",         "PendSV",     "SysTick"};
    if (number >= 16) {
        return "IRQ " + std::to_string(number - 16);
    }
    std::string name = number >= 0 ? kSystem[number] : "";
    if (number < 3 || number > 6) {
        return name;
    }
    static const std::pair<uint32_t, const char*> kCauses[] = {
        {1u << 0, "IACCVIOL"},   {1u << 1, "DACCVIOL"},  {1u << 4, "MSTKERR"},
        {1u << 8, "IBUSERR"},    {1u << 9, "PRECISERR"}, {1u << 10, "IMPRECISERR"},
        {1u << 11, "UNSTKERR"},  {1u << 12, "STKERR"},   {1u << 16, "UNDEFINSTR"},
        {1u << 17, "INVSTATE"},  {1u << 18, "INVPC"},    {1u << 19, "NOCP"},
        {1u << 24, "UNALIGNED"}, {1u << 25, "DIVBYZERO"}};
    if ((hfsr & (1u << 30)) != 0) {
        name += " FORCED";
    }
    bool any = false;
    // The status bits stay set until software clears them, so several causes can be appended to
    // one name, in the order of the table.
    for (const auto& [bit, cause] : kCauses) {
        if ((cfsr & bit) != 0) {
            name += std::string(" ") + cause;
            any = true;
        }
    }
    // An SVC that its priority does not allow escalates to HardFault without setting a cause bit,
    // so a forced HardFault with none of the causes above is counted as that.
    if (!any && number == 3 && (hfsr & (1u << 30)) != 0) {
        name += " (SVC)";
    }
    return name;
}

void Tally::add(const Program& program, const Verdict& verdict) {
    ++programs;
    const auto counts = program.instructions_by_kind();
    for (size_t k = 0; k < kKinds; ++k) {
        if (counts[k] != 0) {
            // The qualification is needed: inside Tally the member to_string() hides the function
            // for kinds.
            by_kind[differential::to_string(static_cast<Kind>(k))] +=
                static_cast<uint64_t>(counts[k]);
            instructions += static_cast<uint64_t>(counts[k]);
        }
    }
    // The records as QEMU logged them.
    int number = -1;
    uint32_t cfsr = 0;
    for (const Field& field : verdict.qemu_report) {
        if (field.name.rfind("rec ", 0) != 0) {
            continue;
        }
        const std::string word = field.name.substr(field.name.rfind(' ') + 1);
        if (word == "exc") {
            number = std::stoi(field.value);
        } else if (word == "ret") {
            const uint32_t exc_return = static_cast<uint32_t>(std::stoul(field.value, nullptr, 16));
            // Bit 3 of EXC_RETURN is clear when the return goes to handler mode, as in 0xfffffff1,
            // and bit 4 is clear when the frame holds floating-point registers, as in 0xffffffe9.
            // These entries come on top of the exception's own.
            if ((exc_return & 0x8) == 0) {
                ++exceptions["(nested in a handler)"];
            }
            if ((exc_return & 0x10) == 0) {
                ++exceptions["(extended FP frame)"];
            }
        } else if (word == "cfsr") {
            cfsr = static_cast<uint32_t>(std::stoul(field.value, nullptr, 16));
        } else if (word == "hfsr") {
            const uint32_t hfsr = static_cast<uint32_t>(std::stoul(field.value, nullptr, 16));
            // hfsr closes the record: exc and cfsr must come before it in the report, or the
            // values of an earlier record would be used.
            ++exceptions[exception_kind(number, cfsr, hfsr)];
        }
    }
    if (verdict.diverged()) {
        ++divergences;
    }
}

std::string Tally::to_string() const {
    std::string out = "programs " + std::to_string(programs) + "\n" + "instructions " +
                      std::to_string(instructions) + "\n";
    for (const auto& [kind, count] : by_kind) {
        out += "instruction " + kind + " " + std::to_string(count) + "\n";
    }
    for (const auto& [kind, count] : exceptions) {
        // The kind can contain spaces, as in "exception UsageFault NOCP 2", so a reader has to
        // take the last word as the count.
        out += "exception " + kind + " " + std::to_string(count) + "\n";
    }
    return out + "divergences " + std::to_string(divergences) + "\n";
}

}  // namespace differential
