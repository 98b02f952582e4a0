// Unicorn callbacks: block starts (time, budget, stops, held cores, instruction checks,
// interrupts), breakpoints, watchpoints and faulting accesses.
#include "core/chip_impl.hpp"

namespace efr32sim {

void Chip::Impl::on_block(uc_engine*, uint64_t address, uint32_t size, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    if (chip.time.block_valid) {
        chip.time.committed += chip.time.block_count;
        if (chip.coverage.on && !chip.stops.counted) {
            chip.note_block_end(static_cast<uint32_t>(address));
        }
    }
    BlockInfo& info = chip.block_info(static_cast<uint32_t>(address), size);
    chip.time.block_entry = &info;
    chip.time.block_accesses = 0;
    chip.time.block_start = static_cast<uint32_t>(address);
    chip.time.block_size = size;
    chip.time.block_count = info.count;
    chip.time.block_access_index = 0;
    chip.time.block_valid = true;
    if (chip.stops.counted) {
        chip.stops.counted_blocks.emplace_back(chip.time.block_start, size);
        if (info.checks_epoch != chip.checks.epoch) {
            chip.check_block(info);
        }
        return;
    }
    if (chip.stops.skip_breakpoint_once && address != chip.stops.resume_pc) {
        chip.stops.skip_breakpoint_once = false;
    }
    if (info.checks_epoch != chip.checks.epoch && chip.check_block(info)) {
        return;
    }
    if (chip.interrupts.attention && chip.look_for_interrupt(info.branch_to_self)) {
        chip.faults.interrupt_due = true;
        chip.stop_before_block(static_cast<uint32_t>(address));
        return;
    }
    const bool special =
        info.branch_to_self || (chip.stops.call_active && address == chip.return_sentinel);
    if (special || chip.stops.pending_stop || chip.stops.reset_pending ||
        chip.checks.renew_pending || chip.time.committed + info.count > chip.stops.budget_end ||
        chip.interrupt_requested.load(std::memory_order_relaxed)) {
        chip.stop_at_block(address, special);
    }
}

// The first run of a block under the current check setting: its instructions that need a check
// get their hooks, and a block that got new ones is stopped before it runs, to be translated again
// with them. True if it was stopped.
bool Chip::Impl::check_block(BlockInfo& info) {
    // With EPSR.T clear nothing of the block runs: the core takes INVSTATE first.
    if (info.checks_epoch == checks.epoch || checks.renew_pending || !thumb_state()) {
        return false;
    }
    info.checks_epoch = checks.epoch;
    if (!hook_checks(time.block_start, time.block_size)) {
        return false;
    }
    stops.retranslate = std::make_pair(time.block_start, time.block_size);
    stop_before_block(time.block_start);
    return true;
}

void Chip::Impl::stop_at_block(uint64_t address, bool special) {
    std::optional<Stop> reason;
    if (stops.reset_pending || checks.renew_pending) {
        // Taken care of before this block runs (settle_stop); the run goes on.
    } else if (interrupt_requested.exchange(false)) {
        reason = Stop::Interrupted;
    } else if (stops.pending_stop) {
        reason = stops.pending_stop;
        stops.pending_stop.reset();
    } else if (special && stops.call_active && address == return_sentinel) {
        reason = Stop::Returned;
    } else if (special) {
        const uint32_t pc = static_cast<uint32_t>(address);
        HeldReport report;
        report.held_pc = pc;
        std::string handler = image.describe(pc);
        if (const auto plus = handler.find('+'); plus != std::string::npos) {
            handler.resize(plus);
        }
        report.handler = handler;
        if (faults.last_fault) {
            report.faulted = true;
            report.cause = faults.last_fault->cause;
            report.fault_pc = faults.last_fault->pc;
            report.fault_symbol = image.describe(faults.last_fault->pc);
        }
        faults.held = report;
        reason = Stop::Held;
        if (coverage.on) {
            // The core runs this block for ever: it counts as run.
            note_ran(time.block_start, time.block_start + time.block_size, std::nullopt);
        }
    } else if (time.committed + time.block_count > stops.budget_end) {
        reason = Stop::BudgetSpent;
    } else {
        return;
    }
    stops.stop_reason = reason;
    stop_before_block(static_cast<uint32_t>(address));
}

void Chip::Impl::stop_before_block(uint32_t address) {
    stops.stopped_before = address;
    time.block_valid = false;
    uc_emu_stop(uc);
}

// After a stop from a block hook the core's PC may still be that of an earlier block (when blocks
// ran chained), although none of this block ran: the core goes on from the block's start.
void Chip::Impl::pin_block_stop(uc_err err) {
    if (stops.stopped_before && err == UC_ERR_OK) {
        write_reg(UC_ARM_REG_PC, *stops.stopped_before | 1);
    }
    stops.stopped_before.reset();
}

void Chip::Impl::stop_now(Stop reason) {
    stops.stop_reason = reason;
    uc_emu_stop(uc);
}

void Chip::Impl::on_breakpoint(uc_engine*, uint64_t address, uint32_t, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    if (chip.stops.skip_breakpoint_once && address == chip.stops.resume_pc) {
        chip.stops.skip_breakpoint_once = false;
        return;
    }
    if (chip.stops.counted || !chip.debug.breakpoints.contains(static_cast<uint32_t>(address))) {
        return;
    }
    chip.stop_now(Stop::Breakpoint);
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

void Chip::Impl::on_watch_step(uc_engine*, uint64_t, uint32_t, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    if (chip.stops.pending_stop == Stop::Watchpoint && !chip.stops.counted) {
        chip.stops.pending_stop.reset();
        chip.stop_now(Stop::Watchpoint);
    }
}

void Chip::Impl::on_watch(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                          void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    const bool write = type == UC_MEM_WRITE;
    for (const DebugPoints::Watchpoint& watch : chip.debug.watchpoints) {
        const bool kind_matches =
            watch.kind == Watch::Access || (watch.kind == Watch::Write) == write;
        const bool overlaps = address < uint64_t{watch.address} + watch.length &&
                              address + static_cast<uint64_t>(size) > watch.address;
        if (kind_matches && overlaps) {
            chip.debug.last_watch =
                WatchHit{static_cast<uint32_t>(address), write ? Watch::Write : Watch::Read};
            chip.stops.pending_stop = Stop::Watchpoint;  // taken before the next instruction
            return;
        }
    }
}

}  // namespace efr32sim
