// Cortex-M exception entry, done here because Unicorn does none: the frame pushed on the stack in
// use (basic, or extended with the FP context, whose registers LSPEN defers), a stacking fault
// taken in place of the exception, and the handler entered from the vector table at VTOR.
#include <cstdio>
#include <cstring>

#include "core/chip_impl.hpp"

namespace efr32sim {

int Chip::Impl::execution_priority() const {
    return scs.execution_priority(read_privileged(UC_ARM_REG_PRIMASK),
                                  read_privileged(UC_ARM_REG_BASEPRI),
                                  read_privileged(UC_ARM_REG_FAULTMASK));
}

// ExceptionEntry: PushStack, then ExceptionTaken; tail-chaining reuses the frame already there.
bool Chip::Impl::enter_exception(unsigned number, uint32_t return_address, bool tail_chain) {
    const AttentionAfter attention{*this};
    const uint32_t xpsr = read_reg(UC_ARM_REG_XPSR);
    // Unicorn gives an unprivileged thread no MSP or PSP: the core stacks as if privileged, and
    // nPRIV, which the entry leaves as it is, comes back once the handler mode is set.
    const uint32_t npriv = read_reg(UC_ARM_REG_CONTROL) & CONTROL_NPRIV;
    if (npriv != 0) {
        // Nor may CONTROL change there: nPRIV is cleared with IPSR non-zero for the while.
        write_reg(UC_ARM_REG_XPSR, xpsr | number);
        write_reg(UC_ARM_REG_CONTROL, read_reg(UC_ARM_REG_CONTROL) & ~CONTROL_NPRIV);
        write_reg(UC_ARM_REG_XPSR, xpsr);
    }
    PushedFrame pushed{read_reg(UC_ARM_REG_LR), true};
    if (!tail_chain) {
        pushed = push_stack(return_address, npriv == 0 || (xpsr & kXpsrIpsrMask) != 0);
    }
    write_reg(UC_ARM_REG_SP, read_reg(UC_ARM_REG_MSP));
    write_reg(UC_ARM_REG_CONTROL, read_reg(UC_ARM_REG_CONTROL) & ~CONTROL_FPCA);
    if (!pushed.stacked) {
        number = take_stacking_fault(number, return_address, pushed.mpu_denied);
    }
    const bool taken = exception_taken(number, return_address, pushed.exc_return, xpsr);
    if (npriv != 0) {
        write_reg(UC_ARM_REG_CONTROL, read_reg(UC_ARM_REG_CONTROL) | npriv);
    }
    return taken;
}

// PushStack: the frame goes on the stack in use, 8-byte aligned (xPSR bit 9 records a realign),
// its xPSR as it stands: EPSR.T clear after a branch to an even address (INVSTATE);
// an extended frame when the thread has an FP context and ASPEN is set. The EXC_RETURN value says
// which stack, mode and frame to return to; handlers run on MSP.
Chip::Impl::PushedFrame Chip::Impl::push_stack(uint32_t return_address, bool privileged_stacking) {
    const uint32_t xpsr = read_reg(UC_ARM_REG_XPSR);
    const uint32_t control = read_reg(UC_ARM_REG_CONTROL);
    const bool from_thread = (xpsr & kXpsrIpsrMask) == 0;
    const bool extended = (control & CONTROL_FPCA) && (scs.fpccr() & Scs::FPCCR_ASPEN);
    const bool on_psp = from_thread && (control & CONTROL_SPSEL);
    const uint32_t sp = read_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    const uint32_t size = extended ? kExtendedFrame : kBasicFrame;
    const bool realign = (sp & 4) != 0;
    const uint32_t frame = (sp - size) & ~7u;
    uint32_t words[26] = {read_reg(UC_ARM_REG_R0),  read_reg(UC_ARM_REG_R1),
                          read_reg(UC_ARM_REG_R2),  read_reg(UC_ARM_REG_R3),
                          read_reg(UC_ARM_REG_R12), read_reg(UC_ARM_REG_LR),
                          return_address & ~1u,     (xpsr | (realign ? kStackedXpsrAligned : 0))};
    if (extended) {
        for (int i = 0; i < 16; ++i) {
            words[8 + i] = read_reg(UC_ARM_REG_S0 + i);
        }
        words[24] = read_reg(UC_ARM_REG_FPSCR);
    }
    // With LSPEN the FP part of the frame is only reserved: the registers go there when the
    // handler first uses the FPU.
    const bool lazy = extended && (scs.fpccr() & Scs::FPCCR_LSPEN);
    uint8_t* stack = frame <= sp ? host(frame, size) : nullptr;
    // The frame is written with the privilege and at the priority of the code it stacks
    // (Armv7-M ARM B1.5.6, PushStack); a write the MPU denies is MSTKERR. A reserved FP part is
    // checked when it is filled (MLSPERR).
    const bool denied = stack != nullptr && mpu_denied(frame, lazy ? kBasicFrame : size,
                                                       MpuAccess::Write, privileged_stacking);
    if (stack != nullptr && !denied) {
        std::memcpy(stack, words, lazy ? kBasicFrame : size);
    }
    // The lazy FP state is set up whether or not the frame's writes went through (PushStack
    // updates FPCCR after them, a failed write raising its fault beside): the FP registers stay
    // in the FPU, and a return to the frame leaves them there.
    if (lazy) {
        scs.begin_lazy_fp(frame + kBasicFrame, lazy_fp_context(from_thread));
        renew_checks();
    }
    write_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);
    if (on_psp) {
        write_reg(UC_ARM_REG_CONTROL, control & ~CONTROL_SPSEL);
    }
    const uint32_t exc_return = kExcReturnBase | (from_thread ? kExcReturnThread : 0) |
                                (on_psp ? kExcReturnPsp : 0) |
                                (extended ? 0 : kExcReturnBasicFrame);
    return PushedFrame{exc_return, stack != nullptr && !denied, denied};
}

