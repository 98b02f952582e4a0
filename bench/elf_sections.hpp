// The section headers of a 32-bit ELF file: names, addresses, sizes and flags, which the
// program headers and symbol table that efr32sim::Image keeps do not say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Section {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    bool allocated = false;   // SHF_ALLOC: occupies memory on the target
    bool executable = false;  // SHF_EXECINSTR
    bool writable = false;    // SHF_WRITE
    bool has_bytes = false;   // not SHT_NOBITS: its bytes are in the file (and the flash image)
};

// Reads the section headers of an ELF file; nullopt and a reason in error if it cannot.
std::optional<std::vector<Section>> read_sections(const std::string& path, std::string& error);

}  // namespace bench
