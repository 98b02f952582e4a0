// A synchronous exception as the core raises it: the handler it asks for (before escalation), the
// status bits it sets, and where it happened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scs/scs.hpp"

namespace efr32sim {

struct Fault {
    unsigned exception = Scs::kHardFault;  // MemManage, BusFault, UsageFault, SVCall or HardFault
    uint32_t cfsr = 0;
    uint32_t hfsr = 0;  // set directly (DEBUGEVT)
    uint32_t dfsr = 0;
    std::optional<uint32_t> mmfar;
    std::optional<uint32_t> bfar;
    std::string cause;                  // e.g. "BusFault (PRECISERR): read of unmapped address .."
    uint32_t pc = 0;                    // the instruction that faulted
    std::optional<uint32_t> return_to;  // stacked return address, when not pc (after an svc)
};

// "UsageFault (NOCP): detail": the exception's name, the status bits set, what happened.
Fault make_fault(unsigned exception, uint32_t cfsr, uint32_t pc, const std::string& detail);
// The fault an instruction fetch from address takes: MemManage IACCVIOL in the execute-never
// regions of the default memory map, BusFault IBUSERR elsewhere.
Fault fetch_fault(uint32_t address);

}  // namespace efr32sim
