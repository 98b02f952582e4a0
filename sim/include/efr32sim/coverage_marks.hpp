// What a run of an image reached, as the chip records it (Config::coverage): the instructions that
// ran, where the core went on after each block, and which way each IT instruction's condition
// went. Turning marks into source lines and branches is the coverage library's job
// (efr32sim/coverage/), which reads the image's debug information.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "efr32sim/image.hpp"

namespace efr32sim {

inline constexpr uint8_t kConditionPassed = 1;
inline constexpr uint8_t kConditionFailed = 2;

struct CoverageMarks {
    // [start, end): whole instructions that ran, one after the other.
    std::set<std::pair<uint32_t, uint32_t>> ran;
    // (end, next): a block whose last instruction ends at `end` ran to its end, and the core went
    // on at `next`. A conditional branch ends its block, so this tells which way it went.
    std::set<std::pair<uint32_t, uint32_t>> next;
    // IT instruction -> kConditionPassed | kConditionFailed, as its first condition was found.
    std::map<uint32_t, uint8_t> it;

    bool empty() const { return ran.empty() && next.empty() && it.empty(); }
    void merge(const CoverageMarks& other);
    bool operator==(const CoverageMarks&) const = default;
};

// What the image puts in memory, as 16 hex digits: a marks file names the image it was made on.
std::string image_identity(const Image& image);

// A marks file: a header line, the image's identity, then one mark a line.
struct MarksFile {
    std::string identity;
    CoverageMarks marks;
};
std::string marks_text(const MarksFile& file);
std::optional<MarksFile> parse_marks(std::string_view text);

}  // namespace efr32sim
