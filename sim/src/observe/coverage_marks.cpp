#include "efr32sim/coverage_marks.hpp"

#include <charconv>
#include <cstdio>
#include <vector>

namespace efr32sim {
namespace {

constexpr std::string_view kHeader = "efr32sim coverage marks 1";

// FNV-1a, 64 bits.
struct Fnv {
    uint64_t hash = 0xcbf29ce484222325ull;
    void add(uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    void add_word(uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            add(static_cast<uint8_t>(word >> (8 * i)));
        }
    }
};

std::string hex(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
        const size_t space = line.find(' ');
        if (space != 0) {
            out.push_back(line.substr(0, space));
        }
        if (space == std::string_view::npos) {
            break;
        }
        line.remove_prefix(space + 1);
    }
    return out;
}

bool parse_hex(std::string_view text, uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

void CoverageMarks::merge(const CoverageMarks& other) {
    ran.insert(other.ran.begin(), other.ran.end());
    next.insert(other.next.begin(), other.next.end());
    for (const auto& [address, ways] : other.it) {
        it[address] |= ways;
    }
}

std::string image_identity(const Image& image) {
    Fnv fnv;
    for (const Segment& segment : image.segments()) {
        fnv.add_word(segment.address);
        fnv.add_word(segment.mem_size);
        for (const uint8_t byte : segment.file_bytes) {
            fnv.add(byte);
        }
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fnv.hash));
    return text;
}

std::string marks_text(const MarksFile& file) {
    std::string text = std::string(kHeader) + "\nimage " + file.identity + "\n";
    for (const auto& [start, end] : file.marks.ran) {
        text += "ran " + hex(start) + " " + hex(end) + "\n";
    }
    for (const auto& [end, next] : file.marks.next) {
        text += "next " + hex(end) + " " + hex(next) + "\n";
    }
    for (const auto& [address, ways] : file.marks.it) {
        text += "it " + hex(address) + " " + hex(ways) + "\n";
    }
    return text;
}

std::optional<MarksFile> parse_marks(std::string_view text) {
    MarksFile file;
    bool header = false;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!header) {
            if (line != kHeader) {
                return std::nullopt;
            }
            header = true;
            continue;
        }
        const std::vector<std::string_view> f = fields(line);
        if (f.empty()) {
            continue;
        }
        uint32_t a = 0;
        uint32_t b = 0;
        if (f.size() == 2 && f[0] == "image") {
            file.identity = f[1];
        } else if (f.size() != 3 || !parse_hex(f[1], a) || !parse_hex(f[2], b)) {
            return std::nullopt;
        } else if (f[0] == "ran" && a < b) {
            file.marks.ran.emplace(a, b);
        } else if (f[0] == "next") {
            file.marks.next.emplace(a, b);
        } else if (f[0] == "it" && b <= (kConditionPassed | kConditionFailed)) {
            file.marks.it[a] |= static_cast<uint8_t>(b);
        } else {
            return std::nullopt;
        }
    }
    if (!header || file.identity.empty()) {
        return std::nullopt;
    }
    return file;
}

}  // namespace efr32sim
