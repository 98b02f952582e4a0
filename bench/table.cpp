#include "table.hpp"

#include <cstdio>

namespace bench {
namespace {

std::string cell(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '|') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

}  // namespace

void print_table(std::ostream& out, const std::vector<Row>& rows) {
    out << "| Figure | Measured | Goal | Met | How it was measured, what bounds it |\n";
    out << "|---|---:|---|---|---|\n";
    for (const Row& r : rows) {
        out << "| " << cell(r.figure) << " | " << cell(r.measured) << " | " << cell(r.goal) << " | "
            << cell(r.met) << " | " << cell(r.notes) << " |\n";
    }
}

std::string grouped(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            text += ' ';
        }
        text += digits[i];
    }
    return text;
}

std::string verdict(bool met) {
    return met ? "yes" : "**no**";
}

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace bench
