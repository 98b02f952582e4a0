// The remote protocol's framing: "$payload#cs" packets with a two-digit checksum, "+"/"-" acks and
// the lone interrupt byte 0x03 the client sends while the target runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace efr32sim::gdb {

struct Received {
    enum Kind {
        Packet,       // a complete packet whose checksum matched; payload as sent (escapes kept)
        BadChecksum,  // a complete packet whose checksum did not match
        Oversized,    // a complete packet with a good checksum but more payload than we take
        Interrupt,    // 0x03 outside a packet
        Ack,          // '+'
        Nak,          // '-': resend the last packet
    };
    Kind kind = Packet;
    std::string payload;
};

class PacketFramer {
  public:
    explicit PacketFramer(size_t max_payload) : max_payload_(max_payload) {}

    // Splits bytes into events, appended to out in order. A packet may span several calls;
    // bytes outside packets other than acks and 0x03 are dropped.
    void feed(std::string_view bytes, std::vector<Received>& out);

  private:
    enum class State { Idle, Payload, ChecksumHigh, ChecksumLow };
    void start_packet();

    size_t max_payload_;
    State state_ = State::Idle;
    std::string payload_;
    uint8_t sum_ = 0;
    bool overflow_ = false;
    int checksum_high_ = 0;
};

// "$payload#cs" for a payload that holds no '$', '#' or '*' (callers escape binary data).
std::string frame_packet(std::string_view payload);

// Binary data escaped for a reply: '$', '#', '}' and '*' become '}' and the byte xor 0x20.
std::string escape_binary(std::string_view bytes);
// The reverse, for binary data from the client (the X packet); a trailing lone '}' is malformed.
bool unescape_binary(std::string_view escaped, std::string& bytes);

}  // namespace efr32sim::gdb
