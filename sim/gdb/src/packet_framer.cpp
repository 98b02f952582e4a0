#include "efr32sim/gdb/packet_framer.hpp"

#include "efr32sim/gdb/hex.hpp"

namespace efr32sim::gdb {
namespace {

constexpr char kInterruptByte = 0x03;
constexpr char kEscape = '}';

}  // namespace

void PacketFramer::start_packet() {
    state_ = State::Payload;
    payload_.clear();
    sum_ = 0;
    overflow_ = false;
}

void PacketFramer::feed(std::string_view bytes, std::vector<Received>& out) {
    for (char c : bytes) {
        switch (state_) {
            case State::Idle:
                if (c == '$') {
                    start_packet();
                } else if (c == '+') {
                    out.push_back({Received::Ack, {}});
                } else if (c == '-') {
                    out.push_back({Received::Nak, {}});
                } else if (c == kInterruptByte) {
                    out.push_back({Received::Interrupt, {}});
                }
                break;
            case State::Payload:
                if (c == '#') {
                    state_ = State::ChecksumHigh;
                } else if (c == '$') {
                    start_packet();  // the client gave up on the packet and began again
                } else {
                    sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(c));
                    if (payload_.size() < max_payload_) {
                        payload_.push_back(c);
                    } else {
                        overflow_ = true;
                    }
                }
                break;
            case State::ChecksumHigh:
                checksum_high_ = hex_digit_value(c);
                state_ = State::ChecksumLow;
                break;
            case State::ChecksumLow: {
                int low = hex_digit_value(c);
                state_ = State::Idle;
                bool good = checksum_high_ >= 0 && low >= 0 && checksum_high_ * 16 + low == sum_;
                if (!good) {
                    out.push_back({Received::BadChecksum, {}});
                } else if (overflow_) {
                    out.push_back({Received::Oversized, {}});
                } else {
                    out.push_back({Received::Packet, std::move(payload_)});
                }
                payload_.clear();
                break;
            }
        }
    }
}

std::string frame_packet(std::string_view payload) {
    static constexpr char kDigits[] = "0123456789abcdef";
    uint8_t sum = 0;
    for (char c : payload) {
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    }
    std::string framed;
    framed.reserve(payload.size() + 4);
    framed.push_back('$');
    framed.append(payload);
    framed.push_back('#');
    framed.push_back(kDigits[sum >> 4]);
    framed.push_back(kDigits[sum & 0xF]);
    return framed;
}

std::string escape_binary(std::string_view bytes) {
    std::string escaped;
    escaped.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '$' || c == '#' || c == kEscape || c == '*') {
            escaped.push_back(kEscape);
            escaped.push_back(static_cast<char>(c ^ 0x20));
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

bool unescape_binary(std::string_view escaped, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != kEscape) {
            bytes.push_back(escaped[i]);
            continue;
        }
        if (++i == escaped.size()) {
            return false;
        }
        bytes.push_back(static_cast<char>(escaped[i] ^ 0x20));
    }
    return true;
}

}  // namespace efr32sim::gdb
