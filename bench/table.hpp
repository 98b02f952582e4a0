// The benchmark's one table, as markdown.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string figure;
    std::string measured;
    std::string goal;  // empty: no goal
    std::string met;   // "yes", "no", or empty without a goal
    std::string notes;
};

void print_table(std::ostream& out, const std::vector<Row>& rows);

// 4750000 -> "4 750 000"
std::string grouped(uint64_t value);
// A goal's verdict column: "yes" or "**no**".
std::string verdict(bool met);
// 1.23456 -> "1.23" (digits after the point)
std::string fixed(double value, int digits);

}  // namespace bench
