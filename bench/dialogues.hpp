// What the benchmark types at the converter: entries as the terminal sends them (CR ends each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Pass {
    std::string number;  // typed bytes without the CR
    std::string base;
};

std::string typed(const Pass& pass);  // "number\rbase\r"
std::string typed(const std::vector<Pass>& passes);

// The deepest digit stack: "-1" (0xFFFFFFFF) in base 2, thirty-two digits.
Pass worst_pass();

// Numbers with the most digits, each in every base 2..36.
std::vector<Pass> base_sweep();

// Random entries from a fixed seed: numbers of digits, signs, letters and control bytes; bases
// that read as 2 or more (signs allowed: "-5" reads as 4294967291), so every pass ends.
std::vector<Pass> random_entries(uint32_t count, uint32_t seed);

// A long session as a user would paste it in: decimal numbers in bases 2..36.
std::vector<Pass> long_session(uint32_t count, uint32_t seed);

// The converter's answer in a base of 2 or more, as the terminal shows it.
std::string digits_of(uint32_t number, uint32_t base);

}  // namespace bench
