#include "elf_sections.hpp"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bench {
namespace {

template <typename T>
bool read_at(const std::vector<uint8_t>& file, uint64_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

std::string name_at(const std::vector<uint8_t>& file, const Elf32_Shdr& names, uint32_t index) {
    if (index >= names.sh_size || names.sh_offset > file.size()) {
        return {};
    }
    const uint64_t end = std::min<uint64_t>(file.size(), uint64_t{names.sh_offset} + names.sh_size);
    std::string name;
    for (uint64_t at = uint64_t{names.sh_offset} + index; at < end && file[at] != 0; ++at) {
        name.push_back(static_cast<char>(file[at]));
    }
    return name;
}

}  // namespace

std::optional<std::vector<Section>> read_sections(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    Elf32_Ehdr header{};
    if (!read_at(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        error = path + " is not a 32-bit little-endian ELF file";
        return std::nullopt;
    }
    if (header.e_shentsize != sizeof(Elf32_Shdr) || header.e_shstrndx >= header.e_shnum) {
        error = path + " has no usable section headers";
        return std::nullopt;
    }
    std::vector<Elf32_Shdr> headers(header.e_shnum);
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
        if (!read_at(file, uint64_t{header.e_shoff} + uint64_t{i} * sizeof(Elf32_Shdr),
                     headers[i])) {
            error = path + " is truncated in its section headers";
            return std::nullopt;
        }
    }
    std::vector<Section> sections;
    for (const Elf32_Shdr& h : headers) {
        Section s;
        s.name = name_at(file, headers[header.e_shstrndx], h.sh_name);
        s.address = h.sh_addr;
        s.size = h.sh_size;
        s.allocated = (h.sh_flags & SHF_ALLOC) != 0;
        s.executable = (h.sh_flags & SHF_EXECINSTR) != 0;
        s.writable = (h.sh_flags & SHF_WRITE) != 0;
        s.has_bytes = h.sh_type != SHT_NOBITS && h.sh_type != SHT_NULL;
        sections.push_back(std::move(s));
    }
    return sections;
}

}  // namespace bench
