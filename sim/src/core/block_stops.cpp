// The block hook: at each translated code block's start, time moves on, the block gets its
// instruction checks (and, with the MPU on, its fetch checked), a pending interrupt is taken, and a
// run stops for its budget, a request, a breakpoint's or call's end, or a core that holds in a
// branch to itself (or a wait loop on memory that nothing but an interrupt would end).
#include "core/block_start.hpp"
#include "core/chip_impl.hpp"

namespace efr32sim {

void Chip::Impl::on_block(uc_engine*, uint64_t address, uint32_t size, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    chip.end_conversion_rounding();
    const uint32_t previous = chip.time.block_valid ? chip.time.block_start : 0xFFFFFFFF;
    const uint32_t before_previous = chip.time.previous_start;
    CodeBlock& info = chip.begin_code_block(static_cast<uint32_t>(address), size);
    if (chip.stops.counted) {
        chip.stops.counted_blocks.emplace_back(chip.time.block_start, size);
        if (info.checks_epoch != chip.checks.epoch) {
            chip.check_block(info);
        }
        if (chip.checks.setting & Checks::kSettingMpu) {
            chip.check_block_fetch(static_cast<uint32_t>(address));
        }
        return;
    }
    if (chip.stops.skip_breakpoint_once && address != chip.stops.resume_pc) {
        chip.stops.skip_breakpoint_once = false;
    }
    if (info.checks_epoch != chip.checks.epoch && chip.check_block(info)) {
        return;
    }
    if ((chip.checks.setting & Checks::kSettingMpu) &&
        chip.check_block_fetch(static_cast<uint32_t>(address))) {
        return;
    }
    // A wait loop on memory that starts again is a branch to itself: only an interrupt ends it.
    const bool waits =
        info.branch_to_self ||
        (info.memory_wait != WaitLoop::None &&
         chip.wait_loop_again(info, previous, before_previous) && chip.reads_only_memory(info));
    if (chip.interrupts.attention && chip.look_for_interrupt(waits)) {
        chip.faults.interrupt_due = true;
        chip.stop_before_block(static_cast<uint32_t>(address));
        return;
    }
    const bool special = waits || (chip.stops.call_active && address == chip.return_sentinel);
    if (special || chip.stops.pending_stop || chip.stops.reset_pending ||
        chip.checks.renew_pending || chip.time.committed + info.count > chip.stops.budget_end ||
        chip.interrupt_requested.load(std::memory_order_relaxed)) {
        chip.stop_at_block(address, special);
    }
}

// The first run of a block under the current check setting: its instructions that need a check
// get their hooks, and a block that got new ones is stopped before it runs, to be translated again
// with them. True if it was stopped.
bool Chip::Impl::check_block(CodeBlock& info) {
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
        hold_at(static_cast<uint32_t>(address));
        reason = Stop::Held;
        finish_sending();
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

// The core holds at pc (a branch to itself, or a sleep nothing ends), in the handler it is in.
void Chip::Impl::hold_at(uint32_t pc) {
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
}

// A held core goes on running on the board, and the USART sends what it has already accepted: time
// passes (as skipped cycles of the branch to itself) until the last of those frames is out. Any
// interrupt it could raise was waited for before the core was taken as held.
void Chip::Impl::finish_sending() {
    Usart0& usart = models.usart0;
    for (int frames = 0; usart.transmitting() && frames < 16; ++frames) {
        const std::optional<uint64_t> at = usart.next_event(now());
        if (!at) {
            return;
        }
        if (*at > now()) {
            time.skipped += *at - now();
        }
        usart.catch_up(now());
    }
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

}  // namespace efr32sim
