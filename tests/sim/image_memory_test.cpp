// The ELF loader's memory grows with the file, however the file's names, sections and symbol
// tables share their bytes: a small hostile file must not make the loader ask for more than a few
// times its own size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "efr32sim/image.hpp"
#include "heap_bytes.hpp"
#include "test_cases.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes& file, size_t at, uint32_t value, size_t width) {
    std::memcpy(&file[at], &value, width);
}

struct Sharing {
    uint32_t name_length = 0;    // of the one long name, which every name below points at
    uint32_t symbols = 0;        // defined symbols, all named by it
    uint32_t sections = 0;       // more sections, all named by it
    uint32_t symbol_tables = 1;  // section headers that all describe the one run of symbols
};

// An image the loader accepts (an initial SP and a reset vector at 0) whose names all share one
// long string.
Bytes elf_sharing(const Sharing& shape) {
    constexpr size_t kVectors = 52 + 32;
    Bytes file(kVectors + 8, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(file.data(), ident, sizeof ident);
    put(file, 16, 2, 2);         // ET_EXEC
    put(file, 18, 40, 2);        // EM_ARM
    put(file, 28, 52, 4);        // e_phoff
    put(file, 42, 32, 2);        // e_phentsize
    put(file, 44, 1, 2);         // e_phnum
    put(file, 46, 40, 2);        // e_shentsize
    put(file, 52, 1, 4);         // PT_LOAD
    put(file, 56, kVectors, 4);  // p_offset
    put(file, 68, 8, 4);         // p_filesz
    put(file, 72, 8, 4);         // p_memsz
    put(file, kVectors, 0x20002000, 4);
    put(file, kVectors + 4, 0x41, 4);

    const size_t strings = file.size();  // "\0" then the long name, also the section name table
    file.resize(strings + 1 + shape.name_length + 1, 'n');
    file[strings] = 0;
    file.back() = 0;
    const size_t symbols = (file.size() + 3) & ~size_t{3};
    file.resize(symbols + 16 * (1 + size_t{shape.symbols}), 0);
    for (uint32_t i = 1; i <= shape.symbols; ++i) {
        const size_t at = symbols + 16 * i;
        put(file, at, 1, 4);         // st_name: the long name
        put(file, at + 4, 0x40, 4);  // st_value
        put(file, at + 8, 2, 4);     // st_size
        file[at + 12] = 0x12;        // STB_GLOBAL, STT_FUNC
        put(file, at + 14, 1, 2);    // st_shndx
    }
    // Section headers: null, the string table, the symbol tables, the named sections.
    const size_t headers = file.size();
    const uint32_t count = 2 + shape.symbol_tables + shape.sections;
    file.resize(headers + 40 * size_t{count}, 0);
    put(file, 32, static_cast<uint32_t>(headers), 4);  // e_shoff
    put(file, 48, count, 2);                           // e_shnum
    put(file, 50, 1, 2);                               // e_shstrndx
    auto section = [&](uint32_t index, uint32_t type, size_t offset, size_t size) {
        const size_t at = headers + 40 * size_t{index};
        put(file, at, 1, 4);  // sh_name: the long name
        put(file, at + 4, type, 4);
        put(file, at + 16, static_cast<uint32_t>(offset), 4);
        put(file, at + 20, static_cast<uint32_t>(size), 4);
        put(file, at + 24, 1, 4);                   // sh_link: the string table
        put(file, at + 36, type == 2 ? 16 : 0, 4);  // sh_entsize
    };
    section(1, 3, strings, symbols - strings);  // SHT_STRTAB
    for (uint32_t i = 0; i < shape.symbol_tables; ++i) {
        section(2 + i, 2, symbols, 16 * (1 + size_t{shape.symbols}));  // SHT_SYMTAB
    }
    for (uint32_t i = 0; i < shape.sections; ++i) {
        section(2 + shape.symbol_tables + i, 1, 0, 0);  // SHT_PROGBITS
    }
    return file;
}

struct HostileFile : test_cases::Named {
    Sharing shape;
    bool loads;
};

class LoaderMemory : public testing::TestWithParam<HostileFile> {};

TEST_P(LoaderMemory, StaysWithinAFewTimesTheFileSize) {
    const Bytes file = elf_sharing(GetParam().shape);
    std::string error;
    const uint64_t before = heap_bytes::requested();
    const auto image = efr32sim::Image::parse(file, error);
    const uint64_t asked = heap_bytes::requested() - before;
    EXPECT_EQ(image.has_value(), GetParam().loads) << error;
    // The loader's own copy of the file, the symbol entries and the symbols made of them: each
    // about the file's size at most.
    EXPECT_LE(asked, 4 * file.size() + 4096) << "for a file of " << file.size() << " bytes";
    if (image && !image->symbols().empty()) {
        EXPECT_EQ(image->symbols().back().name.size(), GetParam().shape.name_length);
    }
    if (image) {
        EXPECT_EQ(image->sections().back().name.size(), GetParam().shape.name_length);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoaderMemory,
    testing::Values(
        HostileFile{"symbols_sharing_one_long_name", {.name_length = 65536, .symbols = 1000}, true},
        HostileFile{
            "sections_sharing_one_long_name", {.name_length = 65536, .sections = 1000}, true},
        // An executable has one symbol table; a second is refused.
        HostileFile{"symbol_tables_sharing_their_symbols",
                    {.name_length = 8, .symbols = 1000, .symbol_tables = 200},
                    false}),
    test_cases::ParamName());

}  // namespace
