#include "exit_codes.hpp"

namespace efr32sim::cli {

using session::Outcome;

int exit_code_for(Outcome outcome) {
    switch (outcome) {
        case Outcome::InputSpent:
        case Outcome::Quit:
            return kExitOk;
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
        case Outcome::Signalled:
        case Outcome::Unexpected:
            break;
    }
    return kExitFailure;
}

}  // namespace efr32sim::cli
