#include "data_processing.hpp"

#include <vector>

namespace differential {

namespace {

std::string imm(uint32_t value) {
    return "#" + hex(value);
}

std::string dec(int value) {
    return "#" + std::to_string(value);
}

// An optional shift of a register operand: LSL 1-31, LSR/ASR 1-32, ROR 1-31, RRX.
std::string shift(Random& random) {
    switch (random.below(6)) {
        case 0:
            return ", lsl " + dec(random.between(1, 31));
        case 1:
            return ", lsr " + dec(random.between(1, 32));
        case 2:
            return ", asr " + dec(random.between(1, 32));
        case 3:
            return ", ror " + dec(random.between(1, 31));
        case 4:
            return ", rrx";
        default:
            return "";
    }
}

std::string rotation(Random& random) {
    return random.pick<const char*>({"", "", ", ror #8", ", ror #16", ", ror #24"});
}

std::string flags(Random& random, const char* op) {
    return std::string(op) + (random.chance(50) ? "s" : "");
}

}  // namespace

uint32_t modified_immediate(Random& random) {
    const uint32_t byte = random.below(256);
    switch (random.below(5)) {
        case 0:
            return byte;
        case 1:
            return byte | byte << 16;
        case 2:
            return byte << 8 | byte << 24;
        case 3:
            return byte * 0x01010101u;
        default: {
            const uint32_t value = 0x80 | (byte & 0x7F);
            const int rotate = random.between(8, 31);
            return value >> rotate | value << (32 - rotate);
        }
    }
}

int data_register(Random& random, uint32_t keep) {
    for (;;) {
        const int reg = static_cast<int>(random.below(13));
        if ((keep & (1u << reg)) == 0) {
            return reg;
        }
    }
}

Instruction data_processing(Random& random, bool in_it, uint32_t keep) {
    const std::string d = r(data_register(random, keep));
    const std::string n = r(data_register(random));
    const std::string m = r(data_register(random));
    const std::string a = r(data_register(random));
    switch (random.below(in_it ? 14 : 17)) {
        case 0:
        case 1: {
            const char* op = random.pick<const char*>(
                {"add", "adc", "sub", "sbc", "rsb", "and", "orr", "eor", "bic", "orn"});
            return {Kind::Alu, flags(random, op), d + ", " + n + ", " + m + shift(random)};
        }
        case 2: {
            const char* op = random.pick<const char*>(
                {"add", "adc", "sub", "sbc", "rsb", "and", "orr", "eor", "bic", "orn"});
            return {Kind::Alu, flags(random, op),
                    d + ", " + n + ", " + imm(modified_immediate(random))};
        }
        case 3:
            switch (random.below(5)) {
                case 0:
                    return {Kind::Alu, flags(random, random.pick<const char*>({"mov", "mvn"})),
                            d + ", " + m + shift(random)};
                case 1:
                    return {Kind::Alu, flags(random, random.pick<const char*>({"mov", "mvn"})),
                            d + ", " + imm(modified_immediate(random))};
                case 2:
                    return {Kind::Alu, random.pick<const char*>({"addw", "subw"}),
                            d + ", " + n + ", " + dec(random.between(0, 4095))};
                default:
                    return {Kind::Alu, random.pick<const char*>({"movw", "movt"}),
                            d + ", " + imm(random.below(0x10000))};
            }
        case 4: {
            const char* op = random.pick<const char*>({"lsl", "lsr", "asr", "ror"});
            const int high = (op[0] == 'l' && op[2] == 'l') || op[0] == 'r' ? 31 : 32;
            if (random.chance(40)) {
                return {Kind::Shift, flags(random, op), d + ", " + n + ", " + m};
            }
            if (random.chance(15)) {
                return {Kind::Shift, flags(random, "rrx"), d + ", " + m};
            }
            return {Kind::Shift, flags(random, op),
                    d + ", " + m + ", " + dec(random.between(1, high))};
        }
        case 5: {
            const char* op = random.pick<const char*>({"cmp", "cmn", "tst", "teq"});
            if (random.chance(50)) {
                return {Kind::Compare, op, n + ", " + m + shift(random)};
            }
            return {Kind::Compare, op, n + ", " + imm(modified_immediate(random))};
        }
        case 6:
            switch (random.below(4)) {
                case 0:
                    return {Kind::Multiply, "mul", d + ", " + n + ", " + m};
                case 1:
                    return {Kind::Multiply, random.pick<const char*>({"mla", "mls"}),
                            d + ", " + n + ", " + m + ", " + a};
                case 2: {
                    const int lo = data_register(random, keep);
                    const int hi = data_register(random, keep | 1u << lo);
                    return {Kind::Multiply,
                            random.pick<const char*>({"umull", "smull", "umlal", "smlal", "umaal",
                                                      "smlald", "smlsld", "smlalbb", "smlaltb"}),
                            r(lo) + ", " + r(hi) + ", " + n + ", " + m};
                }
                default:
                    if (random.chance(50)) {
                        return {Kind::Multiply,
                                random.pick<const char*>({"smulbb", "smulbt", "smultb", "smultt",
                                                          "smulwb", "smulwt", "smmul", "smmulr",
                                                          "smuad", "smuadx", "smusd", "usad8"}),
                                d + ", " + n + ", " + m};
                    }
                    return {Kind::Multiply,
                            random.pick<const char*>({"smlabb", "smlatt", "smlawb", "smmla",
                                                      "smmls", "smlad", "smlsdx", "usada8"}),
                            d + ", " + n + ", " + m + ", " + a};
            }
        case 7:
            return {Kind::Divide, random.pick<const char*>({"udiv", "sdiv"}),
                    d + ", " + n + ", " + m};
        case 8:
            switch (random.below(4)) {
                case 0:
                    return {Kind::Saturate, "ssat",
                            d + ", " + dec(random.between(1, 32)) + ", " + n +
                                random.pick<const char*>({"", ", lsl #3", ", asr #7"})};
                case 1:
                    return {Kind::Saturate, "usat",
                            d + ", " + dec(random.between(0, 31)) + ", " + n +
                                random.pick<const char*>({"", ", lsl #5", ", asr #31"})};
                case 2:
                    return {Kind::Saturate, random.pick<const char*>({"ssat16", "usat16"}),
                            d + ", " + dec(random.between(1, 15)) + ", " + n};
                default:
                    return {Kind::Saturate,
                            random.pick<const char*>({"qadd", "qsub", "qdadd", "qdsub"}),
                            d + ", " + m + ", " + n};
            }
        case 9:
            return {Kind::Simd,
                    random.pick<const char*>(
                        {"sadd16",  "sasx",   "ssax",   "ssub16",  "sadd8",  "ssub8",   "qadd16",
                         "qasx",    "qsax",   "qsub16", "qadd8",   "qsub8",  "shadd16", "shsax",
                         "shsub8",  "uadd16", "uasx",   "usax",    "usub16", "uadd8",   "usub8",
                         "uqadd16", "uqsax",  "uqsub8", "uhadd16", "uhasx",  "uhsub8",  "sel"}),
                    d + ", " + n + ", " + m};
        case 10: {
            const int lsb = random.between(0, 31);
            const int width = random.between(1, 32 - lsb);
            switch (random.below(3)) {
                case 0:
                    return {Kind::Bitfield, random.pick<const char*>({"ubfx", "sbfx"}),
                            d + ", " + n + ", " + dec(lsb) + ", " + dec(width)};
                case 1:
                    return {Kind::Bitfield, "bfi",
                            d + ", " + n + ", " + dec(lsb) + ", " + dec(width)};
                default:
                    return {Kind::Bitfield, "bfc", d + ", " + dec(lsb) + ", " + dec(width)};
            }
        }
        case 11:
            if (random.chance(50)) {
                return {
                    Kind::Extend,
                    random.pick<const char*>({"uxtb", "uxth", "sxtb", "sxth", "uxtb16", "sxtb16"}),
                    d + ", " + m + rotation(random)};
            }
            return {Kind::Extend,
                    random.pick<const char*>(
                        {"uxtab", "uxtah", "sxtab", "sxtah", "uxtab16", "sxtab16"}),
                    d + ", " + n + ", " + m + rotation(random)};
        case 12:
        case 13:
            return {Kind::Alu, random.pick<const char*>({"clz", "rbit", "rev", "rev16", "revsh"}),
                    d + ", " + m};
        case 14:
            if (random.chance(50)) {
                return {Kind::Apsr, "mrs", d + ", apsr"};
            }
            return {Kind::Apsr, "msr",
                    std::string(random.pick<const char*>({"apsr_nzcvq", "apsr_g", "apsr_nzcvqg"})) +
                        ", " + n};
        case 15: {
            // MULS has a 16-bit encoding only: low registers, the destination also a source.
            const int low = data_register(random, keep | 0x1F00);
            return {Kind::Multiply, "muls",
                    r(low) + ", " + r(static_cast<int>(random.below(8))) + ", " + r(low)};
        }
        default:
            return {Kind::Divide, random.pick<const char*>({"udiv", "sdiv"}),
                    d + ", " + n + ", " + m};
    }
}

}  // namespace differential
