// The peripheral bus: MMIO callbacks to the register models, clock gating, diagnostics, trace, and
// the busy-wait detector that moves virtual time to the next event while the core only polls.
#include <algorithm>
#include <cstdio>

#include "chip_impl.hpp"
#include "thumb.hpp"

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
    if (!block_valid) {
        return now();
    }
    const auto code = block_code(block_start, block_size);
    uint32_t index = 0;
    uint32_t offset = 0;
    if (counted) {
        const uint32_t pc = read_reg(UC_ARM_REG_PC);  // exact under Unicorn's counting hook
        if (pc >= block_start && pc < block_start + block_size) {
            offset = pc - block_start;
            index = thumb::instructions_before(code, offset);
        }
    } else {
        const uint32_t nth = block_accesses++;
        const uint8_t bit = nth < 8 ? static_cast<uint8_t>(1u << nth) : 0;
        bool known = bit != 0 && (block_entry->accesses_known & bit);
        if (known) {
            // Still a load or store of this direction there (the code may have changed)?
            index = block_entry->access_index[nth];
            offset = block_entry->access_offset[nth];
            const auto span = thumb::access_of(code.subspan(offset), block_start + offset, {});
            known = span && span->write == write;
        }
        if (!known) {
            offset = locate_access(address, write) - block_start;
            index = thumb::instructions_before(code, offset);
            if (bit != 0 && index < 256) {
                block_entry->access_index[nth] = static_cast<uint8_t>(index);
                block_entry->access_offset[nth] = static_cast<uint16_t>(offset);
                block_entry->accesses_known |= bit;
            }
        }
    }
    block_access_index = index;
    access_pc = block_start + offset;
    return committed + skipped + index;
}

bool Chip::Impl::clock_on(BlockId block) const {
    switch (block) {
        case BlockId::Gpio:
            return cmu.gpio_clock();
        case BlockId::Usart0:
            return cmu.usart0_clock();
        default:
            return true;
    }
}

std::optional<uint32_t> Chip::Impl::register_read(BlockId block, uint32_t offset, unsigned size,
                                                  uint64_t now_cycle, bool side_effects) {
    const uint32_t word_offset = offset & ~3u;
    std::optional<uint32_t> word;
    switch (block) {
        case BlockId::Emu:
            word = emu.read(word_offset);
            break;
        case BlockId::Cmu:
            word = cmu.read(word_offset, now_cycle);
            break;
        case BlockId::Gpio:
            word = gpio.read(word_offset);
            break;
        case BlockId::Usart0:
            if (side_effects) {
                word = usart.read(word_offset, now_cycle);
            } else {
                usart.advance(now_cycle);
                word = usart.peek(word_offset);
            }
            break;
    }
    if (!word) {
        return std::nullopt;
    }
    return (*word >> ((offset & 3) * 8)) & size_mask(size);
}

uint32_t Chip::Impl::bus_read(BlockId block, uint32_t offset, unsigned size) {
    const uint32_t address = peripheral(block).base + offset;
    uint64_t cycle = access_cycle(address, false);
    uint32_t value = 0;
    char line[200];
    if (!clock_on(block)) {
        std::snprintf(line, sizeof line, "%s clock off: read of 0x%08x gives 0, at cycle %llu (%s)",
                      peripheral(block).name, address, static_cast<unsigned long long>(cycle),
                      symbol_at_pc().c_str());
        journal.diagnose(std::string("clock-off-read-") + std::to_string(address), line);
    } else {
        const auto read = register_read(block, offset, size, cycle, true);
        value = read.value_or(0);
        if (!read) {
            std::snprintf(line, sizeof line,
                          "unmodelled register: read of %s+0x%03x (0x%08x) at cycle %llu (%s)",
                          peripheral(block).name, offset, address,
                          static_cast<unsigned long long>(cycle), symbol_at_pc().c_str());
            journal.diagnose(std::string("unmodelled-read-") + std::to_string(address), line);
        } else if (!(block == BlockId::Usart0 &&
                     ((offset & ~3u) == Usart0::RXDATA || (offset & ~3u) == Usart0::RXDATAX))) {
            after_poll(block, offset, size, value, cycle);
        }
    }
    if (journal.trace) {
        journal.accesses.push_back(
            Access{cycle, address, value, static_cast<uint8_t>(size), false});
    }
    if (config.strict && journal.diagnostic_raised) {
        pending_stop = Stop::Stalled;
    }
    journal.diagnostic_raised = false;
    access_pc.reset();
    return value;
}

