// A reference of what a user at the terminal sees from radix: the entry rules of ReadInt, ReadHex
// and ReadString, the digits of a conversion, and the endless dialogue built from them. Written
// from the rules of the dialogue, not from the firmware, so the robustness tests can compare the
// two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace radix_model {

inline constexpr std::string_view kNumberPrompt = "Enter number: ";
inline constexpr std::string_view kBasePrompt = "Enter base: ";
inline constexpr std::string_view kNewLine = "\r\n";

inline bool is_line_end(uint8_t c) {
    return c == '\r' || c == '\n';
}

// ReadInt's value while it is typed: digits that would take it past 2147483647 are dropped, a '-'
// anywhere makes it negative, every other byte is dropped.
class DecimalEntry {
  public:
    void take(uint8_t c);
    uint32_t result() const;  // the signed result as its 32-bit pattern

  private:
    uint32_t magnitude_ = 0;
    bool negative_ = false;
};

// The character the conversion sends for one digit value (only its low 8 bits reach the line).
uint8_t digit_character(uint32_t digit);

// The result line of one pass, without its line ends. A base below 2 gives the number as one digit.
std::string converted(uint32_t number, uint32_t base);

// What one routine call consumes from the typed bytes and what it sends back.
struct EntryOutcome {
    uint32_t value = 0;  // ReadHex: the value
    std::string stored;  // ReadString: the text left in the buffer (without its NUL)
    std::size_t consumed = 0;
    std::string echo;  // every byte the terminal receives, the final CR LF included
};

// ReadHex over the typed bytes; nullopt if they end before the entry does.
std::optional<EntryOutcome> read_hex(std::string_view typed);
// ReadString(buffer, max_len) over the typed bytes; nullopt if they end before the entry does.
std::optional<EntryOutcome> read_string(std::string_view typed, uint32_t max_len);

// The conversion dialogue from reset, fed one typed byte at a time.
class Dialogue {
  public:
    // What the firmware sends after reset before it first waits for a key.
    std::string start() const { return std::string(kNumberPrompt); }
    // What the firmware sends after taking this byte, up to its next wait for a key.
    std::string feed(uint8_t c);
    std::string feed(std::string_view typed);
    // True when the next byte typed begins a new pass.
    bool at_number_prompt() const { return !reading_base_; }
    uint64_t passes() const { return passes_; }
    std::string last_result() const { return last_result_; }

  private:
    bool reading_base_ = false;
    DecimalEntry entry_;
    uint32_t number_ = 0;
    uint64_t passes_ = 0;
    std::string last_result_;
};

}  // namespace radix_model
