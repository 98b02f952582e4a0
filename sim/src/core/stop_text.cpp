// Text for stops and held reports.
#include <cstdio>

#include "efr32sim/chip.hpp"

namespace efr32sim {

const char* to_string(Stop stop) {
    switch (stop) {
        case Stop::WaitingForInput:
            return "waiting for input";
        case Stop::Stalled:
            return "stalled";
        case Stop::Held:
            return "held";
        case Stop::Lockup:
            return "lockup";
        case Stop::Returned:
            return "returned";
        case Stop::BudgetSpent:
            return "instruction budget spent";
        case Stop::Breakpoint:
            return "breakpoint";
        case Stop::Watchpoint:
            return "watchpoint";
        case Stop::Interrupted:
            return "interrupted";
    }
    return "?";
}

const char* to_string(Diagnostic kind) {
    switch (kind) {
        case Diagnostic::UnmodelledRegister:
            return "unmodelled register";
        case Diagnostic::ClockOff:
            return "clock off";
        case Diagnostic::TxOverflow:
            return "TX overflow";
        case Diagnostic::TxDropped:
            return "TX dropped";
        case Diagnostic::RxOverrun:
            return "RX overrun";
        case Diagnostic::Call:
            return "call";
    }
    return "?";
}

bool stops_strict(Diagnostic kind) {
    switch (kind) {
        case Diagnostic::UnmodelledRegister:
        case Diagnostic::ClockOff:
        case Diagnostic::TxOverflow:
        case Diagnostic::TxDropped:
            return true;
        case Diagnostic::RxOverrun:
        case Diagnostic::Call:
            return false;
    }
    return false;
}

std::string HeldReport::to_string() const {
    char pc_text[32];
    std::snprintf(pc_text, sizeof pc_text, " (pc 0x%08x)", faulted ? fault_pc : held_pc);
    if (!faulted) {
        return "held in " + handler + pc_text;
    }
    const std::string after = cause + " at " + fault_symbol + pc_text;
    if (!lockup.empty()) {
        return "locked up (" + lockup + ") after " + after;
    }
    return "held in " + handler + " after " + after;
}

}  // namespace efr32sim
