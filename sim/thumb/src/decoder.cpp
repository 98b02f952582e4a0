/*
 * Classifies a Thumb instruction by its leading halfword and pulls register numbers, offsets and
 * sizes out of its bit fields, keeping no state between calls. access_of splits by instruction
 * width into narrow_access or wide_access, and wide_access hands the dual, exclusive and
 * table-branch space to dual_or_exclusive_access. check_of sorts the same encodings by the check
 * they need and relies on exclusive_of to tell exclusives from table branches. coprocessor_of and
 * divisor_of read a field without testing the opcode, so their result has meaning only once
 * check_of has returned Coprocessor or Divide. An encoding that matches no pattern gives nullopt
 * or Check::None.
 */
#include "efr32sim/thumb/decoder.hpp"

#include <bit>

namespace efr32sim::thumb {
namespace {

// Both ends are inclusive: bits(0xE8BD, 3, 0) is 0xD. The field must be narrower than 32 bits,
// since shifting 1u by 32 is undefined.
uint32_t bits(uint32_t value, int high, int low) {
    return (value >> low) & ((1u << (high - low + 1)) - 1);
}

std::optional<MemorySpan> narrow_access(uint16_t op, uint32_t pc,
                                        const std::array<uint32_t, 16>& r) {
    const uint32_t rn = bits(op, 5, 3);
    const uint32_t imm5 = bits(op, 10, 6);
    switch (op >> 11) {
        case 0x09:  // LDR (literal)
            // The base is rounded down to a word because a 16-bit instruction may sit at a
            // halfword address: at pc 0x102 with an immediate of 2, 0x106 becomes 0x104 and the
            // span starts at 0x10C.
            return MemorySpan{((pc + 4) & ~3u) + bits(op, 7, 0) * 4, 4, false};
        case 0x0C:
        case 0x0D:  // STR/LDR (immediate)
            return MemorySpan{r[rn] + imm5 * 4, 4, op >> 11 == 0x0C};
        case 0x0E:
        case 0x0F:  // STRB/LDRB (immediate)
            return MemorySpan{r[rn] + imm5, 1, op >> 11 == 0x0E};
        case 0x10:
        case 0x11:  // STRH/LDRH (immediate)
            return MemorySpan{r[rn] + imm5 * 2, 2, op >> 11 == 0x10};
        case 0x12:
        case 0x13:  // STR/LDR (SP-relative)
            return MemorySpan{r[13] + bits(op, 7, 0) * 4, 4, op >> 11 == 0x12};
        case 0x18:
        case 0x19: {  // STM/LDM
            const uint32_t count = static_cast<uint32_t>(std::popcount(bits(op, 7, 0)));
            return MemorySpan{r[bits(op, 10, 8)], count * 4, op >> 11 == 0x18};
        }
        default:
            break;
    }
    if ((op >> 12) == 0x5) {  // load/store with register offset
        // Indexed by bits 11:9: STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH. The stores come
        // first, hence kind <= 2 for a write.
        static constexpr uint8_t kSizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        const uint32_t kind = bits(op, 11, 9);
        return MemorySpan{r[rn] + r[bits(op, 8, 6)], kSizes[kind], kind <= 2};
    }
    if ((op & 0xFE00) == 0xB400) {  // PUSH
        // Nine bits are counted because bit 8 adds LR to the r0-r7 list. PUSH {r4, lr} is 0xB510,
        // so two registers give 8 bytes starting at SP - 8, with SP taken before the push.
        const uint32_t count = static_cast<uint32_t>(std::popcount(bits(op, 8, 0)));
        return MemorySpan{r[13] - count * 4, count * 4, true};
    }
    if ((op & 0xFE00) == 0xBC00) {  // POP
        // Bit 8 stands for PC here, where PUSH has LR.
        const uint32_t count = static_cast<uint32_t>(std::popcount(bits(op, 8, 0)));
        return MemorySpan{r[13], count * 4, false};
    }
    return std::nullopt;
}

// 0xE840-0xE9FF: LDRD/STRD when P or W is set; otherwise LDREX/STREX (E84x, E85x), or TBB/TBH and
// the byte, halfword and doubleword exclusives (E8Cx, E8Dx) by bits 7:4 of the second halfword.
std::optional<MemorySpan> dual_or_exclusive_access(uint16_t hw1, uint16_t hw2, uint32_t pc,
                                                   const std::array<uint32_t, 16>& r) {
    const uint32_t rn = bits(hw1, 3, 0);
    const bool load = bits(hw1, 4, 4) != 0;
    if ((hw1 & 0x0120) != 0) {  // LDRD/STRD (immediate, literal)
        const uint32_t imm = bits(hw2, 7, 0) * 4;
        const uint32_t base = rn == 15 ? (pc + 4) & ~3u : r[rn];
        // Bit 7 chooses adding or subtracting the offset, and bit 8 whether it applies before the
        // access. A post-indexed LDRD r0, r1, [r2], #8 therefore touches the 8 bytes at r2 itself;
        // the offset only affects the writeback.
        const uint32_t offset_address = bits(hw1, 7, 7) ? base + imm : base - imm;
        return MemorySpan{bits(hw1, 8, 8) ? offset_address : base, 8, !load};
    }
    if (bits(hw1, 7, 7) == 0) {  // LDREX/STREX
        return MemorySpan{r[rn] + bits(hw2, 7, 0) * 4, 4, !load};
    }
    switch (bits(hw2, 7, 4)) {
        case 0x0:
        case 0x1: {  // TBB/TBH (loads only)
            if (!load) {
                return std::nullopt;
            }
            const bool half = bits(hw2, 4, 4) != 0;
            // Not rounded to a word, unlike the literal loads: a table placed right after the
            // branch starts at pc + 4 even when that is only halfword-aligned.
            const uint32_t base = rn == 15 ? pc + 4 : r[rn];
            const uint32_t index = r[bits(hw2, 3, 0)];
            return MemorySpan{half ? base + index * 2 : base + index, half ? 2u : 1u, false};
        }
        case 0x4:  // LDREXB/STREXB
            return MemorySpan{r[rn], 1, !load};
        case 0x5:  // LDREXH/STREXH
            return MemorySpan{r[rn], 2, !load};
        case 0x7:  // LDREXD/STREXD
            return MemorySpan{r[rn], 8, !load};
        default:
            return std::nullopt;
    }
}

std::optional<MemorySpan> wide_access(uint16_t hw1, uint16_t hw2, uint32_t pc,
                                      const std::array<uint32_t, 16>& r) {
    const uint32_t rn = bits(hw1, 3, 0);
    if ((hw1 & 0xFE00) == 0xF800) {  // single load/store
        const bool load = bits(hw1, 4, 4) != 0;
        // Bits 6:5 hold log2 of the size, so 0, 1 and 2 give 1, 2 and 4 bytes; 3 would give 8 and
        // is rejected below. Bit 8, set for sign-extending loads, does not alter the span.
        const uint32_t size = 1u << bits(hw1, 6, 5);
        if (size > 4) {
            return std::nullopt;
        }
        // Must come before the test of bit 7 below: with PC as base that bit is the sign of the
        // 12-bit offset, while for other bases it selects the positive 12-bit form.
        if (rn == 15) {
            const uint32_t base = (pc + 4) & ~3u;
            const uint32_t imm = bits(hw2, 11, 0);
            return MemorySpan{bits(hw1, 7, 7) ? base + imm : base - imm, size, false};
        }
        if (bits(hw1, 7, 7)) {
            return MemorySpan{r[rn] + bits(hw2, 11, 0), size, !load};
        }
        // The 8-bit offset form, with bit 10 for applying the offset before the access and bit 9
        // for adding it. STR r0, [sp, #-4]! is 0xF84D 0x0D04: bit 10 set, bit 9 clear, so the span
        // is 4 bytes at SP - 4.
        if (bits(hw2, 11, 11)) {
            const uint32_t imm = bits(hw2, 7, 0);
            const uint32_t offset_address = bits(hw2, 9, 9) ? r[rn] + imm : r[rn] - imm;
            return MemorySpan{bits(hw2, 10, 10) ? offset_address : r[rn], size, !load};
        }
        if (bits(hw2, 11, 6) == 0) {
            return MemorySpan{r[rn] + (r[bits(hw2, 3, 0)] << bits(hw2, 5, 4)), size, !load};
        }
        return std::nullopt;
    }
    if ((hw1 & 0xFE40) == 0xE840) {  // load/store dual or exclusive, table branch
        return dual_or_exclusive_access(hw1, hw2, pc, r);
    }
    if ((hw1 & 0xFE40) == 0xE800) {  // LDM/STM
        const uint32_t mode = bits(hw1, 8, 7);
        const bool load = bits(hw1, 4, 4) != 0;
        // Mode 1 counts up from the base and mode 2 ends just below it. With six registers listed,
        // mode 2 covers 24 bytes from base - 24; in both modes the span starts at its lowest
        // address.
        if (mode == 1 || mode == 2) {
            const uint32_t count = static_cast<uint32_t>(std::popcount(uint32_t{hw2}));
            return MemorySpan{mode == 1 ? r[rn] : r[rn] - count * 4, count * 4, !load};
        }
    }
    return std::nullopt;
}

}  // namespace

uint32_t count_instructions(std::span<const uint8_t> code) {
    return instructions_before(code, static_cast<uint32_t>(code.size()));
}

uint32_t instructions_before(std::span<const uint8_t> code, uint32_t offset) {
    uint32_t count = 0;
    // Code must begin on an instruction boundary, or a second halfword could be taken for a first.
    // An offset inside a 32-bit instruction counts that instruction too: offset 2 into a leading
    // wide one gives 1. The at + 1 bound keeps halfword_at within code and ignores an odd last
    // byte.
    for (uint32_t at = 0; at + 1 < code.size() && at < offset; ++count) {
        at += is_wide(halfword_at(code, at)) ? 4 : 2;
    }
    return count;
}

bool is_branch_to_self(std::span<const uint8_t> code) {
    if (code.size() == 2) {
        // The branch offset encoded here is -4, which cancels the + 4 in the PC value that a Thumb
        // branch starts from.
        return halfword_at(code, 0) == 0xE7FE;
    }
    return code.size() == 4 && halfword_at(code, 0) == 0xF7FF && halfword_at(code, 2) == 0xBFFE;
}

// Only the first instruction in code is decoded. The registers must be those from before it ran,
// as a writeback to the base would shift the span. An IT condition is not considered, so a skipped
// load still yields a span.
std::optional<MemorySpan> access_of(std::span<const uint8_t> code, uint32_t pc,
                                    const std::array<uint32_t, 16>& regs) {
    if (code.size() < 2) {
        return std::nullopt;
    }
    const uint16_t first = halfword_at(code, 0);
    if (!is_wide(first)) {
        return narrow_access(first, pc, regs);
    }
    if (code.size() < 4) {
        return std::nullopt;
    }
    return wide_access(first, halfword_at(code, 2), pc, regs);
}

Check check_of(std::span<const uint8_t> code) {
    if (code.size() < 2) {
        return Check::None;
    }
    const uint16_t hw1 = halfword_at(code, 0);
    if (!is_wide(hw1)) {
        const uint32_t op = hw1 >> 11;
        if (op == 0x18 || op == 0x19) {  // STM/LDM on r0-r7
            return Check::MultiWord;
        }
        // PUSH and POP (0x16 and 0x17) are absent from this list and end up as Check::None.
        const bool halfword_or_word = op == 0x09 || op == 0x0C || op == 0x0D || op == 0x10 ||
                                      op == 0x11 || op == 0x12 || op == 0x13;
        // Register offset: STR, STRH, LDRSB (byte), LDR, LDRH, LDRSH.
        const bool register_offset = (hw1 >> 12) == 0x5 && bits(hw1, 11, 9) != 2 &&
                                     bits(hw1, 11, 9) != 3 && bits(hw1, 11, 9) != 6;
        return halfword_or_word || register_offset ? Check::SingleAccess : Check::None;
    }
    if (code.size() < 4) {
        return Check::None;
    }
    const uint16_t hw2 = halfword_at(code, 2);
    // Bit 12 is left out of the mask, so first halfwords 0xECxx-0xEFxx and 0xFCxx-0xFFxx both
    // match.
    if ((hw1 & 0xEC00) == 0xEC00) {
        return Check::Coprocessor;
    }
    if (exclusive_of(code)) {
        return Check::Exclusive;
    }
    const uint32_t rn = bits(hw1, 3, 0);
    if ((hw1 & 0xFE40) == 0xE840 && (hw1 & 0x0120) != 0) {  // LDRD/STRD (immediate, literal)
        return rn == 13 ? Check::None : Check::MultiWord;   // SP stays word-aligned
    }
    if ((hw1 & 0xFFC0) == 0xE880 || (hw1 & 0xFFC0) == 0xE900) {  // LDM/STM IA, DB
        return rn == 13 ? Check::None : Check::MultiWord;        // SP stays word-aligned
    }
    if ((hw1 & 0xFE00) == 0xF800 && bits(hw1, 6, 5) != 0 && bits(hw1, 6, 5) != 3) {
        return Check::SingleAccess;  // LDR/STR halfword or word
    }
    if (((hw1 & 0xFFF0) == 0xFBB0 || (hw1 & 0xFFF0) == 0xFB90) && (hw2 & 0x00F0) == 0x00F0) {
        return Check::Divide;
    }
    return Check::None;
}

std::optional<Exclusive> exclusive_of(std::span<const uint8_t> code) {
    if (code.size() < 4) {
        return std::nullopt;
    }
    const uint16_t hw1 = halfword_at(code, 0);
    const uint16_t hw2 = halfword_at(code, 2);
    if ((hw1 & 0xFE40) != 0xE840 || (hw1 & 0x0120) != 0) {
        return std::nullopt;  // not in the exclusive and table-branch space
    }
    const bool store = bits(hw1, 4, 4) == 0;
    // Decided before bits 7:4 are read, because in this form the low byte of the second halfword
    // is an address offset and could look like one of the op3 values. A load reports status 0,
    // which is also the number of r0, so test store first.
    if (bits(hw1, 7, 7) == 0) {  // LDREX/STREX: STREX's status in bits 11:8
        return Exclusive{store, store ? bits(hw2, 11, 8) : 0};
    }
    const uint32_t op3 = bits(hw2, 7, 4);
    if (op3 != 0x4 && op3 != 0x5 && op3 != 0x7) {
        return std::nullopt;  // TBB/TBH
    }
    return Exclusive{store, store ? bits(hw2, 3, 0) : 0};  // byte, halfword, doubleword
}

uint32_t coprocessor_of(std::span<const uint8_t> code) {
    return code.size() < 4 ? 0 : bits(halfword_at(code, 2), 11, 8);
}

uint32_t divisor_of(std::span<const uint8_t> code) {
    return code.size() < 4 ? 0 : bits(halfword_at(code, 2), 3, 0);
}

// Conditions come in pairs that differ in bit 0: the switch evaluates the even one and the return
// inverts it for the odd. With itstate 0x18 the condition is 1 (NE), so a set Z flag makes case 0
// true and the result false.
bool condition_passes(uint32_t itstate, uint32_t apsr) {
    if ((itstate & 0xF) == 0) {
        return true;  // not in an IT block
    }
    const bool n = apsr & (1u << 31);
    const bool z = apsr & (1u << 30);
    const bool c = apsr & (1u << 29);
    const bool v = apsr & (1u << 28);
    const uint32_t cond = (itstate >> 4) & 0xF;
    bool result = false;
    switch (cond >> 1) {
        case 0:
            result = z;
            break;
        case 1:
            result = c;
            break;
        case 2:
            result = n;
            break;
        case 3:
            result = v;
            break;
        case 4:
            result = c && !z;
            break;
        case 5:
            result = n == v;
            break;
        case 6:
            result = n == v && !z;
            break;
        default:
            return true;
    }
    return (cond & 1) && cond != 0xF ? !result : result;
}

}  // namespace efr32sim::thumb
