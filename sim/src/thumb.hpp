// Just enough Thumb-2 decoding for the chip model: instruction lengths, branch-to-self, and the
// memory span a load or store touches (to find which instruction of a block made a faulting
// access).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace efr32sim::thumb {

// A halfword whose top five bits are 0b11101, 0b11110 or 0b11111 starts a 32-bit instruction.
inline bool is_wide(uint16_t first) {
    return (first >> 11) >= 0x1D;
}

// Number of instructions in the code bytes of one translated block.
uint32_t count_instructions(std::span<const uint8_t> code);

// Number of instructions from the start of code up to (not including) byte offset.
uint32_t instructions_before(std::span<const uint8_t> code, uint32_t offset);

// `b .` (0xE7FE) or `b.w .` (0xF7FF 0xBFFE) as the whole of code.
bool is_branch_to_self(std::span<const uint8_t> code);

struct MemorySpan {
    uint32_t address = 0;
    uint32_t length = 0;
    bool write = false;
};

// The span a load/store at `code` would access with the given core registers (r0-r15, where
// r15 reads as the instruction's address + 4). nullopt for anything that is not a load or store.
std::optional<MemorySpan> access_of(std::span<const uint8_t> code, uint32_t pc,
                                    const std::array<uint32_t, 16>& regs);

}  // namespace efr32sim::thumb
