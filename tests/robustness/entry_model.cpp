#include "entry_model.hpp"

#include <algorithm>

#include "test_hex.hpp"

namespace radix_model {

namespace {
constexpr uint32_t kLargestEntry = 2147483647;
constexpr int kHexDigitsAllowed = 8;

std::string echo_of(uint8_t c) {
    return is_line_end(c) ? std::string() : std::string(1, char(c));
}
}  // namespace

void DecimalEntry::take(uint8_t c) {
    if (c == '-') {
        negative_ = true;
    } else if (c >= '0' && c <= '9') {
        const uint64_t grown = uint64_t{magnitude_} * 10 + (c - '0');
        if (grown <= kLargestEntry) {
            magnitude_ = static_cast<uint32_t>(grown);
        }
    }
}

uint32_t DecimalEntry::result() const {
    return negative_ ? 0u - magnitude_ : magnitude_;
}

uint8_t digit_character(uint32_t digit) {
    uint32_t code = digit + '0';
    if (static_cast<int32_t>(code) > '9') {
        code += 7;
    }
    return static_cast<uint8_t>(code & 0xFF);
}

std::string converted(uint32_t number, uint32_t base) {
    if (base < 2) {
        return std::string(1, char(digit_character(number)));
    }
    std::string least_first;
    do {
        least_first.push_back(char(digit_character(number % base)));
        number /= base;
    } while (number != 0);
    std::reverse(least_first.begin(), least_first.end());
    return least_first;
}

std::optional<EntryOutcome> read_hex(std::string_view typed) {
    EntryOutcome out;
    int digits = 0;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const auto c = static_cast<uint8_t>(typed[i]);
        out.echo += echo_of(c);
        const bool ends = digits < kHexDigitsAllowed ? is_line_end(c) : c == '\r';
        if (ends) {
            out.consumed = i + 1;
            out.echo += kNewLine;
            return out;
        }
        if (digits < kHexDigitsAllowed) {
            if (const auto d = test_hex::digit_value(c)) {
                out.value = out.value * 16 + *d;
                ++digits;
            }
        }
    }
    return std::nullopt;
}

std::optional<EntryOutcome> read_string(std::string_view typed, uint32_t max_len) {
    EntryOutcome out;
    if (max_len == 0) {
        out.echo = kNewLine;
        return out;
    }
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const auto c = static_cast<uint8_t>(typed[i]);
        out.consumed = i + 1;
        if (is_line_end(c)) {
            out.echo += kNewLine;
            return out;
        }
        out.echo += char(c);
        out.stored += char(c);
        if (out.stored.size() == max_len) {
            out.echo += kNewLine;
            return out;
        }
    }
    return std::nullopt;
}

std::string Dialogue::feed(uint8_t c) {
    if (!is_line_end(c)) {
        entry_.take(c);
        return echo_of(c);
    }
    std::string sent(kNewLine);
    const uint32_t value = entry_.result();
    entry_ = DecimalEntry{};
    if (!reading_base_) {
        number_ = value;
        sent += kBasePrompt;
    } else {
        last_result_ = converted(number_, value);
        sent += last_result_;
        sent += kNewLine;
        sent += kNewLine;
        sent += kNumberPrompt;
        ++passes_;
    }
    reading_base_ = !reading_base_;
    return sent;
}

std::string Dialogue::feed(std::string_view typed) {
    std::string sent;
    for (char c : typed) {
        sent += feed(static_cast<uint8_t>(c));
    }
    return sent;
}

}  // namespace radix_model
