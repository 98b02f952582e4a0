#include "efr32sim/coverage_marks.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace efr32sim {
namespace {

constexpr std::string_view kHeader = "efr32sim coverage marks 2";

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

template <typename Number>
bool parse_hex(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc{} && end == text.data() + text.size();
}

std::string hex64(uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// What /proc/self/cmdline says after --gtest_filter=, if anything.
std::string gtest_filter() {
    std::FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (file == nullptr) {
        return "";
    }
    std::string args;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        args.append(buffer, got);
    }
    std::fclose(file);
    constexpr std::string_view kFilter = "--gtest_filter=";
    for (size_t at = 0; at < args.size();) {
        const size_t end = std::min(args.find('\0', at), args.size());
        const std::string_view arg(args.data() + at, end - at);
        if (arg.starts_with(kFilter)) {
            return std::string(arg.substr(kFilter.size()));
        }
        at = end + 1;
    }
    return "";
}

}  // namespace

void CoverageMarks::merge(const CoverageMarks& other) {
    for (const auto& [range, times] : other.ran) {
        ran[range] += times;
    }
    for (const auto& [edge, times] : other.next) {
        next[edge] += times;
    }
    for (const auto& [address, ways] : other.it) {
        it[address].passed += ways.passed;
        it[address].failed += ways.failed;
    }
}

std::string lcov_test_name(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        c = word ? c : '_';
    }
    return name;
}

std::string coverage_test_name() {
    if (const char* named = std::getenv("EFR32SIM_COVERAGE_TEST"); named && *named) {
        return lcov_test_name(named);
    }
    if (std::string filter = gtest_filter(); !filter.empty()) {
        return lcov_test_name(filter);
    }
    return lcov_test_name(program_invocation_short_name);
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
    // Appended piece by piece: gcc 12 takes a chain of + from a string's temporary for an
    // overrun of it (-Warray-bounds), depending on what it inlines.
    std::string text(kHeader);
    text += "\nimage ";
    text += file.identity;
    text += '\n';
    if (!file.test.empty()) {
        text += "test " + lcov_test_name(file.test) + "\n";
    }
    for (const auto& [range, times] : file.marks.ran) {
        text += "ran " + hex(range.first) + " " + hex(range.second) + " " + hex64(times) + "\n";
    }
    for (const auto& [edge, times] : file.marks.next) {
        text += "next " + hex(edge.first) + " " + hex(edge.second) + " " + hex64(times) + "\n";
    }
    for (const auto& [address, ways] : file.marks.it) {
        text += "it " + hex(address) + " " + hex64(ways.passed) + " " + hex64(ways.failed) + "\n";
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
        uint64_t times = 0;
        if (f.size() == 2 && f[0] == "image") {
            file.identity = f[1];
        } else if (f.size() == 2 && f[0] == "test") {
            file.test = lcov_test_name(f[1]);
        } else if (f.size() != 4 || !parse_hex(f[1], a)) {
            return std::nullopt;
        } else if (f[0] == "it") {
            ItWays ways;
            if (!parse_hex(f[2], ways.passed) || !parse_hex(f[3], ways.failed)) {
                return std::nullopt;
            }
            file.marks.it[a].passed += ways.passed;
            file.marks.it[a].failed += ways.failed;
        } else if (!parse_hex(f[2], b) || !parse_hex(f[3], times)) {
            return std::nullopt;
        } else if (f[0] == "ran" && a < b) {
            file.marks.ran[{a, b}] += times;
        } else if (f[0] == "next") {
            file.marks.next[{a, b}] += times;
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
