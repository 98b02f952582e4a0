// The generator's source of choices: splitmix64, the same sequence for a seed on every host.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace differential {

// Hands out pseudo-random choices, each made from one step of a 64-bit state. The other draws all
// go through next(), so adding, dropping or reordering a call changes every later choice for the
// same seed.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t word() { return static_cast<uint32_t>(next() >> 32); }
    // n must not be 0. The shift leaves 31 bits, so the remainder is taken of a value below 2^31.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 33) % n); }
    // Both ends are included: between(3, 5) adds 0, 1 or 2 to 3.
    int between(int low, int high) { return low + static_cast<int>(below(high - low + 1)); }
    bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }
    template <typename T>
    T pick(std::initializer_list<T> options) {
        return options.begin()[below(static_cast<uint32_t>(options.size()))];
    }

  private:
    uint64_t state_;
};

inline std::string hex(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const uint32_t digit = (value >> shift) & 0xF;
        // Leading zeros are skipped, but the last digit is written even if it is 0: 0x1f gives
        // "0x1f" and 0 gives "0x0".
        if (digit != 0 || started || shift == 0) {
            out += kDigits[digit];
            started = true;
        }
    }
    return out;
}

inline std::string r(int index) {
    return "r" + std::to_string(index);
}

}  // namespace differential
