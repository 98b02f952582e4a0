// Faults: their text, their escalation to HardFault when their own handler is disabled or may
// not preempt, and lockup when not even HardFault can be taken.
#include <cstdio>

#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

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

// A synchronous fault: its status is recorded, then its own handler is entered if enabled and
// urgent enough to preempt, HardFault (FORCED) if not, and the core locks up if not even HardFault
// can preempt (a fault in HardFault or NMI, or with FAULTMASK set).
bool Chip::Impl::raise_fault(const Fault& fault, bool tail_chain) {
    const AttentionAfter attention{*this};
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
    // An SVC is an exception taken on purpose, not a fault: a hold after it is a plain one, unless
    // the masks made it a HardFault.
    if (target != Scs::kSvcall) {
        faults.last_fault = fault;
    }
    const uint32_t bfar_valid = fault.bfar ? Scs::CFSR_BFARVALID : 0;
    const uint32_t mmar_valid = fault.mmfar ? Scs::CFSR_MMARVALID : 0;
    scs.record_fault(fault.cfsr | bfar_valid | mmar_valid, hfsr, fault.mmfar, fault.bfar);
    if (fault.dfsr != 0) {
        scs.record_debug_event(fault.dfsr);
    }
    if (current <= scs.priority(Scs::kHardFault)) {
        const unsigned active = read_reg(UC_ARM_REG_XPSR) & kXpsrIpsrMask;
        lock_up(fault, active == Scs::kHardFault ? "a fault in the HardFault handler"
                       : active == Scs::kNmi     ? "a fault in the NMI handler"
                                                 : "a fault with FAULTMASK set");
        return false;
    }
    return enter_exception(target, fault.return_to.value_or(fault.pc), tail_chain);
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
