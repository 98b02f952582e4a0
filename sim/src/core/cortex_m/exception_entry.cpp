// Cortex-M exception entry and return, done here because Unicorn does none: escalation of faults
// to HardFault, the stack frame (basic, or extended with the FP context), EXC_RETURN,
// tail-chaining, and lockup when not even HardFault can be taken.
#include <cstdio>
#include <cstring>

#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

constexpr uint32_t kStackAlignedBit = 1u << 9;  // stacked xPSR: SP was realigned by 4
constexpr uint32_t kThumbBit = 1u << 24;
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kFpccrAspen = 1u << 31;
constexpr uint32_t kBasicFrame = 8 * 4;
constexpr uint32_t kExtendedFrame = 26 * 4;  // + S0-S15, FPSCR and a reserved word

// EXC_RETURN: bit 2 the process stack, bit 3 thread mode, bit 4 clear: an extended frame.
constexpr uint32_t kExcReturnBase = 0xFFFFFFE1;
constexpr uint32_t kExcReturnPsp = 1u << 2;
constexpr uint32_t kExcReturnThread = 1u << 3;
constexpr uint32_t kExcReturnBasicFrame = 1u << 4;

struct Bit {
    uint32_t mask;
    const char* name;
};
constexpr Bit kCfsrNames[] = {
    {Scs::CFSR_IACCVIOL, "IACCVIOL"},   {Scs::CFSR_DACCVIOL, "DACCVIOL"},
    {Scs::CFSR_MUNSTKERR, "MUNSTKERR"}, {Scs::CFSR_MSTKERR, "MSTKERR"},
    {Scs::CFSR_MLSPERR, "MLSPERR"},     {Scs::CFSR_IBUSERR, "IBUSERR"},
    {Scs::CFSR_PRECISERR, "PRECISERR"}, {Scs::CFSR_IMPRECISERR, "IMPRECISERR"},
    {Scs::CFSR_UNSTKERR, "UNSTKERR"},   {Scs::CFSR_STKERR, "STKERR"},
    {Scs::CFSR_LSPERR, "LSPERR"},       {Scs::CFSR_UNDEFINSTR, "UNDEFINSTR"},
    {Scs::CFSR_INVSTATE, "INVSTATE"},   {Scs::CFSR_INVPC, "INVPC"},
    {Scs::CFSR_NOCP, "NOCP"},           {Scs::CFSR_UNALIGNED, "UNALIGNED"},
    {Scs::CFSR_DIVBYZERO, "DIVBYZERO"},
};

const char* exception_name(unsigned exception) {
    switch (exception) {
        case Scs::kNmi:
            return "NMI";
        case Scs::kHardFault:
            return "HardFault";
        case Scs::kMemManage:
            return "MemManage";
        case Scs::kBusFault:
            return "BusFault";
        case Scs::kUsageFault:
            return "UsageFault";
        case Scs::kSvcall:
            return "SVCall";
        case Scs::kDebugMonitor:
            return "DebugMonitor";
        default:
            return "exception";
    }
}

bool configurable_fault(unsigned exception) {
    return exception == Scs::kMemManage || exception == Scs::kBusFault ||
           exception == Scs::kUsageFault;
}

}  // namespace

Fault make_fault(unsigned exception, uint32_t cfsr, uint32_t pc, const std::string& detail) {
    Fault fault;
    fault.exception = exception;
    fault.cfsr = cfsr;
    fault.pc = pc;
    std::string bits;
    for (const Bit& bit : kCfsrNames) {
        if (cfsr & bit.mask) {
            bits += (bits.empty() ? "" : ", ") + std::string(bit.name);
        }
    }
    fault.cause = exception_name(exception);
    if (!bits.empty()) {
        fault.cause += " (" + bits + ")";
    }
    if (!detail.empty()) {
        fault.cause += ": " + detail;
    }
    return fault;
}

