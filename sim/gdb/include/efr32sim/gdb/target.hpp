// What the remote protocol reads and changes in the target it debugs, and how a run ended.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "efr32sim/chip.hpp"

namespace efr32sim::gdb {

// Signal numbers as gdb's remote protocol numbers them.
inline constexpr int kSigInt = 2;
inline constexpr int kSigIll = 4;
inline constexpr int kSigTrap = 5;
inline constexpr int kSigBus = 7;
inline constexpr int kSigFpe = 8;
inline constexpr int kSigSegv = 11;

class Target {
  public:
    virtual ~Target() = default;
    // Registers numbered as the target description numbers them (r0-r12, sp, lr, pc, xpsr).
    virtual uint32_t reg(int index) const = 0;
    virtual bool set_reg(int index, uint32_t value) = 0;  // false: not writable now
    // Memory as a debug probe sees it; false where nothing is mapped.
    virtual bool read_memory(uint32_t address, std::span<uint8_t> out) const = 0;
    virtual bool write_memory(uint32_t address, std::span<const uint8_t> bytes) = 0;
    virtual void add_breakpoint(uint32_t address) = 0;
    virtual void remove_breakpoint(uint32_t address) = 0;
    // False: every watchpoint comparator is in use (a client then watches in software).
    virtual bool add_watchpoint(uint32_t address, uint32_t length, Chip::Watch kind) = 0;
    virtual void remove_watchpoint(uint32_t address, uint32_t length, Chip::Watch kind) = 0;
    // Registers past xpsr, by their number in the target description (system_registers.hpp);
    // nullopt where the target has none.
    virtual std::optional<uint64_t> extra_reg(int) const { return std::nullopt; }
    virtual bool set_extra_reg(int, uint64_t) { return false; }
    // A system reset, as the reset pin gives it; false where the target cannot.
    virtual bool reset() { return false; }
};

// Why the target stopped, as the stop reply tells the client.
struct StopEvent {
    int signal = kSigTrap;
    struct WatchHit {
        Chip::Watch kind = Chip::Watch::Write;
        uint32_t address = 0;
    };
    std::optional<WatchHit> watch;
};

}  // namespace efr32sim::gdb
