// Cortex-M exception return, done here because Unicorn does none: EXC_RETURN checked against the
// exceptions active, the returning exception deactivated, then either the next pending exception
// tail-chained onto the same frame, or the frame unstacked.
#include <cstdio>
#include <cstring>

#include "core/chip_impl.hpp"

namespace efr32sim {

// ExceptionReturn: an EXC_RETURN of a reserved form, for an exception that is not active, to
// thread mode while others are active (unless CCR.NONBASETHRDENA), or to handler mode with none
// other active is a UsageFault (INVPC), taken on the frame as it stands. The returning exception
// is deactivated first (DeActivate, FAULTMASK cleared too): the UsageFault preempts what runs
// beneath it, and its own return to that frame is a good one.
bool Chip::Impl::exception_return(uint32_t exc_return) {
    const AttentionAfter attention{*this};
    const unsigned returning = read_reg(UC_ARM_REG_XPSR) & kXpsrIpsrMask;
    const bool to_thread = (exc_return & kExcReturnThread) != 0;
    const bool valid_form =
        (exc_return | kExcReturnPsp | kExcReturnThread | kExcReturnBasicFrame) == 0xFFFFFFFD &&
        (exc_return & (kExcReturnPsp | kExcReturnThread)) != kExcReturnPsp;
    if (!valid_form || !scs.active(returning) ||
        (to_thread && scs.other_active(returning) && !scs.nonbasethrdena()) ||
        (!to_thread && !scs.other_active(returning))) {
        deactivate(returning);
        write_reg(UC_ARM_REG_LR, exc_return);
        return raise_fault(invalid_exc_return(exc_return), true);
    }
    if (interrupts.dirty) {
        refresh_interrupts(now());  // a line the handler deasserted does not pend it again
    }
    deactivate(returning);
    clear_exclusive_monitor();
    // Tail-chain: what is pending and preempts the mode being returned to is taken at once.
    if (const auto next = scs.next_to_take(execution_priority())) {
        write_reg(UC_ARM_REG_LR, exc_return);
        return enter_exception(*next, 0, true);
    }
    if (!pop_stack(exc_return)) {
        return false;
    }
    if ((exc_return & kExcReturnThread) && scs.sleeponexit()) {
        sleep_on_exit();
    }
    return true;
}

// DeActivate: the exception no longer active, and FAULTMASK cleared on any return but NMI's.
void Chip::Impl::deactivate(unsigned returning) {
    scs.clear_active(returning);
    if (returning != Scs::kNmi) {
        write_reg(UC_ARM_REG_FAULTMASK, 0);
    }
}

Fault Chip::Impl::invalid_exc_return(uint32_t exc_return) {
    char detail[80];
    std::snprintf(detail, sizeof detail, "exception return with EXC_RETURN 0x%08x", exc_return);
    return make_fault(Scs::kUsageFault, Scs::CFSR_INVPC, exc_return & ~1u, detail);
}

// PopStack: the frame read back from the stack EXC_RETURN names. A frame in unmapped memory is a
// BusFault (UNSTKERR), one the MPU denies a MemManage fault (MUNSTKERR), and a stacked IPSR that
// disagrees with the mode returned to a UsageFault (INVPC): each is taken at the priority returned
// to, the returning exception already deactivated (ExceptionReturn), as QEMU's mps2-an386 shows
// too. A lazily reserved FP part the handler never filled leaves the FP registers as they are. A
// stacked xPSR without the Thumb bit faults at the first instruction (INVSTATE).
bool Chip::Impl::pop_stack(uint32_t exc_return) {
    const bool to_thread = (exc_return & kExcReturnThread) != 0;
    const bool on_psp = (exc_return & kExcReturnPsp) != 0;
    const bool extended = (exc_return & kExcReturnBasicFrame) == 0;
    const uint32_t frame = read_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    const uint32_t size = extended ? kExtendedFrame : kBasicFrame;
    const uint8_t* stack = host(frame, size);
    if (stack == nullptr) {
        write_reg(UC_ARM_REG_LR, exc_return);
        return raise_fault(make_fault(Scs::kBusFault, Scs::CFSR_UNSTKERR, exc_return & ~1u,
                                      "unstacking the exception frame"),
                           true);
    }
    if (mpu_denies_unstacking(frame, size, to_thread)) {
        write_reg(UC_ARM_REG_LR, exc_return);
        return raise_fault(make_fault(Scs::kMemManage, Scs::CFSR_MUNSTKERR, exc_return & ~1u,
                                      "unstacking the exception frame, denied by the MPU"),
                           true);
    }
    uint32_t words[26];
    std::memcpy(words, stack, size);
    const uint32_t stacked_xpsr = words[7];
    if (to_thread != ((stacked_xpsr & kXpsrIpsrMask) == 0)) {
        write_reg(UC_ARM_REG_LR, exc_return);
        return raise_fault(invalid_exc_return(exc_return), true);
    }
    write_reg(UC_ARM_REG_R0, words[0]);
    write_reg(UC_ARM_REG_R1, words[1]);
    write_reg(UC_ARM_REG_R2, words[2]);
    write_reg(UC_ARM_REG_R3, words[3]);
    write_reg(UC_ARM_REG_R12, words[4]);
    write_reg(UC_ARM_REG_LR, words[5]);
    if (extended && scs.lazy_fp_active()) {
        scs.end_lazy_fp();
        renew_checks();
    } else if (extended) {
        for (int i = 0; i < 16; ++i) {
            write_reg(UC_ARM_REG_S0 + i, words[8 + i]);
        }
        write_reg(UC_ARM_REG_FPSCR, words[24]);
    }
    const uint32_t sp = frame + size + ((stacked_xpsr & kStackedXpsrAligned) ? 4 : 0);
    write_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, sp);
    // Unicorn ignores a write of CONTROL.SPSEL while IPSR is non-zero, and an unprivileged thread
    // may write no CONTROL bit: the mode returned to comes first, CONTROL (whose SPSEL picks the
    // stack bank just set) after it, with nPRIV last of all.
    const uint32_t control_before = read_reg(UC_ARM_REG_CONTROL);
    uint32_t control = control_before & ~(CONTROL_FPCA | CONTROL_SPSEL | CONTROL_NPRIV);
    control |= (extended ? CONTROL_FPCA : 0) | (to_thread && on_psp ? CONTROL_SPSEL : 0);
    write_reg(UC_ARM_REG_CONTROL, control_before & ~CONTROL_NPRIV);
    write_reg(UC_ARM_REG_PC, words[6] | 1);
    write_xpsr(stacked_xpsr & ~kStackedXpsrAligned);
    write_reg(UC_ARM_REG_CONTROL, control);
    write_reg(UC_ARM_REG_CONTROL, control | (control_before & CONTROL_NPRIV));
    if ((stacked_xpsr & kXpsrThumb) == 0) {
        clear_epsr_t();
        return raise_fault(make_fault(Scs::kUsageFault, Scs::CFSR_INVSTATE, words[6] & ~1u,
                                      "return to a frame whose xPSR has the Thumb bit clear"));
    }
    return true;
}

}  // namespace efr32sim