Fault fetch_fault(uint32_t address) {
    char detail[96];
    // The default memory map forbids execution from the peripheral, device and system regions.
    const bool execute_never =
        (address >= 0x40000000 && address < 0x60000000) || address >= 0xA0000000;
    if (execute_never) {
        std::snprintf(detail, sizeof detail, "instruction fetch from execute-never address 0x%08x",
                      address);
        return make_fault(Scs::kMemManage, Scs::CFSR_IACCVIOL, address, detail);
    }
    std::snprintf(detail, sizeof detail, "instruction fetch from unmapped address 0x%08x", address);
    return make_fault(Scs::kBusFault, Scs::CFSR_IBUSERR, address, detail);
}

int Chip::Impl::execution_priority() const {
    return scs.execution_priority(read_reg(UC_ARM_REG_PRIMASK), read_reg(UC_ARM_REG_BASEPRI),
                                  read_reg(UC_ARM_REG_FAULTMASK));
}

// A synchronous fault: its status is recorded, then its own handler is entered if enabled and
// urgent enough to preempt, HardFault (FORCED) if not, and the core locks up if not even HardFault
// can preempt (a fault in HardFault or NMI, or with FAULTMASK set).
bool Chip::Impl::raise_fault(const Fault& fault, bool tail_chain) {
    const AttentionAfter attention{*this};
    faults.last_fault = fault;
    uint32_t hfsr = fault.hfsr;
    unsigned target = fault.exception;
    const int current = execution_priority();
    if (target != Scs::kHardFault) {
        const bool enabled = !configurable_fault(target) || scs.fault_enabled(target);
        if (!enabled || scs.group_priority(scs.priority(target)) >= current) {
            target = Scs::kHardFault;
            hfsr |= Scs::HFSR_FORCED;
        }
    }
    const uint32_t bfar_valid = fault.bfar ? Scs::CFSR_BFARVALID : 0;
    const uint32_t mmar_valid = fault.mmfar ? Scs::CFSR_MMARVALID : 0;
    scs.record_fault(fault.cfsr | bfar_valid | mmar_valid, hfsr, fault.mmfar, fault.bfar);
    if (fault.dfsr != 0) {
        scs.record_debug_event(fault.dfsr);
    }
    if (current <= scs.priority(Scs::kHardFault)) {
        const unsigned active = read_reg(UC_ARM_REG_XPSR) & 0x1FF;
        lock_up(fault, active == Scs::kHardFault ? "a fault in the HardFault handler"
                       : active == Scs::kNmi     ? "a fault in the NMI handler"
                                                 : "a fault with FAULTMASK set");
        return false;
    }
    return enter_exception(target, fault.return_to.value_or(fault.pc), tail_chain);
}

