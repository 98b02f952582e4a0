// Placeholder: every SCS register reads as unmodelled until the model is written.
#include "scs.hpp"

namespace efr32sim {

void Scs::reset() {
    state_ = State{};
}
std::optional<uint32_t> Scs::read(uint32_t, uint64_t) {
    return std::nullopt;
}
std::optional<uint32_t> Scs::peek(uint32_t offset, uint64_t now) {
    return read(offset, now);
}
bool Scs::write(uint32_t, uint32_t, uint64_t) {
    return false;
}
std::optional<uint64_t> Scs::next_event(uint64_t) const {
    return std::nullopt;
}
Poll Scs::poll(uint32_t, uint32_t, uint64_t) const {
    return Poll::Event;
}
void Scs::advance(uint64_t) {}
uint32_t Scs::vtor() const {
    return 0;
}
bool Scs::unalign_trp() const {
    return false;
}
bool Scs::div_0_trp() const {
    return false;
}
bool Scs::nonbasethrdena() const {
    return false;
}
bool Scs::fpu_enabled() const {
    return false;
}
uint32_t Scs::fpccr() const {
    return 0xC0000000;
}
bool Scs::fault_enabled(unsigned) const {
    return false;
}
bool Scs::take_reset_request() {
    return false;
}
int Scs::priority(unsigned exception) const {
    return exception == kReset ? -3 : exception == kNmi ? -2 : exception == kHardFault ? -1 : 0;
}
int Scs::group_priority(int priority) const {
    return priority;
}
int Scs::execution_priority(uint32_t, uint32_t, uint32_t) const {
    return 256;
}
bool Scs::pending(unsigned) const {
    return false;
}
bool Scs::active(unsigned) const {
    return false;
}
void Scs::set_pending(unsigned) {}
void Scs::clear_pending(unsigned) {}
void Scs::set_active(unsigned) {}
void Scs::clear_active(unsigned) {}
bool Scs::other_active(unsigned) const {
    return false;
}
std::optional<unsigned> Scs::next_to_take(int) const {
    return std::nullopt;
}
bool Scs::watches_lines() const {
    return false;
}
bool Scs::any_pending() const {
    return false;
}
void Scs::set_line(unsigned, bool) {}
void Scs::record_fault(uint32_t, uint32_t, std::optional<uint32_t>, std::optional<uint32_t>) {}
void Scs::record_debug_event(uint32_t) {}
uint32_t Scs::cfsr() const {
    return 0;
}
uint32_t Scs::hfsr() const {
    return 0;
}

}  // namespace efr32sim
