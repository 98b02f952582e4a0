#include "table.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "dialogues.hpp"

namespace bench {
namespace {

TEST(Grouped, SpacesEveryThreeDigits) {
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(1000), "1 000");
    EXPECT_EQ(grouped(4750000), "4 750 000");
    EXPECT_EQ(grouped(18446744073709551615u), "18 446 744 073 709 551 615");
}

TEST(PrintTable, OneLinePerRowWithPipesEscaped) {
    std::ostringstream out;
    print_table(out, {{"Flash", "964 B", "<= 1 024 B", "yes", "a|b"}});
    EXPECT_EQ(out.str(),
              "| Figure | Measured | Goal | Met | How it was measured, what bounds it |\n"
              "|---|---:|---|---|---|\n"
              "| Flash | 964 B | <= 1 024 B | yes | a\\|b |\n");
}

TEST(DigitsOf, WritesTheConvertersAnswer) {
    EXPECT_EQ(digits_of(255, 16), "FF");
    EXPECT_EQ(digits_of(0, 2), "0");
    EXPECT_EQ(digits_of(0xFFFFFFFF, 2), std::string(32, '1'));
    EXPECT_EQ(digits_of(0xFFFFFFFF, 10), "4294967295");
    EXPECT_EQ(digits_of(35, 36), "Z");
    EXPECT_EQ(digits_of(36, 36), "10");
}

TEST(RandomEntries, EveryBaseReadsAsTwoOrMoreAndNoEntryHoldsALineEnd) {
    for (const Pass& p : random_entries(2000, 3)) {
        EXPECT_EQ(p.number.find_first_of("\r\n"), std::string::npos);
        std::string digits;
        for (char c : p.base) {
            if (c >= '0' && c <= '9') {
                digits += c;
            }
        }
        ASSERT_FALSE(digits.empty());
        const uint64_t value = std::stoull(digits);
        EXPECT_GE(value, 2u) << p.base;
        EXPECT_LE(value, 2147483647u) << p.base;
    }
}

}  // namespace
}  // namespace bench
