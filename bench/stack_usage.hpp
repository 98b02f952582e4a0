// The compiler's -fstack-usage figures (.su files) and the deepest call chain they add up to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "efr32sim/image.hpp"

namespace bench {

struct FrameSize {
    uint32_t bytes = 0;
    std::string qualifier;  // "static", "dynamic" or "dynamic,bounded", as the compiler wrote it
};

// Every .su file under folder whose path does not hold skip (the checked image's objects), by
// plain routine name ("WriteChar", not its C++ signature).
std::map<std::string, FrameSize> read_stack_usage(const std::string& folder,
                                                  const std::string& skip);

// The plain name in a .su line's routine field, e.g. "unsigned int ReadInt()" -> "ReadInt".
std::string routine_name(const std::string& signature);

struct StackBound {
    uint32_t bytes = 0;
    std::vector<std::string> chain;  // the routines of the deepest chain, outermost first
    bool complete = true;  // false where a routine had no figure, a dynamic frame or recursion
    std::string gap;       // what made it incomplete
};

// The deepest stack from root over the calls found in the image's code (BL, and B.W or B to
// another routine as a tail call that reuses the caller's entry stack pointer).
StackBound deepest_chain(const efr32sim::Image& image, const std::string& root,
                         const std::map<std::string, FrameSize>& frames);

}  // namespace bench