// Exception entry: the frame pushed on the stack in use (unless tail-chaining, which reuses the
// frame already there), EXC_RETURN in LR, the handler from the vector table at VTOR.
bool Chip::Impl::enter_exception(unsigned number, uint32_t return_address, bool tail_chain) {
    const AttentionAfter attention{*this};
    const uint32_t xpsr = read_reg(UC_ARM_REG_XPSR);
    const uint32_t control = read_reg(UC_ARM_REG_CONTROL);
    const bool from_thread = (xpsr & 0x1FF) == 0;
    uint32_t exc_return = read_reg(UC_ARM_REG_LR);
    bool stacking_failed = false;
    if (!tail_chain) {
        const bool extended = (control & kControlFpca) && (scs.fpccr() & kFpccrAspen);
        const bool on_psp = from_thread && (control & kControlSpsel);
        const uint32_t sp = read_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
        const uint32_t size = extended ? kExtendedFrame : kBasicFrame;
        const bool realign = (sp & 4) != 0;
        const uint32_t frame = (sp - size) & ~7u;
        uint32_t words[26] = {
            read_reg(UC_ARM_REG_R0),  read_reg(UC_ARM_REG_R1),
            read_reg(UC_ARM_REG_R2),  read_reg(UC_ARM_REG_R3),
            read_reg(UC_ARM_REG_R12), read_reg(UC_ARM_REG_LR),
            return_address & ~1u,     (xpsr | kThumbBit | (realign ? kStackAlignedBit : 0))};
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
        if (stack != nullptr) {
            std::memcpy(stack, words, lazy ? kBasicFrame : size);
            if (lazy) {
                scs.begin_lazy_fp(frame + kBasicFrame, from_thread);
                renew_checks();
            }
        } else {
            stacking_failed = true;
        }
        write_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);
        exc_return = kExcReturnBase | (from_thread ? kExcReturnThread : 0) |
                     (on_psp ? kExcReturnPsp : 0) | (extended ? 0 : kExcReturnBasicFrame);
        if (on_psp) {
            write_reg(UC_ARM_REG_CONTROL, control & ~kControlSpsel);  // handlers run on MSP
        }
    }
    write_reg(UC_ARM_REG_SP, read_reg(UC_ARM_REG_MSP));
    write_reg(UC_ARM_REG_CONTROL, read_reg(UC_ARM_REG_CONTROL) & ~kControlFpca);
    if (stacking_failed) {
        // The frame went nowhere, but a handler still runs: the stacking BusFault (HardFault if
        // it is disabled or may not preempt) is taken in place of the exception, which stays
        // pending.
        const bool busfault =
            scs.fault_enabled(Scs::kBusFault) &&
            scs.group_priority(scs.priority(Scs::kBusFault)) < execution_priority();
        uint32_t hfsr = 0;
        if (!busfault && number != Scs::kHardFault) {
            hfsr = Scs::HFSR_FORCED;
        }
        scs.record_fault(Scs::CFSR_STKERR, hfsr, std::nullopt, std::nullopt);
        const unsigned derived = busfault ? Scs::kBusFault : Scs::kHardFault;
        if (derived != number) {
            scs.set_pending(number);  // taken once the derived fault's handler returns
        }
        number = derived;
        const Fault stacking = make_fault(Scs::kBusFault, Scs::CFSR_STKERR, return_address,
                                          "stacking the exception frame");
        if (!faults.last_fault) {
            faults.last_fault = stacking;
        }
    }
    const uint32_t table = scs.vtor() + number * 4;
    const uint8_t* entry = host(table, 4);
    if (entry == nullptr) {
        if (number == Scs::kHardFault) {
            lock_up(faults.last_fault.value_or(Fault{}), "the vector table is unreadable");
            return false;
        }
        // A bus fault reading the vector: HardFault (VECTTBL), onto the frame just pushed.
        scs.record_fault(0, Scs::HFSR_VECTTBL, std::nullopt, std::nullopt);
        write_reg(UC_ARM_REG_LR, exc_return);
        return enter_exception(Scs::kHardFault, return_address, true);
    }
    uint32_t vector = 0;
    std::memcpy(&vector, entry, 4);
    scs.clear_pending(number);
    scs.set_active(number);
    write_reg(UC_ARM_REG_LR, exc_return);
    write_reg(UC_ARM_REG_PC, vector | 1);
    write_xpsr((xpsr & 0xF8000000u) | number);
    if ((vector & 1) == 0) {
        // The handler would run with EPSR.T clear: its first instruction faults.
        if (number == Scs::kHardFault) {
            lock_up(faults.last_fault.value_or(Fault{}), "no usable HardFault vector");
            return false;
        }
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

// Exception return: EXC_RETURN checked, the returning exception deactivated, then either the
// next pending exception tail-chained onto the same frame, or the frame unstacked.
bool Chip::Impl::exception_return(uint32_t exc_return) {
    const AttentionAfter attention{*this};
    const uint32_t xpsr = read_reg(UC_ARM_REG_XPSR);
    const unsigned returning = xpsr & 0x1FF;
    const bool to_thread = (exc_return & kExcReturnThread) != 0;
    const bool valid_form =
        (exc_return | kExcReturnPsp | kExcReturnThread | kExcReturnBasicFrame) == 0xFFFFFFFD &&
        (exc_return & (kExcReturnPsp | kExcReturnThread)) != kExcReturnPsp;
    const uint32_t return_pc = exc_return & ~1u;
    char detail[80];
    std::snprintf(detail, sizeof detail, "exception return with EXC_RETURN 0x%08x", exc_return);
    const Fault invpc = make_fault(Scs::kUsageFault, Scs::CFSR_INVPC, return_pc, detail);
    if (!valid_form || !scs.active(returning) ||
        (to_thread && scs.other_active(returning) && !scs.nonbasethrdena()) ||
        (!to_thread && !scs.other_active(returning))) {
        write_reg(UC_ARM_REG_LR, exc_return);
        return raise_fault(invpc, true);
    }
    scs.clear_active(returning);
    if (returning != Scs::kNmi) {
        write_reg(UC_ARM_REG_FAULTMASK, 0);
    }
    // Tail-chain: what is pending and preempts the mode being returned to is taken at once.
    if (const auto next = scs.next_to_take(execution_priority())) {
        write_reg(UC_ARM_REG_LR, exc_return);
        return enter_exception(*next, 0, true);
    }
    const bool on_psp = (exc_return & kExcReturnPsp) != 0;
    const bool extended = (exc_return & kExcReturnBasicFrame) == 0;
    const uint32_t frame = read_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    const uint32_t size = extended ? kExtendedFrame : kBasicFrame;
    const uint8_t* stack = host(frame, size);
    if (stack == nullptr) {
        scs.set_active(returning);
        write_reg(UC_ARM_REG_LR, exc_return);
        return raise_fault(make_fault(Scs::kBusFault, Scs::CFSR_UNSTKERR, return_pc,
                                      "unstacking the exception frame"),
                           true);
    }
    uint32_t words[26];
    std::memcpy(words, stack, size);
    const uint32_t stacked_xpsr = words[7];
    const unsigned stacked_ipsr = stacked_xpsr & 0x1FF;
    if (to_thread != (stacked_ipsr == 0)) {
        scs.set_active(returning);
        write_reg(UC_ARM_REG_LR, exc_return);
        return raise_fault(invpc, true);
    }
    write_reg(UC_ARM_REG_R0, words[0]);
    write_reg(UC_ARM_REG_R1, words[1]);
    write_reg(UC_ARM_REG_R2, words[2]);
    write_reg(UC_ARM_REG_R3, words[3]);
    write_reg(UC_ARM_REG_R12, words[4]);
    write_reg(UC_ARM_REG_LR, words[5]);
    if (extended && scs.lazy_fp_active()) {
        scs.end_lazy_fp();  // the handler left the FPU alone: its registers are still in place
        renew_checks();
    } else if (extended) {
        for (int i = 0; i < 16; ++i) {
            write_reg(UC_ARM_REG_S0 + i, words[8 + i]);
        }
        write_reg(UC_ARM_REG_FPSCR, words[24]);
    }
    const uint32_t sp = frame + size + ((stacked_xpsr & kStackAlignedBit) ? 4 : 0);
    write_reg(on_psp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, sp);
    uint32_t control = read_reg(UC_ARM_REG_CONTROL) & ~(kControlFpca | kControlSpsel);
    control |= (extended ? kControlFpca : 0) | (to_thread && on_psp ? kControlSpsel : 0);
    write_reg(UC_ARM_REG_CONTROL, control);
    write_reg(UC_ARM_REG_SP, sp);
    write_reg(UC_ARM_REG_PC, words[6] | 1);
    write_xpsr(stacked_xpsr & ~kStackAlignedBit);
    if ((stacked_xpsr & kThumbBit) == 0) {
        return raise_fault(make_fault(Scs::kUsageFault, Scs::CFSR_INVSTATE, words[6] & ~1u,
                                      "return to a frame whose xPSR has the Thumb bit clear"));
    }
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
