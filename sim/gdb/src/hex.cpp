/*
 * Converts between the hex text of packets and numbers or bytes. Input may be in either case and
 * output is lower case; bad input gives nullopt, never a partial result. Byte order is what tells
 * the functions apart: parse_hex_u32 reads the highest digit first, as addresses and lengths are
 * written, while the le32 pair puts the lowest byte first, as registers travel.
 */
#include "efr32sim/gdb/hex.hpp"

namespace efr32sim::gdb {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // No digit has this value, so callers test for a negative result.
    return -1;
}

std::optional<uint32_t> parse_hex_u32(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        int digit = hex_digit_value(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // Leading zeros are harmless: "000000010" is 16.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(value);
}

std::optional<std::vector<uint8_t>> decode_hex_bytes(std::string_view text) {
    // An odd count would leave half a byte and let text[i + 1] run past the end. Empty text gives
    // an empty vector.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit_value(text[i]);
        int low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string encode_hex_bytes(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

// 0x12345678 becomes "78563412".
std::string encode_le32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return encode_hex_bytes(bytes);
}

std::optional<uint32_t> decode_le32(std::string_view text) {
    // Exactly eight digits give the four bytes indexed below.
    if (text.size() != 8) {
        return std::nullopt;
    }
    auto bytes = decode_hex_bytes(text);
    if (!bytes) {
        return std::nullopt;
    }
    const auto& b = *bytes;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace efr32sim::gdb
