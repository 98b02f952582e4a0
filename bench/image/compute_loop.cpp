// A firmware-like compute workload for timing the emulator: numbers turned into digits in many
// bases on a digit stack in RAM, the way the converter does it, with no peripheral access.
#include <cstdint>

extern "C" {
[[noreturn]] void Reset_Handler();
uint32_t ConvertMany(uint32_t rounds);
}

using Handler = void (*)();

[[gnu::section(".vectors"), gnu::used]] const Handler vector_table[2] = {
    reinterpret_cast<Handler>(0x20002000),
    Reset_Handler,
};

extern "C" uint32_t ConvertMany(uint32_t rounds) {
    uint32_t checksum = 0;
    uint32_t number = 0x12345678;
    for (uint32_t round = 0; round < rounds; ++round) {
        const uint32_t base = 2 + round % 35;
        uint32_t digits[32];
        uint32_t count = 0;
        uint32_t rest = number;
        do {
            const uint32_t quotient = rest / base;
            digits[count++] = rest - quotient * base;
            rest = quotient;
        } while (rest != 0);
        while (count != 0) {
            uint32_t c = digits[--count] + 48;
            if (static_cast<int32_t>(c) > 57) {
                c += 7;
            }
            checksum = checksum * 31 + c;
        }
        number = number * 1664525u + 1013904223u;
    }
    return checksum;
}

// The benchmark calls ConvertMany by its symbol; from reset the core only holds.
extern "C" void Reset_Handler() {
    for (;;) {
    }
}
