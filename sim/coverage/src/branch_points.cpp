#include "efr32sim/coverage/branch_points.hpp"

#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim::coverage {
namespace {

uint32_t sign_extend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    return (value ^ sign) - sign;
}

}  // namespace

std::vector<BranchPoint> branch_points(const CodeRegion& region) {
    std::vector<BranchPoint> points;
    const std::vector<uint8_t>& code = region.bytes;
    for (size_t offset = 0; offset + 2 <= code.size();) {
        const uint32_t address = region.address + static_cast<uint32_t>(offset);
        const uint16_t op = thumb::halfword_at(code, offset);
        const bool wide = thumb::is_wide(op);
        if (wide && offset + 4 > code.size()) {
            break;
        }
        const uint32_t end = address + (wide ? 4 : 2);
        const uint32_t pc = address + 4;  // as the branch reads it
        if (!wide && (op & 0xF000) == 0xD000 && ((op >> 8) & 0xF) < 0xE) {  // B<cond> T1
            points.push_back({address, end, false, pc + sign_extend((op & 0xFF) << 1, 9)});
        } else if (!wide && (op & 0xF500) == 0xB100) {  // CBZ, CBNZ
            const uint32_t imm = ((op >> 9) & 1) << 6 | ((op >> 3) & 0x1F) << 1;
            points.push_back({address, end, false, pc + imm});
        } else if (!wide && thumb::is_conditional_it(op)) {
            points.push_back({address, end, true, 0});
        } else if (wide) {
            const uint16_t low = thumb::halfword_at(code, offset + 2);
            const uint32_t cond = (op >> 6) & 0xF;
            if ((op & 0xF800) == 0xF000 && (low & 0xD000) == 0x8000 && cond < 0xE) {  // B<cond> T3
                const uint32_t s = (op >> 10) & 1;
                const uint32_t j1 = (low >> 13) & 1;
                const uint32_t j2 = (low >> 11) & 1;
                const uint32_t imm =
                    s << 20 | j2 << 19 | j1 << 18 | (op & 0x3Fu) << 12 | (low & 0x7FFu) << 1;
                points.push_back({address, end, false, pc + sign_extend(imm, 21)});
            }
        }
        offset += wide ? 4 : 2;
    }
    return points;
}

}  // namespace efr32sim::coverage
