// The grammar's switches. The default set is what efr32sim and QEMU agree on; the others are rules
// for behaviours that efr32sim models wrongly today (or QEMU does not model), on only when asked
// for, so that a default campaign is about what should agree.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace differential {

enum class Feature : unsigned {
    SysTick,                   // the tick, with a handler that stops it (frame masked: timing)
    ProcessStack,              // thread mode on PSP (CONTROL.SPSEL)
    Unprivileged,              // CONTROL.nPRIV, and an SVC that gives privilege back; LDRT, STRT
    BadExcReturn,              // a handler returns with a reserved EXC_RETURN (INVPC)
    StackOverflow,             // a process stack that runs into unmapped memory (STKERR)
    ExclusiveAcrossException,  // an SVC between LDREX and STREX clears the local monitor
    BitBand,                   // the SRAM bit-band alias
    InvalidState,              // BLX to an even address: INVSTATE, the frame's T bit clear
    FixedPointRounding,        // VCVT from fixed point with FPSCR.RMode not to nearest
};
inline constexpr unsigned kFeatures = static_cast<unsigned>(Feature::FixedPointRounding) + 1;
const char* to_string(Feature feature);

struct Features {
    std::bitset<kFeatures> on;
    bool has(Feature f) const { return on.test(static_cast<unsigned>(f)); }
    // Every rule of the grammar: SysTick, the process stack, unprivileged threads, the monitor
    // across an exception, bit-band, the stack overflow, the reserved EXC_RETURN, the branch to an
    // even address, fixed-point conversions under any rounding mode.
    static Features defaults();
    // "systick,process_stack", "default", "all" or "none"; nullopt names the first word that is no
    // feature.
    static std::optional<Features> parse(std::string_view list, std::string* unknown = nullptr);
    std::string to_string() const;
};

}  // namespace differential
