// Running the core: uc_emu_start in a loop, settling time for the block where it stopped, turning
// Unicorn errors into Cortex-M faults.
#include <cstdio>
#include <cstring>

#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {
namespace {

// text followed by address as 0x0000abcd.
std::string with_address(const char* text, uint32_t address) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", address);
    return text + std::string(hex);
}

}  // namespace

Stop Chip::Impl::run(uint64_t max_instructions) {
    stops.counted = false;
    if (interrupt_requested.exchange(false)) {
        return Stop::Interrupted;
    }
    if (faults.locked_up) {
        return Stop::Lockup;
    }
    if (faults.pending_fault) {
        const Fault fault = *faults.pending_fault;
        faults.pending_fault.reset();
        if (!raise_fault(fault)) {
            return Stop::Lockup;
        }
    }
    const uint64_t start = time.committed;
    stops.budget_end = max_instructions > UINT64_MAX - time.committed
                           ? UINT64_MAX
                           : time.committed + max_instructions;
    stops.resume_pc = read_reg(UC_ARM_REG_PC);
    stops.skip_breakpoint_once = debug.breakpoints.contains(stops.resume_pc);
    for (;;) {
        if (time.committed >= stops.budget_end) {
            return Stop::BudgetSpent;
        }
        stops.stop_reason.reset();
        time.block_valid = false;
        const uc_err err = uc_emu_start(uc, read_reg(UC_ARM_REG_PC) | 1, kNeverReached, 0, 0);
        pin_block_stop(err);
        if (err != UC_ERR_OK) {
            if (!handle_fault(err)) {
                return Stop::Lockup;
            }
            continue;
        }
        bool took = false;
        if (!settle_stop(took)) {
            return Stop::Lockup;
        }
        if (took && !stops.stop_reason) {
            continue;
        }
        if (!stops.stop_reason && stops.pending_stop) {
            stops.stop_reason = stops.pending_stop;
            stops.pending_stop.reset();
        }
        if (!stops.stop_reason) {
            continue;
        }
        const Stop stop = *stops.stop_reason;
        if (stop == Stop::BudgetSpent && time.committed == start) {
            return run_counted(stops.budget_end - time.committed);
        }
        if (stop == Stop::Returned) {
            stops.call_active = false;
        }
        return stop;
    }
}

Stop Chip::Impl::step() {
    stops.counted = false;
    if (faults.locked_up) {
        return Stop::Lockup;
    }
    if (faults.pending_fault) {
        const Fault fault = *faults.pending_fault;
        faults.pending_fault.reset();
        return raise_fault(fault) ? Stop::BudgetSpent : Stop::Lockup;
    }
    if (stops.call_active && read_reg(UC_ARM_REG_PC) == return_sentinel) {
        stops.call_active = false;
        return Stop::Returned;
    }
    // A pending exception that preempts is taken before the next instruction: that is the step.
    if (interrupts.attention && look_for_interrupt(false)) {
        return take_pending_exception(read_reg(UC_ARM_REG_PC)) ? Stop::BudgetSpent : Stop::Lockup;
    }
    const Stop stop = run_counted(1);
    // A poll seen while stepping is no reason to report more than the step itself.
    return stop == Stop::Stalled || stop == Stop::WaitingForInput ? Stop::BudgetSpent : stop;
}

// Runs exactly `count` instructions (fewer than a block) with Unicorn's own instruction count.
Stop Chip::Impl::run_counted(uint64_t count) {
    const uint64_t before = time.committed;
    const uint32_t pc = read_reg(UC_ARM_REG_PC);
    stops.counted = true;
    time.block_valid = false;
    stops.stop_reason.reset();
    forget_translations(pc, 4);
    uc_err err = uc_emu_start(uc, pc | 1, kNeverReached, 0, count);
    pin_block_stop(err);
    if (err == UC_ERR_OK && stops.retranslate && read_reg(UC_ARM_REG_PC) == pc) {
        // The block first got its instruction checks: run it again, translated with them.
        forget_translations(stops.retranslate->first, stops.retranslate->second);
        stops.retranslate.reset();
        time.block_valid = false;
        err = uc_emu_start(uc, pc | 1, kNeverReached, 0, count);
        pin_block_stop(err);
    }
    stops.counted = false;
    Stop stop = Stop::BudgetSpent;
    if (err != UC_ERR_OK) {
        if (!handle_fault(err)) {
            stop = Stop::Lockup;
        }
    } else if (faults.raised_exception || faults.check_fault) {
        bool took = false;
        if (!settle_stop(took)) {
            stop = Stop::Lockup;
        }
    } else {
        time.block_valid = false;
        time.committed = before + count;
        if (coverage.on) {
            note_counted(pc, count);
        }
    }
    // Blocks translated while counting carry a per-instruction hook: translate them afresh.
    for (const auto& [start, size] : stops.counted_blocks) {
        forget_translations(start, size);
    }
    stops.counted_blocks.clear();
    if (stop == Stop::BudgetSpent && stops.pending_stop) {
        stop = *stops.pending_stop;
        stops.pending_stop.reset();
    }
    return stop;
}

