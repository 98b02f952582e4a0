// Wait loops that read only memory: a block of loads, compares and tests that branches back to its
// own start (or branches out, followed by a B back), where no load's destination is another
// load's base. Run twice in a row it runs for
// ever, as a branch to itself does, unless an interrupt changes the memory it reads: the core
// waits for that interrupt (and for a typed key, when a received frame would raise one).
#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {
namespace {

// The registers a load in the loop writes and reads as its base, or nullopt for an instruction a
// wait loop may not hold.
struct LoopUse {
    uint16_t written = 0;
    uint16_t bases = 0;
};

std::optional<LoopUse> narrow_use(uint16_t op) {
    const uint16_t rt = op & 7;
    const uint16_t rn = (op >> 3) & 7;
    if ((op & 0xF800) == 0x6800 || (op & 0xF800) == 0x7800 || (op & 0xF800) == 0x8800) {
        return LoopUse{static_cast<uint16_t>(1u << rt), static_cast<uint16_t>(1u << rn)};
    }
    if ((op & 0xF800) == 0x9800) {  // LDR Rt, [SP, #imm]
        return LoopUse{static_cast<uint16_t>(1u << ((op >> 8) & 7)), 1u << 13};
    }
    if ((op & 0xF800) == 0x2800 || (op & 0xFFC0) == 0x4280 || (op & 0xFFC0) == 0x4200) {
        return LoopUse{};  // CMP immediate, CMP register, TST: flags only
    }
    return std::nullopt;
}

std::optional<LoopUse> wide_use(uint16_t first, uint16_t second) {
    // LDR.W, LDRB.W, LDRH.W Rt, [Rn, #imm12]
    if ((first & 0xFFF0) == 0xF8D0 || (first & 0xFFF0) == 0xF890 || (first & 0xFFF0) == 0xF8B0) {
        const uint16_t rt = second >> 12;
        const uint16_t rn = first & 0xF;
        if (rt == 13 || rt == 15 || rn == 15) {
            return std::nullopt;
        }
        return LoopUse{static_cast<uint16_t>(1u << rt), static_cast<uint16_t>(1u << rn)};
    }
    return std::nullopt;
}

// A branch (B<c> or B) from offset back to the block's start.
bool branches_to_start(uint16_t op, uint32_t offset) {
    int32_t displacement = 0;
    if ((op & 0xF000) == 0xD000 && ((op >> 8) & 0xF) < 0xE) {
        displacement = static_cast<int8_t>(op & 0xFF) * 2;
    } else if ((op & 0xF800) == 0xE000) {
        displacement = (static_cast<int32_t>(static_cast<uint32_t>(op & 0x7FF) << 21) >> 21) * 2;
    } else {
        return false;
    }
    return static_cast<int64_t>(offset) + 4 + displacement == 0;
}

}  // namespace

WaitLoop memory_wait_loop(std::span<const uint8_t> code, std::span<const uint8_t> after) {
    uint16_t written = 0;
    uint16_t bases = 0;
    bool loads = false;
    for (uint32_t offset = 0; offset + 2 <= code.size();) {
        const uint16_t first = thumb::halfword_at(code, offset);
        const bool wide = thumb::is_wide(first);
        const uint32_t next = offset + (wide ? 4 : 2);
        if (next == code.size()) {
            if (wide || !loads || (written & bases) != 0) {
                return WaitLoop::None;
            }
            if (branches_to_start(first, offset)) {
                return WaitLoop::ToItself;
            }
            // A conditional branch out, then a B back to the start: the loop is two blocks.
            const bool conditional = (first & 0xF000) == 0xD000 && ((first >> 8) & 0xF) < 0xE;
            return conditional && after.size() >= 2 &&
                           (thumb::halfword_at(after, 0) & 0xF800) == 0xE000 &&
                           branches_to_start(thumb::halfword_at(after, 0), next)
                       ? WaitLoop::ThroughNext
                       : WaitLoop::None;
        }
        std::optional<LoopUse> use;
        if (!wide) {
            use = narrow_use(first);
        } else if (next <= code.size()) {
            use = wide_use(first, thumb::halfword_at(code, offset + 2));
        }
        if (!use) {
            return WaitLoop::None;
        }
        loads = loads || use->written != 0;
        written |= use->written;
        bases |= use->bases;
        offset = next;
    }
    return WaitLoop::None;
}

// The loop runs again: it has just run once, all of it, with nothing else in between.
bool Chip::Impl::wait_loop_again(const CodeBlock& info, uint32_t previous,
                                 uint32_t before_previous) const {
    switch (info.memory_wait) {
        case WaitLoop::ToItself:
            return previous == info.address;
        case WaitLoop::ThroughNext:
            return previous == info.address + info.size && before_previous == info.address;
        case WaitLoop::None:
            break;
    }
    return false;
}

// The loop the core starts again reads RAM or flash only (no register block, whose reads are
// polls for the busy-wait detector).
bool Chip::Impl::reads_only_memory(const CodeBlock& info) const {
    const auto code = code_bytes(info.address, info.size);
    const auto regs = core_registers();
    for (uint32_t offset = 0; offset + 2 <= code.size();) {
        if (const auto span = thumb::access_of(code.subspan(offset), info.address + offset, regs);
            span && host(span->address, span->length) == nullptr) {
            return false;
        }
        offset += thumb::is_wide(thumb::halfword_at(code, offset)) ? 4 : 2;
    }
    return true;
}

}  // namespace efr32sim