void Chip::Impl::register_write(BlockId block, uint32_t offset, unsigned size, uint32_t value,
                                uint64_t now_cycle) {
    const uint32_t word_offset = offset & ~3u;
    const uint32_t word = (value & size_mask(size)) << ((offset & 3) * 8);
    bool modelled = false;
    switch (block) {
        case BlockId::Emu:
            modelled = emu.write(word_offset, word);
            break;
        case BlockId::Cmu:
            modelled = cmu.write(word_offset, word, now_cycle);
            break;
        case BlockId::Gpio:
            modelled = gpio.write(word_offset, word);
            usart.pins_changed(now_cycle);
            break;
        case BlockId::Usart0:
            modelled = usart.write(word_offset, word, now_cycle);
            break;
    }
    if (!modelled) {
        const uint32_t address = peripheral(block).base + offset;
        char line[200];
        std::snprintf(line, sizeof line,
                      "unmodelled register: write of 0x%08x to %s+0x%03x (0x%08x) at cycle %llu "
                      "(%s)",
                      value, peripheral(block).name, offset, address,
                      static_cast<unsigned long long>(now_cycle), symbol_at_pc().c_str());
        journal.diagnose(std::string("unmodelled-write-") + std::to_string(address), line);
    }
}

void Chip::Impl::bus_write(BlockId block, uint32_t offset, unsigned size, uint32_t value) {
    const uint32_t address = peripheral(block).base + offset;
    const uint64_t cycle = access_cycle(address, true);
    last_read.valid = false;
    if (!clock_on(block)) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "%s clock off: write of 0x%08x to 0x%08x ignored, at cycle %llu (%s)",
                      peripheral(block).name, value, address,
                      static_cast<unsigned long long>(cycle), symbol_at_pc().c_str());
        journal.diagnose(std::string("clock-off-write-") + std::to_string(address), line);
    } else {
        register_write(block, offset, size, value, cycle);
    }
    if (journal.trace) {
        journal.accesses.push_back(Access{cycle, address, value, static_cast<uint8_t>(size), true});
    }
    if (config.strict && journal.diagnostic_raised) {
        pending_stop = Stop::Stalled;
    }
    journal.diagnostic_raised = false;
    access_pc.reset();
}

std::optional<uint64_t> Chip::Impl::next_event(uint64_t now_cycle) const {
    std::optional<uint64_t> at = usart.next_event();
    if (const auto lfxo = cmu.next_event(now_cycle); lfxo && (!at || *lfxo < *at)) {
        at = lfxo;
    }
    return at;
}

// A read that repeats the previous one (same register, same value, nothing changed in between,
// within one short loop) is a poll: move time to the next event, or stop if none will come.
void Chip::Impl::after_poll(BlockId block, uint32_t offset, unsigned size, uint32_t& value,
                            uint64_t& cycle) {
    const uint64_t gap = cycle - last_read.cycle;
    const bool repeat = last_read.valid && last_read.block == block && last_read.offset == offset &&
                        last_read.size == size && last_read.value == value &&
                        last_read.version == peripheral_version() && gap <= kPollLoopCycles;
    if (repeat) {
        auto event = next_event(cycle);
        if (!event) {
            const uint32_t word = value << ((offset & 3) * 8);
            const uint32_t reg = offset & ~3u;
            const bool polls_rx =
                block == BlockId::Usart0 &&
                ((reg == Usart0::IF && (word & Usart0::IF_TXBL) && !(word & Usart0::IF_RXDATAV)) ||
                 (reg == Usart0::STATUS && (word & Usart0::STATUS_TXBL) &&
                  !(word & Usart0::STATUS_RXDATAV)));
            if (polls_rx && usart.rx_empty() && usart.line_idle(cycle)) {
                if (!typed.empty()) {
                    // The key goes on the line from the moment the firmware was left waiting, so
                    // its timing does not depend on where in its poll loop that was noticed.
                    usart.paste(typed.front(), std::max(usart.last_event(), typed_since));
                    typed.pop_front();
                    event = next_event(cycle);
                } else {
                    pending_stop = Stop::WaitingForInput;
                }
            } else {
                pending_stop = Stop::Stalled;
            }
        }
        // Skip once the loop has shown its period (three reads, two equal gaps), landing on the
        // first poll at or after the event, as running the loop would.
        if (event && config.skip_busy_waits && last_read.repeated && last_read.gap == gap &&
            gap > 0) {
            const uint64_t target = cycle + (*event - cycle + gap - 1) / gap * gap;
            skipped += target - cycle;
            cycle = target;
            value = register_read(block, offset, size, cycle, true).value_or(0);
        }
    }
    last_read =
        LastRead{true, block, offset, size, value, peripheral_version(), cycle, repeat, gap};
}

}  // namespace efr32sim
