// Hex digits as the tests read them: in typed text, and in the escapes of their tables.
#pragma once

#include <cstdint>
#include <optional>

namespace test_hex {

// The value of one hex digit, either case; nullopt for any other character.
constexpr std::optional<uint8_t> digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

}  // namespace test_hex
