// The run loop: uc_emu_start again and again until a reason to stop, a single step, and a run of an
// exact number of instructions; what stopped each start is settled before the next.
#include "core/chip_impl.hpp"

namespace efr32sim {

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
        end_conversion_rounding();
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
    end_conversion_rounding();
    pin_block_stop(err);
    if (err == UC_ERR_OK && stops.retranslate && read_reg(UC_ARM_REG_PC) == pc) {
        // The block first got its instruction checks: run it again, translated with them.
        forget_translations(stops.retranslate->first, stops.retranslate->second);
        stops.retranslate.reset();
        time.block_valid = false;
        err = uc_emu_start(uc, pc | 1, kNeverReached, 0, count);
        end_conversion_rounding();
        pin_block_stop(err);
    }
    stops.counted = false;
    Stop stop = Stop::BudgetSpent;
    if (err != UC_ERR_OK) {
        if (!handle_fault(err)) {
            stop = Stop::Lockup;
        }
    } else if (faults.raised_exception || faults.check_fault || sleep.hint ||
               exclusive.failed_store) {
        bool took = false;
        if (!settle_stop(took)) {
            stop = Stop::Lockup;
        } else if (stops.stop_reason) {
            stop = *stops.stop_reason;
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
    if (exclusive.failed_store) {
        fail_exclusive_store();
        took = true;
    }
    if (faults.check_fault) {
        const Fault fault = *faults.check_fault;
        faults.check_fault.reset();
        settle_block(fault.pc);
        stops.pending_stop.reset();
        took = true;
        return raise_fault(fault);
    }
    if (sleep.hint) {
        took = true;
        finish_hint();
        return true;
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

}  // namespace efr32sim
