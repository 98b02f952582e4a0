// Seeded streams of keys as an unruly user might type them into the dialogue: runs of digits (some
// far too long), signs, stray bytes of every value, and line ends of all three kinds.
#pragma once

#include <cstdint>
#include <string>

namespace radix_robustness {

std::string random_typing(uint64_t seed, std::size_t length);

}  // namespace radix_robustness
