// The emulated chip as gdb's target. After a fault the core sits in its handler with the
// exception frame stacked in RAM; gdb is shown the registers as they were at the faulting
// instruction (pc at the fault, sp above the frame, r0-r3, r12, lr from the frame), so a
// backtrace starts where the program went wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "efr32sim/chip.hpp"
#include "efr32sim/gdb/target.hpp"

namespace efr32sim::gdb {

// The Cortex-M4's DWT has four comparators, each watching one address range.
inline constexpr size_t kWatchComparators = 4;

class ChipTarget : public Target {
  public:
    // note: told, once for each address, of a write of gdb's that reached registers efr32sim
    // does not model (the line for stderr).
    explicit ChipTarget(Chip& chip, std::function<void(const std::string&)> note = {})
        : chip_(chip), note_(std::move(note)) {}

    uint32_t reg(int index) const override;
    bool set_reg(int index, uint32_t value) override;  // false while a fault is shown
    bool read_memory(uint32_t address, std::span<uint8_t> out) const override;
    bool write_memory(uint32_t address, std::span<const uint8_t> bytes) override;
    void add_breakpoint(uint32_t address) override;
    void remove_breakpoint(uint32_t address) override;
    // At most kWatchComparators distinct watchpoints, as the core's DWT has.
    bool add_watchpoint(uint32_t address, uint32_t length, Chip::Watch kind) override;
    void remove_watchpoint(uint32_t address, uint32_t length, Chip::Watch kind) override;
    std::optional<uint64_t> extra_reg(int regnum) const override;
    bool set_extra_reg(int regnum, uint64_t value) override;
    bool reset() override;

    // What to tell gdb about a stop; a held core after a fault is shown at the fault from now on.
    StopEvent stop_event(Stop stop);
    // Leaves the fault view: the core's own registers again (before any resume).
    void resume_view() { fault_view_.reset(); }
    // One instruction, also from a breakpoint at pc.
    Stop step();
    // True when pc is on a breakpoint, which a resume must step off first.
    bool at_breakpoint() const { return breakpoints_.count(chip_.reg(kPc)) != 0; }
    // Every breakpoint and watchpoint gone (the client left).
    void clear_points();

  private:
    using WatchKey = std::tuple<uint32_t, uint32_t, Chip::Watch>;

    std::optional<std::array<uint32_t, kRegCount>> registers_at_fault(
        const HeldReport& report) const;

    Chip& chip_;
    std::set<uint32_t> breakpoints_;
    std::map<WatchKey, int> watchpoints_;  // how many times gdb inserted each
    std::optional<std::array<uint32_t, kRegCount>> fault_view_;
    std::function<void(const std::string&)> note_;
    std::set<uint32_t> unmodelled_said_;  // where a write of gdb's met an unmodelled register
};

// The signal gdb is told for a fault, from the fault status the core recorded (CFSR, HFSR):
// SIGILL for an instruction the core would not run (UNDEFINSTR, INVSTATE, INVPC, NOCP), SIGBUS
// for UNALIGNED, SIGFPE for DIVBYZERO, SIGTRAP for a debug event, SIGSEGV for the bus and memory
// faults.
int signal_for_fault(uint32_t cfsr, uint32_t hfsr);

}  // namespace efr32sim::gdb
