// Hex text as the remote protocol writes numbers, register values and memory bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace efr32sim::gdb {

// The value of one hex digit (either case), or -1 for any other character.
int hex_digit_value(char c);

// A number written most significant digit first ("20000ffc"); nullopt when empty, not hex, or
// beyond 32 bits.
std::optional<uint32_t> parse_hex_u32(std::string_view text);

// Two digits a byte, in memory order; nullopt for an odd count or a non-hex digit.
std::optional<std::vector<uint8_t>> decode_hex_bytes(std::string_view text);
std::string encode_hex_bytes(std::span<const uint8_t> bytes);

// A 32-bit register value as its four bytes in memory order (the core is little-endian).
std::string encode_le32(uint32_t value);
std::optional<uint32_t> decode_le32(std::string_view text);

}  // namespace efr32sim::gdb
