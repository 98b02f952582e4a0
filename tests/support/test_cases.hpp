// Rows of a table of test cases, known by their names. gtest prints a row as its name (in a
// failure, and in the list ctest reads its test names from), and ParamName names a case after its
// parameters: a row's name, a number, or a tuple of them joined by "_" (Combine).
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <tuple>

namespace test_cases {

// The base of a row: Row{"name", ...} starts with the name, letters, digits and '_' only.
struct Named {
    const char* name;
};

// Found by argument-dependent lookup for every row derived from Named, and preferred to gtest's
// own printer, which would print the row's bytes.
template <std::derived_from<Named> Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

inline std::string name_part(const Named& row) {
    return row.name;
}

template <std::integral Number>
std::string name_part(Number number) {
    return std::to_string(number);
}

template <typename... Parts>
std::string name_part(const std::tuple<Parts...>& parts) {
    std::string name;
    std::apply([&](const auto&... part) { ((name += "_" + name_part(part)), ...); }, parts);
    return name.erase(0, 1);
}

// For INSTANTIATE_TEST_SUITE_P: "radix_checked" for an image, "radix_checked_empty_entry" for an
// image and a row, "radix_3" for an image and a number.
struct ParamName {
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const {
        return name_part(info.param);
    }
};

}  // namespace test_cases