// After uc_emu_start came back without an error: time settled for the block it stopped in, and
// whatever stopped it taken (an exception the core raised, a failed instruction check, a pending
// exception due at a block start, a block to translate again, a system reset). `took` says that
// one of them changed where the core runs.
bool Chip::Impl::settle_stop(bool& took) {
    took = false;
    if (faults.check_fault) {
        const Fault fault = *faults.check_fault;
        faults.check_fault.reset();
        settle_block(fault.pc);
        stops.pending_stop.reset();
        took = true;
        return raise_fault(fault);
    }
    settle_block(std::nullopt);
    if (faults.raised_exception) {
        const uint32_t number = *faults.raised_exception;
        faults.raised_exception.reset();
        took = true;
        return handle_exception(number);
    }
    if (stops.retranslate) {
        forget_translations(stops.retranslate->first, stops.retranslate->second);
        stops.retranslate.reset();
        took = true;
    }
    if (stops.reset_pending) {
        stops.reset_pending = false;
        system_reset();
        took = true;
    }
    if (checks.renew_pending) {
        renew_checks();
        took = true;
    }
    if (faults.interrupt_due) {
        took = true;
        return take_pending_exception(read_reg(UC_ARM_REG_PC));
    }
    return true;
}

void Chip::Impl::settle_block(std::optional<uint32_t> stopped_at) {
    if (!time.block_valid) {
        return;
    }
    time.block_valid = false;
    const uint32_t pc = stopped_at ? *stopped_at : read_reg(UC_ARM_REG_PC);
    const uint32_t end = time.block_start + time.block_size;
    if (pc >= time.block_start && pc < end) {
        time.committed += thumb::instructions_before(block_code(time.block_start, time.block_size),
                                                     pc - time.block_start);
        if (coverage.on) {
            note_ran(time.block_start, pc, std::nullopt);
        }
    } else {
        time.committed += time.block_count;
        if (coverage.on) {
            note_ran(time.block_start, end, pc);
        }
    }
}

// Which instruction of the current block made an access to `address`: the core's registers are
// those before that instruction, so the first load/store (from the last one located) whose
// operands give that address is the one.
uint32_t Chip::Impl::locate_access(uint32_t address, bool write) const {
    const auto code = block_code(time.block_start, time.block_size);
    if (code.empty()) {
        return time.block_start;
    }
    const auto regs = core_registers();
    uint32_t offset = 0;
    uint32_t index = 0;
    std::optional<uint32_t> first_of_kind;
    while (offset + 2 <= code.size()) {
        const uint16_t first = static_cast<uint16_t>(code[offset] | (code[offset + 1] << 8));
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
    return target >= kExcReturnRegion && (read_reg(UC_ARM_REG_XPSR) & 0x1FF) != 0;
}

// The whole EXC_RETURN value that the block's last instruction branched to: the core keeps the
// target without bit 0, so it is read again from where that instruction took it (the register
// of a BX, the stack word of a POP); for other loads bit 0 is taken as set.
uint32_t Chip::Impl::exc_return_value(uint32_t target) const {
    const auto code = block_code(time.block_start, time.block_size);
    uint32_t last = 0;
    for (uint32_t offset = 0; offset + 2 <= code.size();) {
        last = offset;
        offset +=
            thumb::is_wide(static_cast<uint16_t>(code[offset] | (code[offset + 1] << 8))) ? 4 : 2;
    }
    if (code.size() >= 2) {
        const uint16_t op = static_cast<uint16_t>(code[last] | (code[last + 1] << 8));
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

}  // namespace efr32sim
