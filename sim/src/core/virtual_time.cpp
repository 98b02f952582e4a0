// Virtual time: the instructions of each translated code block counted once, committed as the next
// block starts or settled where the core stopped inside one, and the cycle of each peripheral
// access found from its place in its block.
#include <algorithm>

#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {

// A block starts: a new entry, unless it goes round a loop of one or two blocks again.
void Chip::Impl::RecentBlocks::note(uint64_t start, uint32_t address, uint32_t size,
                                    uint32_t count) {
    Ran& last = back(1);
    Ran& before = back(2);
    if (last.count != 0 && last.same(address, size)) {
        if (last.loop == Loop::None) {
            last.loop = Loop::One;
        }
        if (last.loop == Loop::One) {
            return;
        }
    }
    if (before.loop == Loop::TwoHead && (before.same(address, size) || last.same(address, size))) {
        return;
    }
    if (before.count != 0 && before.loop == Loop::None && last.loop == Loop::None &&
        before.same(address, size) && last.start - before.start == before.count) {
        before.loop = Loop::TwoHead;
        last.loop = Loop::TwoTail;
        return;
    }
    ring[next++ % ring.size()] = Ran{start, address, size, count, Loop::None};
}

// The instruction that ran at a past cycle: in the last entry started at or before it, as many
// instructions on, round its loop if it is one. The PC if that is too long ago.
std::string Chip::Impl::symbol_at_cycle(uint64_t cycle) const {
    for (uint32_t n = 1; n <= recent.ring.size(); ++n) {
        const RecentBlocks::Ran* ran = &recent.back(n);
        if (ran->count == 0) {
            break;
        }
        if (ran->start > cycle) {
            continue;
        }
        // A loop of two blocks: its first block (the head) and the one after it (the tail).
        uint32_t head = n;
        if (ran->loop == RecentBlocks::Loop::TwoTail && n < recent.ring.size()) {
            head = n + 1;
            ran = &recent.back(head);
        }
        uint64_t index = cycle - ran->start;
        if (ran->loop == RecentBlocks::Loop::TwoHead && head > 1) {
            const RecentBlocks::Ran& tail = recent.back(head - 1);
            index %= ran->count + tail.count;
            if (index >= ran->count) {
                index -= ran->count;
                ran = &tail;
            }
        } else if (ran->loop == RecentBlocks::Loop::One) {
            index %= ran->count;
        }
        const auto code = code_bytes(ran->address, ran->size);
        uint32_t offset = 0;
        while (index-- > 0 && offset + 2 <= code.size()) {
            offset += thumb::is_wide(thumb::halfword_at(code, offset)) ? 4 : 2;
        }
        return image.describe(ran->address + offset);
    }
    return symbol_at_pc();
}

// The block the core stopped in is settled: where it stopped inside the block (at `stopped_at`, or
// the PC), the instructions before that ran; where it left the block, all of them did.
void Chip::Impl::settle_block(std::optional<uint32_t> stopped_at) {
    if (!time.block_valid) {
        return;
    }
    time.block_valid = false;
    const uint32_t pc = stopped_at ? *stopped_at : read_reg(UC_ARM_REG_PC);
    const uint32_t end = time.block_start + time.block_size;
    if (pc >= time.block_start && pc < end) {
        time.committed += thumb::instructions_before(code_bytes(time.block_start, time.block_size),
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

// Virtual time of the access now being made: the block's start plus the instructions before it.
// The core does not keep PC exact inside a block, so the instruction is found once from the
// registers (see locate_access) and remembered by its place among the block's accesses.
uint64_t Chip::Impl::access_cycle(uint32_t address, bool write) {
    if (!time.block_valid) {
        return now();
    }
    const auto code = code_bytes(time.block_start, time.block_size);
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

std::span<const uint8_t> Chip::Impl::code_bytes(uint32_t start, uint32_t size) const {
    const uint8_t* code = host(start, size);
    return code ? std::span<const uint8_t>(code, size) : std::span<const uint8_t>();
}

// A block not in the cache, or another block in its slot: its entry is made afresh.
void Chip::Impl::describe_code_block(CodeBlock& entry, uint32_t address, uint32_t size) {
    const auto code = code_bytes(address, size);
    entry = CodeBlock{};
    entry.address = address;
    entry.size = size;
    entry.count = code.empty() ? std::max(1u, size / 2) : thumb::count_instructions(code);
    entry.branch_to_self = thumb::is_branch_to_self(code);
    entry.memory_wait = entry.branch_to_self || code.empty()
                            ? WaitLoop::None
                            : memory_wait_loop(code, code_bytes(address + size, 2));
}

}  // namespace efr32sim
