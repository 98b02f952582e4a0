// Names out of an ELF string table, looked up many at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace efr32sim {

struct TableName {
    std::string_view text;        // a view into the table's bytes
    const char* fault = nullptr;  // why there is no name: "lies outside the string table", ...
};

// The NUL-terminated name at each index, in the order of indices. The table's bytes are scanned
// once, however many indices point into one long name, so that the work grows with the table and
// the number of indices, never with their product.
std::vector<TableName> names_at(std::span<const uint8_t> table, std::span<const uint32_t> indices);

}  // namespace efr32sim
