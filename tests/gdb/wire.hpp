// Wire strings for the tests: a packet as the client frames it, and the stub's acked reply.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace efr32sim::gdb::wire {

inline std::string packet(std::string_view payload) {
    unsigned sum = 0;
    for (unsigned char c : payload) {
        sum += c;
    }
    char checksum[4];
    std::snprintf(checksum, sizeof checksum, "%02x", sum % 256);
    return "$" + std::string(payload) + "#" + checksum;
}

inline std::string acked(std::string_view payload) {
    return "+" + packet(payload);
}

}  // namespace efr32sim::gdb::wire
