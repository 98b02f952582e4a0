// The peripheral bus: MMIO callbacks to the register models, clock gating, diagnostics, trace, and
// the busy-wait detector that moves virtual time to the next event while the core only polls.
#include <algorithm>
#include <cstdio>

#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {
namespace {

// Two identical reads closer than this are one poll loop.
constexpr uint64_t kPollLoopCycles = 64;

uint32_t size_mask(unsigned size) {
    return size >= 4 ? 0xFFFFFFFFu : (1u << (size * 8)) - 1;
}

}  // namespace

uint64_t Chip::Impl::on_mmio_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    const auto& target = *static_cast<MmioTarget*>(user);
    return target.chip->bus_read(target.block, static_cast<uint32_t>(offset), size);
}

void Chip::Impl::on_mmio_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                               void* user) {
    const auto& target = *static_cast<MmioTarget*>(user);
    target.chip->bus_write(target.block, static_cast<uint32_t>(offset), size,
                           static_cast<uint32_t>(value));
}

// Virtual time of the access now being made: the block's start plus the instructions before it.
// The core does not keep PC exact inside a block, so the instruction is found once from the
// registers (see locate_access) and remembered by its place among the block's accesses.
uint64_t Chip::Impl::access_cycle(uint32_t address, bool write) {
    if (!time.block_valid) {
        return now();
    }
    const auto code = block_code(time.block_start, time.block_size);
    uint32_t index = 0;
    uint32_t offset = 0;
    if (stops.counted) {
        const uint32_t pc = read_reg(UC_ARM_REG_PC);  // exact under Unicorn's counting hook
        if (pc >= time.block_start && pc < time.block_start + time.block_size) {
            offset = pc - time.block_start;
            index = thumb::instructions_before(code, offset);
        }
    } else {
        const uint32_t nth = time.block_accesses++;
        const uint8_t bit = nth < 8 ? static_cast<uint8_t>(1u << nth) : 0;
        bool known = bit != 0 && (time.block_entry->accesses_known & bit);
        if (known) {
            // Still a load or store of this direction there (the code may have changed)?
            index = time.block_entry->access_index[nth];
            offset = time.block_entry->access_offset[nth];
            const auto span = thumb::access_of(code.subspan(offset), time.block_start + offset, {});
            known = span && span->write == write;
        }
        if (!known) {
            offset = locate_access(address, write) - time.block_start;
            index = thumb::instructions_before(code, offset);
            if (bit != 0 && index < 256) {
                time.block_entry->access_index[nth] = static_cast<uint8_t>(index);
                time.block_entry->access_offset[nth] = static_cast<uint16_t>(offset);
                time.block_entry->accesses_known |= bit;
            }
        }
    }
    time.block_access_index = index;
    time.access_pc = time.block_start + offset;
    return time.committed + time.skipped + index;
}

uint64_t Chip::Impl::peripheral_version() const {
    uint64_t sum = 0;
    for (const Peripheral* model : block_models) {
        sum += model->version();
    }
    return sum;
}

std::optional<uint32_t> Chip::Impl::register_read(size_t block, uint32_t offset, unsigned size,
                                                  uint64_t now_cycle, bool side_effects) {
    Peripheral& model = *block_models[block];
    const uint32_t word_offset = offset & ~3u;
    if (&model == &scs) {
        refresh_interrupts(now_cycle);  // the NVIC shows the lines as they are now
    } else if (side_effects) {
        interrupts.dirty = true;
    }
    const std::optional<uint32_t> word =
        side_effects ? model.read(word_offset, now_cycle) : model.peek(word_offset, now_cycle);
    if (!word) {
        return std::nullopt;
    }
    return (*word >> ((offset & 3) * 8)) & size_mask(size);
}

