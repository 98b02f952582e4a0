#include "image/string_table.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

namespace efr32sim {

std::vector<TableName> names_at(std::span<const uint8_t> table, std::span<const uint32_t> indices) {
    std::vector<uint32_t> order(indices.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return indices[a] < indices[b]; });
    std::vector<TableName> names(indices.size());
    // Where the name at the last index scanned from ends (its NUL, or table.size() for none):
    // every later index up to it ends there too, so a scan starts only past it.
    std::optional<size_t> end;
    for (const uint32_t k : order) {
        const size_t index = indices[k];
        if (index >= table.size()) {
            names[k].fault = "lies outside the string table";
            continue;
        }
        if (!end || index > *end) {
            const void* nul = std::memchr(table.data() + index, 0, table.size() - index);
            end = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - table.data())
                      : table.size();
        }
        if (*end == table.size()) {
            names[k].fault = "is not terminated within the string table";
        } else {
            names[k].text = {reinterpret_cast<const char*>(table.data() + index), *end - index};
        }
    }
    return names;
}

}  // namespace efr32sim
