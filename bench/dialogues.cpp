#include "dialogues.hpp"

#include <random>

namespace bench {

std::string typed(const Pass& pass) {
    return pass.number + "\r" + pass.base + "\r";
}

std::string typed(const std::vector<Pass>& passes) {
    std::string bytes;
    for (const Pass& p : passes) {
        bytes += typed(p);
    }
    return bytes;
}

Pass worst_pass() {
    return {"-1", "2"};
}

std::vector<Pass> base_sweep() {
    std::vector<Pass> passes;
    for (const char* number : {"-1", "2147483647", "-2147483647", "0"}) {
        for (int base = 2; base <= 36; ++base) {
            passes.push_back({number, std::to_string(base)});
        }
    }
    return passes;
}

std::vector<Pass> random_entries(uint32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(random);
    };
    auto any_byte_but_line_end = [&] {
        for (;;) {
            const auto b = static_cast<char>(below(256));
            if (b != '\r' && b != '\n') {
                return b;
            }
        }
    };
    std::vector<Pass> passes;
    for (uint32_t i = 0; i < count; ++i) {
        Pass p;
        const uint32_t length = below(16);
        for (uint32_t k = 0; k < length; ++k) {
            const uint32_t kind = below(20);
            if (kind < 12) {
                p.number += static_cast<char>('0' + below(10));
            } else if (kind < 13) {
                p.number += '-';
            } else if (kind < 16) {
                p.number += static_cast<char>(' ' + below(95));
            } else {
                p.number += any_byte_but_line_end();
            }
        }
        const uint32_t kind = below(10);
        uint64_t base = 0;
        if (kind < 7) {
            base = 2 + below(35);
        } else if (kind < 8) {
            base = 37 + below(1000);
        } else {
            base = 2 + below(0x7FFFFFFE);
        }
        p.base = (kind == 9 ? "-" : "") + std::to_string(base);
        if (below(4) == 0) {
            p.base.insert(below(static_cast<uint32_t>(p.base.size()) + 1), 1, 'x');
        }
        passes.push_back(p);
    }
    return passes;
}

std::vector<Pass> long_session(uint32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Pass> passes;
    for (uint32_t i = 0; i < count; ++i) {
        const auto number = static_cast<int32_t>(random());
        passes.push_back(
            {std::to_string(number == INT32_MIN ? 0 : number), std::to_string(2 + random() % 35)});
    }
    return passes;
}

std::string digits_of(uint32_t number, uint32_t base) {
    std::string digits;
    do {
        const uint32_t d = number % base;
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        number /= base;
    } while (number != 0);
    return digits;
}

}  // namespace bench
