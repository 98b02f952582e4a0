// Unicorn's errors and exceptions as the Cortex-M4 core would raise them: which instruction made a
// faulting access, an EXC_RETURN branch told apart from a bad fetch, and the fault each becomes.
#include <cstdio>
#include <cstring>

#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {
namespace {

// Exception numbers of the core's own exceptions that Unicorn hands to an interrupt hook.
inline constexpr uint32_t kQemuSvc = 2;
inline constexpr uint32_t kQemuPrefetchAbort = 3;
inline constexpr uint32_t kQemuDataAbort = 4;  // an alignment fault of LDREX/STREX
inline constexpr uint32_t kQemuBreakpoint = 7;
inline constexpr uint32_t kQemuExceptionExit = 8;

// text followed by address as 0x0000abcd.
std::string with_address(const char* text, uint32_t address) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", address);
    return text + std::string(hex);
}

}  // namespace

// Which instruction of the current block made an access to `address`: the core's registers are
// those before that instruction, so the first load/store (from the last one located) whose
// operands give that address is the one.
uint32_t Chip::Impl::locate_access(uint32_t address, bool write) const {
    const auto code = code_bytes(time.block_start, time.block_size);
    if (code.empty()) {
        return time.block_start;
    }
    const auto regs = core_registers();
    uint32_t offset = 0;
    uint32_t index = 0;
    std::optional<uint32_t> first_of_kind;
    while (offset + 2 <= code.size()) {
        const uint16_t first = thumb::halfword_at(code, offset);
        const uint32_t length = thumb::is_wide(first) ? 4 : 2;
        if (index >= time.block_access_index) {
            const uint32_t pc = time.block_start + offset;
            if (const auto span = thumb::access_of(code.subspan(offset), pc, regs);
                span && span->write == write) {
                if (address - span->address < span->length) {
                    return pc;
                }
                if (!first_of_kind) {
                    first_of_kind = pc;
                }
            }
        }
        offset += length;
        ++index;
    }
    return first_of_kind.value_or(time.block_start);
}

// A branch to an EXC_RETURN value in handler mode returns from the exception.
bool Chip::Impl::is_exception_return(uint32_t target) const {
    return target >= kExcReturnRegion && (read_reg(UC_ARM_REG_XPSR) & kXpsrIpsrMask) != 0;
}

// The whole EXC_RETURN value that the block's last instruction branched to: the core keeps the
// target without bit 0, so it is read again from where that instruction took it (the register
// of a BX, the stack word of a POP); for other loads bit 0 is taken as set.
uint32_t Chip::Impl::exc_return_value(uint32_t target) const {
    const auto code = code_bytes(time.block_start, time.block_size);
    uint32_t last = 0;
    for (uint32_t offset = 0; offset + 2 <= code.size();) {
        last = offset;
        offset += thumb::is_wide(thumb::halfword_at(code, offset)) ? 4 : 2;
    }
    if (code.size() >= 2) {
        const uint16_t op = thumb::halfword_at(code, last);
        if ((op & 0xFF87) == 0x4700) {  // BX Rm
            const uint32_t value = read_reg(core_reg_id(static_cast<int>((op >> 3) & 0xF)));
            if ((value & ~1u) == (target & ~1u)) {
                return value;
            }
        }
        if ((op & 0xFF00) == 0xBD00 || op == 0xE8BD) {  // POP {..., pc}, LDMIA.W sp!, {..., pc}
            const uint8_t* word = host(read_reg(UC_ARM_REG_SP) - 4, 4);
            uint32_t value = 0;
            if (word != nullptr) {
                std::memcpy(&value, word, 4);
            }
            if ((value & ~1u) == (target & ~1u)) {
                return value;
            }
        }
    }
    return target | 1;
}