// One line for the first such access to each address; every one is counted.
void Chip::Impl::diagnose_access(Diagnostic kind, const char* what, size_t block, uint32_t offset,
                                 uint64_t cycle, std::optional<uint32_t> written) {
    const Block& row = kBlocks[block];
    const uint32_t address = row.base + offset;
    const auto cycles = static_cast<unsigned long long>(cycle);
    const std::string where = symbol_at_pc();
    char line[200];
    if (kind == Diagnostic::ClockOff) {
        if (written) {
            std::snprintf(line, sizeof line,
                          "%s clock off: write of 0x%08x to 0x%08x ignored, at cycle %llu (%s)",
                          row.name, *written, address, cycles, where.c_str());
        } else {
            std::snprintf(line, sizeof line,
                          "%s clock off: read of 0x%08x gives 0, at cycle %llu (%s)", row.name,
                          address, cycles, where.c_str());
        }
    } else if (written) {
        std::snprintf(line, sizeof line,
                      "unmodelled register: write of 0x%08x to %s+0x%03x (0x%08x) at cycle %llu "
                      "(%s)",
                      *written, row.name, offset, address, cycles, where.c_str());
    } else {
        std::snprintf(line, sizeof line,
                      "unmodelled register: read of %s+0x%03x (0x%08x) at cycle %llu (%s)",
                      row.name, offset, address, cycles, where.c_str());
    }
    journal.diagnose(kind, std::string(what) + std::to_string(address), cycle, line);
}

uint32_t Chip::Impl::bus_read(size_t block, uint32_t offset, unsigned size) {
    const uint32_t address = kBlocks[block].base + offset;
    uint64_t cycle = access_cycle(address, false);
    uint32_t value = 0;
    if (!clock_on(models, kBlocks[block])) {
        diagnose_access(Diagnostic::ClockOff, "clock-off-read-", block, offset, cycle,
                        std::nullopt);
        after_poll(block, offset, size, Poll::ClockOff, value, cycle);
    } else {
        const auto read = register_read(block, offset, size, cycle, true);
        value = read.value_or(0);
        if (!read) {
            diagnose_access(Diagnostic::UnmodelledRegister, "unmodelled-read-", block, offset,
                            cycle, std::nullopt);
        } else {
            const uint32_t word = value << ((offset & 3) * 8);
            const Poll poll = block_models[block]->poll(offset & ~3u, word, cycle);
            if (poll != Poll::NotAPoll) {
                after_poll(block, offset, size, poll, value, cycle);
            }
        }
    }
    if (journal.trace) {
        journal.accesses.push_back(
            Access{cycle, address, value, static_cast<uint8_t>(size), false});
    }
    if (config.strict && journal.strict_raised) {
        stops.pending_stop = Stop::Stalled;
    }
    journal.strict_raised = false;
    time.access_pc.reset();
    return value;
}

void Chip::Impl::register_write(size_t block, uint32_t offset, unsigned size, uint32_t value,
                                uint64_t now_cycle) {
    if (!block_models[block]->write_bytes(offset, value, size, now_cycle)) {
        diagnose_access(Diagnostic::UnmodelledRegister, "unmodelled-write-", block, offset,
                        now_cycle, value);
    }
    interrupts.dirty = true;
    if (block_models[block] == &scs) {
        // The core's own settings: checks to renew, or a system reset to make.
        checks.renew_pending = checks.renew_pending || check_setting() != checks.setting;
        stops.reset_pending = stops.reset_pending || scs.take_reset_request();
        update_attention();
        if (scs.systick_on_reference_clock()) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "unmodelled: SysTick enabled on its reference clock (CLKSOURCE 0), "
                          "which does not count here, at cycle %llu (%s)",
                          static_cast<unsigned long long>(now_cycle), symbol_at_pc().c_str());
            journal.diagnose(Diagnostic::UnmodelledRegister, "systick-reference-clock", now_cycle,
                             line);
        }
    }
}

