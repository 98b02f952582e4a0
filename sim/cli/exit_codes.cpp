#include "exit_codes.hpp"

namespace efr32sim::cli {

using session::Outcome;

int exit_code_for(Outcome outcome, uint32_t frames_lost, bool strict) {
    switch (outcome) {
        case Outcome::InputSpent:
        case Outcome::Quit:
            return strict && frames_lost > 0 ? kExitFramesLost : kExitOk;
        case Outcome::Held:
            return kExitHeld;
        case Outcome::Lockup:
            return kExitLockup;
        case Outcome::BudgetSpent:
            return kExitBudgetSpent;
        case Outcome::Stalled:
            return kExitStalled;
        case Outcome::OutputLost:
            return kExitOutputFailed;
        case Outcome::VcdLost:
            return kExitVcdFailed;
        case Outcome::Signalled:
        case Outcome::Unexpected:
            break;
    }
    return kExitFailure;
}

}  // namespace efr32sim::cli