// An exception the core raised itself and handed to the interrupt hook.
bool Chip::Impl::handle_exception(uint32_t number) {
    const uint32_t pc = read_reg(UC_ARM_REG_PC);
    Fault fault;
    switch (number) {
        case kQemuSvc:
            fault = make_fault(Scs::kSvcall, 0, pc - 2, "svc instruction");
            fault.return_to = pc;
            break;
        case kQemuBreakpoint:
            // With no debugger and the DebugMonitor off, a bkpt escalates to HardFault.
            fault = make_fault(Scs::kHardFault, 0, pc, "");
            fault.hfsr = Scs::HFSR_DEBUGEVT;
            fault.dfsr = Scs::DFSR_BKPT;
            fault.cause = "HardFault (DEBUGEVT): bkpt instruction with no debugger";
            break;
        case kQemuPrefetchAbort:
            if (is_exception_return(pc)) {
                stops.pending_stop.reset();
                return exception_return(exc_return_value(pc));
            }
            fault = fetch_fault(pc);
            break;
        case kQemuExceptionExit:
            // The core recognised EXC_RETURN itself (a BX, POP or LDM to it in handler mode).
            stops.pending_stop.reset();
            return exception_return(exc_return_value(pc));
        case kQemuDataAbort:
            fault =
                make_fault(Scs::kUsageFault, Scs::CFSR_UNALIGNED, pc, "unaligned exclusive access");
            break;
        default:
            fault = make_fault(Scs::kUsageFault, Scs::CFSR_UNDEFINSTR, pc,
                               "exception " + std::to_string(number) + " from the core");
            break;
    }
    stops.pending_stop.reset();
    return raise_fault(fault);
}

bool Chip::Impl::handle_fault(uc_err err) {
    Fault fault;
    const uint32_t pc_now = read_reg(UC_ARM_REG_PC);
    const uint32_t address = faults.invalid_address;
    switch (err) {
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_READ_PROT:
            fault = make_fault(Scs::kBusFault, Scs::CFSR_PRECISERR, locate_access(address, false),
                               with_address("read of unmapped address ", address));
            fault.bfar = address;
            break;
        case UC_ERR_WRITE_UNMAPPED:
            fault = make_fault(Scs::kBusFault, Scs::CFSR_PRECISERR, locate_access(address, true),
                               with_address("write to unmapped address ", address));
            fault.bfar = address;
            break;
        case UC_ERR_WRITE_PROT:
            fault = make_fault(Scs::kBusFault, Scs::CFSR_PRECISERR, locate_access(address, true),
                               with_address("write to flash at ", address));
            fault.bfar = address;
            break;
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT:
            if (is_exception_return(address)) {
                stops.pending_stop.reset();
                settle_block(address);
                return exception_return(exc_return_value(address));
            }
            fault = fetch_fault(address);
            break;
        case UC_ERR_INSN_INVALID:
            if (!thumb_state()) {
                fault = make_fault(Scs::kUsageFault, Scs::CFSR_INVSTATE, pc_now,
                                   with_address("branch to ", pc_now) + " without the Thumb bit");
            } else {
                fault = make_fault(Scs::kUsageFault, Scs::CFSR_UNDEFINSTR, pc_now,
                                   "undefined instruction");
            }
            break;
        case UC_ERR_EXCEPTION:
            if (host(pc_now, 2) == nullptr) {
                // The core raises a prefetch abort of its own for code outside memory.
                fault = fetch_fault(pc_now);
            } else {
                fault = make_fault(Scs::kUsageFault, Scs::CFSR_INVSTATE, pc_now,
                                   "invalid state or unhandled exception");
            }
            break;
        default:
            fault =
                make_fault(Scs::kHardFault, 0, pc_now, std::string("fault: ") + uc_strerror(err));
            break;
    }
    stops.pending_stop.reset();  // the fault outranks whatever the block's accesses asked for
    settle_block(fault.pc);
    return raise_fault(fault);
}

void Chip::Impl::on_exception(uc_engine* uc, uint32_t number, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    chip.faults.raised_exception = number;
    uc_emu_stop(uc);
}

bool Chip::Impl::on_invalid(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    chip.faults.invalid_address = static_cast<uint32_t>(address);
    return false;
}

}  // namespace efr32sim