void Chip::Impl::bus_write(size_t block, uint32_t offset, unsigned size, uint32_t value) {
    const uint32_t address = kBlocks[block].base + offset;
    const uint64_t cycle = access_cycle(address, true);
    last_read.valid = false;
    if (!clock_on(models, kBlocks[block])) {
        diagnose_access(Diagnostic::ClockOff, "clock-off-write-", block, offset, cycle, value);
    } else {
        register_write(block, offset, size, value, cycle);
    }
    if (journal.trace) {
        journal.accesses.push_back(Access{cycle, address, value, static_cast<uint8_t>(size), true});
    }
    if (config.strict && journal.strict_raised) {
        stops.pending_stop = Stop::Stalled;
    }
    journal.strict_raised = false;
    time.access_pc.reset();
}

std::optional<uint64_t> Chip::Impl::next_event(uint64_t now_cycle) const {
    std::optional<uint64_t> at;
    for (const Peripheral* model : timed_models) {
        if (const auto event = model->next_event(now_cycle); event && (!at || *event < *at)) {
            at = event;
        }
    }
    return at;
}

// The next typed key goes on the line, if the firmware waits for one and a key is queued.
bool Chip::Impl::type_next_key() {
    if (terminal.typed.empty()) {
        stops.pending_stop = Stop::WaitingForInput;
        return false;
    }
    // The key goes on the line from the moment the firmware was left waiting, so its timing does
    // not depend on where in its poll loop that was noticed.
    port.send(terminal.typed.front(), std::max(port.last_event(), terminal.typed_since));
    terminal.typed.pop_front();
    return true;
}

// A read that repeats the previous one (same register, same value, nothing changed in between,
// within one short loop) is a poll: move time to the next event, or stop if none will come.
void Chip::Impl::after_poll(size_t block, uint32_t offset, unsigned size, Poll poll,
                            uint32_t& value, uint64_t& cycle) {
    const uint64_t gap = cycle - last_read.cycle;
    const bool repeat = last_read.valid && last_read.block == block && last_read.offset == offset &&
                        last_read.size == size && last_read.value == value &&
                        last_read.version == peripheral_version() && gap <= kPollLoopCycles;
    if (repeat) {
        // The port's events wait for a read of the USART to happen; one already due (frames
        // that ended while the core polled another block, a typed key put on the line from when
        // the receiver fell idle) happens now, and the poll waits for what comes after it.
        const auto upcoming = [&] {
            auto at = next_event(cycle);
            if (at && *at <= cycle) {
                port.catch_up(cycle);
                at = next_event(cycle);
            }
            return at;
        };
        auto event = upcoming();
        if (!event) {
            if (poll == Poll::Input && port.ready_for_input(cycle)) {
                if (type_next_key()) {
                    event = upcoming();
                }
            } else {
                stops.pending_stop = Stop::Stalled;
            }
        }
        // Skip once the loop has shown its period (three reads, two equal gaps), landing on the
        // first poll at or after the event, as running the loop would. An event that may raise
        // an interrupt is not passed: the skip lands on the last poll before it, so the interrupt
        // is taken at the same block start as in a run that polls all along.
        // A block with its clock off reads as 0 until a write turns the clock on, which only an
        // interrupt handler could make while the core polls: nothing to skip to.
        if (event && *event > cycle && poll != Poll::ClockOff && config.skip_busy_waits &&
            last_read.repeated && last_read.gap == gap && gap > 0) {
            uint64_t target = cycle + (*event - cycle + gap - 1) / gap * gap;
            if (const auto wake = interrupt_wake(cycle)) {
                const uint64_t before =
                    *wake > cycle ? cycle + (*wake - 1 - cycle) / gap * gap : cycle;
                target = std::min(target, before);
            }
            time.skipped += target - cycle;
            cycle = target;
            value = register_read(block, offset, size, cycle, true).value_or(0);
        }
    }
    last_read =
        PollDetector{true, block, offset, size, value, peripheral_version(), cycle, repeat, gap};
}

}  // namespace efr32sim
