#include "call_graph.hpp"

#include <algorithm>

namespace bench {
namespace {

uint32_t sign_extend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    return (value ^ sign) - sign;
}

const efr32sim::Segment* segment_holding(const efr32sim::Image& image, uint32_t address,
                                         uint32_t size) {
    for (const efr32sim::Segment& s : image.segments()) {
        if (address >= s.address && address - s.address + uint64_t{size} <= s.file_bytes.size()) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace

bool decode_long_branch(uint32_t address, uint16_t hw1, uint16_t hw2, Branch& out) {
    if ((hw1 & 0xF800) != 0xF000) {
        return false;
    }
    const bool bl = (hw2 & 0xD000) == 0xD000;
    const bool b_w = (hw2 & 0xD000) == 0x9000;
    if (!bl && !b_w) {
        return false;
    }
    const uint32_t s = (hw1 >> 10) & 1;
    const uint32_t i1 = ~((hw2 >> 13) ^ s) & 1;
    const uint32_t i2 = ~((hw2 >> 11) ^ s) & 1;
    const uint32_t offset =
        (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FFu) << 12) | ((hw2 & 0x7FFu) << 1);
    out.target = address + 4 + sign_extend(offset, 25);
    out.link = bl;
    return true;
}

std::map<std::string, std::vector<Call>> find_calls(const efr32sim::Image& image) {
    std::map<uint32_t, std::string> starts;
    for (const efr32sim::Symbol& s : image.symbols()) {
        if (s.is_function && s.size != 0) {
            starts.try_emplace(s.address, s.name);
        }
    }
    std::map<std::string, std::vector<Call>> calls;
    for (const auto& [start, name] : starts) {
        uint32_t size = 0;
        for (const efr32sim::Symbol& s : image.symbols()) {
            if (s.is_function && s.address == start) {
                size = std::max(size, s.size);
            }
        }
        const efr32sim::Segment* segment = segment_holding(image, start, size);
        if (segment == nullptr) {
            continue;
        }
        auto halfword = [&](uint32_t at) {
            const size_t i = at - segment->address;
            return static_cast<uint16_t>(segment->file_bytes[i] |
                                         (segment->file_bytes[i + 1] << 8));
        };
        auto add = [&](uint32_t target, bool tail) {
            auto callee = starts.find(target);
            if (callee == starts.end() || callee->first == start) {
                return;
            }
            std::vector<Call>& list = calls[name];
            const bool known = std::any_of(list.begin(), list.end(), [&](const Call& c) {
                return c.callee == callee->second && c.tail == tail;
            });
            if (!known) {
                list.push_back({callee->second, tail});
            }
        };
        for (uint32_t at = start; at + 2 <= start + size;) {
            const uint16_t hw1 = halfword(at);
            const bool wide = (hw1 & 0xE000) == 0xE000 && (hw1 & 0x1800) != 0;
            if (wide && at + 4 <= start + size) {
                Branch branch;
                if (decode_long_branch(at, hw1, halfword(at + 2), branch)) {
                    add(branch.target, !branch.link);
                }
                at += 4;
                continue;
            }
            if ((hw1 & 0xF800) == 0xE000) {  // B (T2), 16-bit unconditional
                add(at + 4 + sign_extend((hw1 & 0x7FFu) << 1, 12), true);
            }
            at += 2;
        }
    }
    return calls;
}

}  // namespace bench