// A frame that went nowhere (STKERR) or that the MPU denied (MSTKERR): the stacking BusFault
// (MemManage), or HardFault if that is disabled or may not preempt, arrives late beside the
// exception being entered. The more urgent of the two is entered on the frame as it stands (the
// lower priority, then the lower number), and the other stays pending. Returns the exception to
// enter.
unsigned Chip::Impl::take_stacking_fault(unsigned number, uint32_t return_address,
                                         bool mpu_denied) {
    const unsigned kind = mpu_denied ? Scs::kMemManage : Scs::kBusFault;
    const uint32_t status = mpu_denied ? Scs::CFSR_MSTKERR : Scs::CFSR_STKERR;
    const bool own =
        scs.fault_enabled(kind) && scs.group_priority(scs.priority(kind)) < execution_priority();
    uint32_t hfsr = 0;
    if (!own && number != Scs::kHardFault) {
        hfsr = Scs::HFSR_FORCED;
    }
    scs.record_fault(status, hfsr, std::nullopt, std::nullopt);
    const unsigned derived = own ? kind : Scs::kHardFault;
    const bool derived_first = scs.priority(derived) < scs.priority(number) ||
                               (scs.priority(derived) == scs.priority(number) && derived <= number);
    if (!derived_first) {
        scs.set_pending(derived);
    } else if (derived != number) {
        scs.set_pending(number);
    }
    const Fault stacking = make_fault(kind, status, return_address, "stacking the exception frame");
    if (!faults.last_fault) {
        faults.last_fault = stacking;
    }
    return derived_first ? derived : number;
}

// ExceptionTaken: the vector read from the table at VTOR (a bus fault there is HardFault VECTTBL,
// onto the frame just pushed), the exception made active and no longer pending, EXC_RETURN in LR,
// IPSR set to the exception number. A vector without the Thumb bit faults at the handler's first
// instruction (INVSTATE).
bool Chip::Impl::exception_taken(unsigned number, uint32_t return_address, uint32_t exc_return,
                                 uint32_t xpsr) {
    const uint32_t table = scs.vtor() + number * 4;
    const uint8_t* entry = host(table, 4);
    if (entry == nullptr) {
        if (number == Scs::kHardFault) {
            lock_up(faults.last_fault.value_or(Fault{}), "the vector table is unreadable");
            return false;
        }
        scs.record_fault(0, Scs::HFSR_VECTTBL, std::nullopt, std::nullopt);
        write_reg(UC_ARM_REG_LR, exc_return);
        return enter_exception(Scs::kHardFault, return_address, true);
    }
    uint32_t vector = 0;
    std::memcpy(&vector, entry, 4);
    scs.clear_pending(number);
    scs.set_active(number);
    clear_exclusive_monitor();
    write_reg(UC_ARM_REG_LR, exc_return);
    write_reg(UC_ARM_REG_PC, vector | 1);
    write_xpsr((xpsr & (kXpsrFlagsMask | kXpsrGeMask)) | number);
    // A handler in the EXC_RETURN region is no exception return (none was branched to): its first
    // fetch is from execute-never memory.
    if (vector >= kExcReturnRegion) {
        if (number == Scs::kHardFault) {
            lock_up(faults.last_fault.value_or(Fault{}), "no usable HardFault vector");
            return false;
        }
        return raise_fault(fetch_fault(vector & ~1u));
    }
    if ((vector & 1) == 0) {
        if (number == Scs::kHardFault) {
            lock_up(faults.last_fault.value_or(Fault{}), "no usable HardFault vector");
            return false;
        }
        clear_epsr_t();
        char detail[80];
        std::snprintf(detail, sizeof detail,
                      "vector 0x%08x of exception %u has the Thumb bit clear", vector, number);
        return raise_fault(make_fault(Scs::kUsageFault, Scs::CFSR_INVSTATE, vector & ~1u, detail));
    }
    return true;
}

// The pending exception of highest priority, if it preempts what runs now.
bool Chip::Impl::take_pending_exception(uint32_t return_address) {
    faults.interrupt_due = false;
    if (const auto next = scs.next_to_take(execution_priority())) {
        return enter_exception(*next, return_address, false);
    }
    return true;
}

}  // namespace efr32sim
