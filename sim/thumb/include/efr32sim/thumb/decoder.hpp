// Just enough Thumb-2 decoding for the chip model: instruction lengths, branch-to-self, and the
// memory span a load or store touches (to find which instruction of a block made a faulting
// access).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace efr32sim::thumb {

// The little-endian halfword at a byte offset of code.
inline uint16_t halfword_at(std::span<const uint8_t> code, uint32_t offset) {
    return static_cast<uint16_t>(code[offset] | (code[offset + 1] << 8));
}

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

// An IT instruction whose first condition is not AL: the instructions it makes conditional run or
// not as that condition passes or fails.
inline bool is_conditional_it(uint16_t op) {
    return (op & 0xFF00) == 0xBF00 && (op & 0xF) != 0 && (op & 0xE0) != 0xE0;
}

// Whether an instruction with ITSTATE (or an IT instruction's low byte) would execute, from the
// APSR flags. True outside an IT block.
bool condition_passes(uint32_t itstate, uint32_t apsr);

struct MemorySpan {
    uint32_t address = 0;
    uint32_t length = 0;
    bool write = false;
};

// The span a load/store at `code` would access with the given core registers (r0-r15, where
// r15 reads as the instruction's address + 4). nullopt for anything that is not a load or store.
std::optional<MemorySpan> access_of(std::span<const uint8_t> code, uint32_t pc,
                                    const std::array<uint32_t, 16>& regs);

// What the core checks before an instruction runs, and Unicorn does not.
enum class Check : uint8_t {
    None,
    Coprocessor,   // a coprocessor (FPU) instruction: NOCP while its coprocessor is off
    MultiWord,     // LDRD/STRD/LDM/STM on a base other than SP: UNALIGNED unless word-aligned
    SingleAccess,  // a halfword or word load/store: UNALIGNED only while CCR.UNALIGN_TRP is set
    Divide,        // UDIV/SDIV: DIVBYZERO only while CCR.DIV_0_TRP is set
    Exclusive,     // LDREX/STREX and their byte, halfword and doubleword forms: the local monitor
};
Check check_of(std::span<const uint8_t> code);
// The coprocessor an instruction in coprocessor space names (bits 11:8 of its second halfword).
uint32_t coprocessor_of(std::span<const uint8_t> code);
// An exclusive load or store: which, and for a store the register it writes its status to.
struct Exclusive {
    bool store = false;
    uint32_t status = 0;
};
std::optional<Exclusive> exclusive_of(std::span<const uint8_t> code);
// The register holding the divisor of UDIV/SDIV.
uint32_t divisor_of(std::span<const uint8_t> code);

}  // namespace efr32sim::thumb
