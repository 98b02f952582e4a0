// What the coverage report needs of an ELF image, read with elfutils: its Thumb code (the
// executable sections less the data that the ARM mapping symbols mark in them), its line table
// and its functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace efr32sim::coverage {

struct CodeRegion {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    uint32_t end() const { return address + static_cast<uint32_t>(bytes.size()); }
};

// [address, end) of the code holds instructions of this source line; end == address: the line
// has no instruction of its own, and is reached when the instruction at address is.
struct LineSpan {
    uint32_t address = 0;
    uint32_t end = 0;
    std::string file;
    uint32_t line = 0;
};

// A function with code of its own (not only inlined copies).
struct Function {
    std::string name;
    std::string file;
    uint32_t line = 0;
    uint32_t address = 0;
};

struct DebugInfo {
    std::vector<CodeRegion> code;  // in address order
    std::vector<LineSpan> lines;   // in address order, each inside the code
    std::vector<Function> functions;
};

// nullopt, with a one-line reason in error, for a file elfutils cannot read or without line table.
std::optional<DebugInfo> read_debug_info(const std::string& path, std::string& error);

}  // namespace efr32sim::coverage
