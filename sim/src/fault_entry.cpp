// Cortex-M exception entry to HardFault (or SVCall), done here because Unicorn does none: stack
// the eight-word frame, EXC_RETURN in LR, IPSR the exception, PC from its vector. Lockup when that
// is impossible.
#include <cstring>

#include "chip_impl.hpp"

namespace efr32sim {
namespace {

// Moves the simulated core into a handler, or records why it cannot. enter_hardfault makes all its
// checks before its first write to the stack or a register, so a false return leaves the guest as
// the fault found it; only the shared faults record changes, with last_fault and the report that
// lock_up builds.
constexpr uint32_t kHardFaultException = 3;
constexpr uint32_t kReturnToThreadMsp = 0xFFFFFFF9;
constexpr uint32_t kReturnToHandler = 0xFFFFFFF1;
constexpr uint32_t kStackAlignedBit = 1u << 9;  // stacked xPSR: SP was realigned by 4
constexpr uint32_t kThumbBit = 1u << 24;

}  // namespace

bool Chip::Impl::enter_hardfault(const Fault& fault) {
    faults.last_fault = fault;
    const uint32_t xpsr = read_reg(UC_ARM_REG_XPSR);
    const uint32_t active = xpsr & 0x1FF;
    if (active == kHardFaultException) {
        lock_up(fault, "a fault in the HardFault handler");
        return false;
    }
    const uint32_t vector = read_word(flash, fault.exception * 4);
    // Bit 0 of a vector marks Thumb code, the only kind this core runs, so an even vector is as
    // unusable as an empty one.
    if (vector == 0 || (vector & 1) == 0 || (vector & ~1u) >= kFlashBase + kFlashSize) {
        lock_up(fault, fault.exception == kHardFaultException ? "no usable HardFault vector"
                                                              : "no usable vector for it");
        return false;
    }
    const uint32_t sp = read_reg(UC_ARM_REG_SP);
    const bool realign = (sp & 4) != 0;
    // The mask rounds down to 8 bytes: an SP of 0x20001004 gives 0x20000FE0, 36 bytes lower, and
    // kStackAlignedBit records the extra 4. An SP below 32 wraps to a huge frame, which frame > sp
    // catches.
    const uint32_t frame = (sp - 32) & ~7u;
    uint8_t* stack = host(frame, 32);
    if (stack == nullptr || frame > sp) {
        lock_up(fault, "the exception frame does not fit in RAM");
        return false;
    }
    // Read before LR and PC are overwritten below. Without a return_to, the stacked return address
    // is the faulting instruction itself.
    const uint32_t words[8] = {read_reg(UC_ARM_REG_R0),
                               read_reg(UC_ARM_REG_R1),
                               read_reg(UC_ARM_REG_R2),
                               read_reg(UC_ARM_REG_R3),
                               read_reg(UC_ARM_REG_R12),
                               read_reg(UC_ARM_REG_LR),
                               fault.return_to.value_or(fault.pc) & ~1u,
                               (xpsr | kThumbBit | (realign ? kStackAlignedBit : 0))};
    std::memcpy(stack, words, sizeof words);
    write_reg(UC_ARM_REG_SP, frame);
    write_reg(UC_ARM_REG_LR, active == 0 ? kReturnToThreadMsp : kReturnToHandler);
    write_reg(UC_ARM_REG_PC, vector | 1);
    // Keeps the flags N, Z, C, V and Q but drops the interrupted IT state and exception number,
    // which survive in the stacked copy.
    write_xpsr((xpsr & 0xF8000000u) | kThumbBit | fault.exception);
    return true;
}

void Chip::Impl::lock_up(const Fault& fault, const std::string& why) {
    faults.locked_up = true;
    HeldReport report;
    report.faulted = true;
    report.cause = fault.cause;
    report.lockup = why;
    report.fault_pc = fault.pc;
    report.fault_symbol = image.describe(fault.pc);
    report.held_pc = 0xFFFFFFFE;
    report.handler = "lockup";
    faults.held = report;
}

}  // namespace efr32sim
