// What every translated code block's start does before the block hook decides anything: the block
// before it is committed to virtual time, and this one is found in the code-block cache. It runs
// once per block the core executes, so it is inline in the hook.
#pragma once

#include "core/chip_impl.hpp"

namespace efr32sim {

inline Chip::Impl::CodeBlock& Chip::Impl::code_block(uint32_t address, uint32_t size) {
    CodeBlock& entry = code_blocks[(address >> 1) & (kCodeBlockCacheSize - 1)];
    if (entry.address != address || entry.size != size) [[unlikely]] {
        describe_code_block(entry, address, size);
    }
    return entry;
}

// A block starts: the one before it ran to its end, and this one becomes the block now executing.
inline Chip::Impl::CodeBlock& Chip::Impl::begin_code_block(uint32_t address, uint32_t size) {
    if (time.block_valid) {
        time.committed += time.block_count;
        if (coverage.on && !stops.counted) [[unlikely]] {
            note_block_end(address);
        }
        time.previous_start = time.block_start;
    } else {
        time.previous_start = 0xFFFFFFFF;
    }
    CodeBlock& info = code_block(address, size);
    time.block_entry = &info;
    time.block_accesses = 0;
    time.block_start = address;
    time.block_size = size;
    time.block_count = info.count;
    time.block_access_index = 0;
    time.block_valid = true;
    if (recent.on) [[unlikely]] {
        recent.note(now(), address, size, info.count);
    }
    return info;
}

}  // namespace efr32sim
