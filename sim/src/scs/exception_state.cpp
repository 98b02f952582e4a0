// The exception state the core takes and leaves exceptions by: pending and active bits, interrupt
// enables and line levels, priorities under PRIGROUP, the execution priority and the choice of the
// next exception; and the fault status the core records.
#include <algorithm>

#include "scs/scs.hpp"

namespace efr32sim {
namespace {

constexpr uint32_t kCfsrBits =
    Scs::CFSR_IACCVIOL | Scs::CFSR_DACCVIOL | Scs::CFSR_MUNSTKERR | Scs::CFSR_MSTKERR |
    Scs::CFSR_MLSPERR | Scs::CFSR_MMARVALID | Scs::CFSR_IBUSERR | Scs::CFSR_PRECISERR |
    Scs::CFSR_IMPRECISERR | Scs::CFSR_UNSTKERR | Scs::CFSR_STKERR | Scs::CFSR_LSPERR |
    Scs::CFSR_BFARVALID | Scs::CFSR_UNDEFINSTR | Scs::CFSR_INVSTATE | Scs::CFSR_INVPC |
    Scs::CFSR_NOCP | Scs::CFSR_UNALIGNED | Scs::CFSR_DIVBYZERO;
constexpr uint32_t kHfsrBits = Scs::HFSR_VECTTBL | Scs::HFSR_FORCED | Scs::HFSR_DEBUGEVT;
constexpr uint32_t kDfsrBits =
    Scs::DFSR_HALTED | Scs::DFSR_BKPT | Scs::DFSR_DWTTRAP | Scs::DFSR_VCATCH | Scs::DFSR_EXTERNAL;

bool valid(unsigned exception) {
    return exception >= Scs::kReset && exception < Scs::kExceptions;
}

// The system exceptions with a priority byte in SHPR1-3; the others' bytes are reserved.
bool configurable_system(unsigned exception) {
    switch (exception) {
        case Scs::kMemManage:
        case Scs::kBusFault:
        case Scs::kUsageFault:
        case Scs::kSvcall:
        case Scs::kDebugMonitor:
        case Scs::kPendsv:
        case Scs::kSystick:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool Scs::pending(unsigned exception) const {
    return valid(exception) && state_.pending[exception];
}

bool Scs::active(unsigned exception) const {
    return valid(exception) && state_.active[exception];
}

void Scs::set_pending(unsigned exception) {
    if (valid(exception) && !state_.pending[exception]) {
        state_.pending.set(exception);
        ++version_;
    }
}

// An interrupt whose line is still asserted stays pending, as the NVIC samples the line again.
void Scs::clear_pending(unsigned exception) {
    if (!valid(exception) || !state_.pending[exception]) {
        return;
    }
    const bool line_holds =
        exception >= kFirstIrq && state_.lines[exception - kFirstIrq] && !state_.active[exception];
    if (!line_holds) {
        state_.pending.reset(exception);
        ++version_;
    }
}

// Entry: the pending state becomes active (so the order the core calls clear_pending and
// set_active in does not matter for a line that is still asserted).
void Scs::set_active(unsigned exception) {
    if (!valid(exception)) {
        return;
    }
    mark_active(exception);
    if (state_.pending[exception]) {
        state_.pending.reset(exception);
        ++version_;
    }
}

// Return: a line still asserted pends its interrupt again.
void Scs::clear_active(unsigned exception) {
    if (!valid(exception)) {
        return;
    }
    unmark_active(exception);
    if (exception >= kFirstIrq && state_.lines[exception - kFirstIrq]) {
        set_pending(exception);
    }
}

void Scs::clear_all_active() {
    for (unsigned e = kReset; e < kExceptions; ++e) {
        clear_active(e);
    }
}

void Scs::mark_active(unsigned exception) {
    if (!state_.active[exception]) {
        state_.active.set(exception);
        state_.activated[exception] = ++state_.activations;
        ++version_;
    }
}

void Scs::unmark_active(unsigned exception) {
    if (state_.active[exception]) {
        state_.active.reset(exception);
        ++version_;
    }
}

bool Scs::other_active(unsigned exception) const {
    Exceptions others = state_.active;
    if (valid(exception)) {
        others.reset(exception);
    }
    return others.any();
}

// The one activated last is the one running: exceptions nest, and return in reverse order.
unsigned Scs::current_exception() const {
    unsigned current = 0;
    for (unsigned e = kReset; e < kExceptions; ++e) {
        if (state_.active[e] && (current == 0 || state_.activated[e] > state_.activated[current])) {
            current = e;
        }
    }
    return current;
}

void Scs::set_line(unsigned irq, bool asserted) {
    if (irq >= kExternalInterrupts || state_.lines[irq] == asserted) {
        return;
    }
    state_.lines[irq] = asserted;
    ++version_;
    if (asserted && !state_.active[kFirstIrq + irq]) {
        set_pending(kFirstIrq + irq);
    }
}

// A bit set and an AND of two words: cheap enough to ask at every block.
bool Scs::watches_lines() const {
    return (state_.eligible >> kFirstIrq).any() || systick_counts();
}

bool Scs::any_pending() const {
    return (state_.pending & state_.eligible).any();
}

void Scs::set_priority_byte(unsigned exception, uint32_t value) {
    if (exception >= kFirstIrq ? exception < kExceptions : configurable_system(exception)) {
        state_.priority[exception] = static_cast<uint8_t>(value & kPriorityMask);
    }
}

int Scs::priority(unsigned exception) const {
    switch (exception) {
        case kReset:
            return -3;
        case kNmi:
            return -2;
        case kHardFault:
            return -1;
        default:
            return exception < kExceptions ? state_.priority[exception] : 256;
    }
}

// PRIGROUP n splits the byte after bit n: bits 7:n+1 are the group priority, n:0 the subpriority.
int Scs::group_priority(int priority) const {
    if (priority < 0) {
        return priority;
    }
    const uint32_t group_mask = (0xFFu << (state_.prigroup + 1)) & 0xFFu;
    return static_cast<int>(static_cast<uint32_t>(priority) & group_mask);
}

int Scs::execution_priority(uint32_t primask, uint32_t basepri, uint32_t faultmask) const {
    int running = 256;
    for (unsigned e = kReset; e < kExceptions; ++e) {
        if (state_.active[e]) {
            running = std::min(running, group_priority(priority(e)));
        }
    }
    int boosted = 256;
    // BASEPRI has the same implemented bits as a priority byte.
    if (const uint32_t level = basepri & kPriorityMask; level != 0) {
        boosted = group_priority(static_cast<int>(level));
    }
    if (primask & 1) {
        boosted = 0;
    }
    if (faultmask & 1) {
        boosted = -1;
    }
    return std::min(running, boosted);
}

// Ordered by the whole priority (group, then subpriority), then by number; the most urgent one
// preempts only if its group priority is more urgent than below.
std::optional<unsigned> Scs::most_urgent_pending(int below) const {
    const Exceptions ready = state_.pending & state_.eligible;
    std::optional<unsigned> best;
    for (unsigned e = kReset; e < kExceptions; ++e) {
        if (ready[e] && (!best || priority(e) < priority(*best))) {
            best = e;
        }
    }
    if (best && group_priority(priority(*best)) < below) {
        return best;
    }
    return std::nullopt;
}

std::optional<unsigned> Scs::next_to_take(int execution_priority) const {
    return most_urgent_pending(execution_priority);
}

void Scs::record_fault(uint32_t cfsr, uint32_t hfsr, std::optional<uint32_t> mmfar,
                       std::optional<uint32_t> bfar) {
    state_.cfsr |= cfsr & kCfsrBits;
    state_.hfsr |= hfsr & kHfsrBits;
    if (mmfar && (cfsr & CFSR_MMARVALID)) {
        state_.mmfar = *mmfar;
    }
    if (bfar && (cfsr & CFSR_BFARVALID)) {
        state_.bfar = *bfar;
    }
    ++version_;
}

void Scs::record_debug_event(uint32_t dfsr) {
    state_.dfsr |= dfsr & kDfsrBits;
    ++version_;
}

uint32_t Scs::cfsr() const {
    return state_.cfsr;
}

uint32_t Scs::hfsr() const {
    return state_.hfsr;
}

}  // namespace efr32sim
