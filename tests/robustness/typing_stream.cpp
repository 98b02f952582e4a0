#include "typing_stream.hpp"

#include <array>
#include <random>
#include <string_view>

namespace radix_robustness {

namespace {
// Entries at and around the edges of what ReadInt keeps.
constexpr std::array<std::string_view, 8> kEdgeEntries = {
    "2147483647",  "2147483648",           "4294967295",  "4294967296",
    "-2147483648", "00000000000000000001", "21474836480", "36"};
}  // namespace

std::string random_typing(uint64_t seed, std::size_t length) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> digit('0', '9');
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<int> run_length(1, 12);
    std::uniform_int_distribution<std::size_t> edge(0, kEdgeEntries.size() - 1);
    std::string typed;
    typed.reserve(length + 16);
    while (typed.size() < length) {
        const int pick = percent(random);
        if (pick < 40) {
            for (int n = run_length(random); n > 0; --n) {
                typed += char(digit(random));
            }
        } else if (pick < 48) {
            typed += '-';
        } else if (pick < 58) {
            typed += '\r';
        } else if (pick < 63) {
            typed += '\n';
        } else if (pick < 68) {
            typed += "\r\n";
        } else if (pick < 88) {
            typed += char(any_byte(random));
        } else {
            typed += kEdgeEntries[edge(random)];
            typed += '\r';
        }
    }
    typed.resize(length);
    return typed;
}

}  // namespace radix_robustness
