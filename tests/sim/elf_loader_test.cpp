// The ELF loader on a good fixture and on broken copies of it: each gives a one-line reason and
// never reads outside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "efr32sim/image.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes& file, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, &file[at], 4);
    return value;
}
void put32(Bytes& file, size_t at, uint32_t value) {
    std::memcpy(&file[at], &value, 4);
}
void put16(Bytes& file, size_t at, uint16_t value) {
    std::memcpy(&file[at], &value, 2);
}

// Offsets into the ELF32 headers.
size_t phdr(const Bytes& file, size_t index) {
    return get32(file, 28) + 32 * index;
}
size_t shdr(const Bytes& file, size_t index) {
    return get32(file, 32) + 40 * index;
}
uint16_t shnum(const Bytes& file) {
    return static_cast<uint16_t>(file[48] | (file[49] << 8));
}
size_t symtab(const Bytes& file) {
    for (size_t i = 0; i < shnum(file); ++i) {
        if (get32(file, shdr(file, i) + 4) == 2) {
            return shdr(file, i);
        }
    }
    return 0;
}
size_t strtab(const Bytes& file) {
    return shdr(file, get32(file, symtab(file) + 24));
}

struct Broken : test_cases::Named {
    std::function<void(Bytes&)> damage;
    const char* error;
};

class ElfLoader : public ::testing::TestWithParam<Broken> {
  protected:
    Bytes good = test::file_bytes(SIM_FAULTS_ELF);
};

TEST_F(ElfLoader, GoodFileGivesSegmentsSymbolsAndNames) {
    std::string error;
    const auto image = Image::parse(good, error);
    ASSERT_TRUE(image) << error;
    ASSERT_FALSE(image->segments().empty());
    EXPECT_EQ(image->segments()[0].address, 0u);
    const auto reset = image->address_of("Reset_Handler");
    ASSERT_TRUE(reset);
    EXPECT_EQ(*reset & 1, 0u);
    EXPECT_EQ(image->entry() & ~1u, *reset);
    const uint32_t nowhere = image->address_of("read_nowhere").value_or(0);
    EXPECT_EQ(image->describe(nowhere), "read_nowhere");
    EXPECT_EQ(image->describe(nowhere + 4), "read_nowhere+0x4");
    EXPECT_EQ(image->describe(0x0007FFF0), "0x0007fff0");
    // Mapping symbols ($t before code, $d before data such as a literal pool) name no place.
    EXPECT_FALSE(image->address_of("$t"));
    for (const Symbol& symbol : image->symbols()) {
        EXPECT_FALSE(symbol.name.starts_with("$")) << symbol.name;
    }
    // The source file's symbol (value 0) names no address: a report names none by it.
    EXPECT_FALSE(image->address_of("faults.cpp"));
}

TEST_F(ElfLoader, GoodFileNamesItsSectionsAndTheirFlags) {
    std::string error;
    const auto image = Image::parse(good, error);
    ASSERT_TRUE(image) << error;
    auto named = [&](const std::string& name) {
        return std::find_if(image->sections().begin(), image->sections().end(),
                            [&](const Section& s) { return s.name == name; });
    };
    const auto vectors = named(".vectors");
    ASSERT_NE(vectors, image->sections().end());
    EXPECT_EQ(vectors->address, 0u);
    EXPECT_EQ(vectors->size, 64u);  // the fixtures' 16-entry vector table
    EXPECT_TRUE(vectors->allocated && vectors->has_bytes);
    EXPECT_FALSE(vectors->executable || vectors->writable);
    const auto text = named(".text");
    ASSERT_NE(text, image->sections().end());
    EXPECT_TRUE(text->allocated && text->executable && !text->writable);
    EXPECT_EQ(text->address, 64u);
}

TEST_F(ElfLoader, MissingFileIsAnErrorNamingIt) {
    std::string error;
    EXPECT_FALSE(Image::load("/nonexistent/radix.elf", error));
    EXPECT_EQ(error, "/nonexistent/radix.elf: cannot open: No such file or directory");
}

TEST_P(ElfLoader, BrokenFileIsRejectedWithItsReason) {
    Bytes file = good;
    GetParam().damage(file);
    std::string error;
    EXPECT_FALSE(Image::parse(file, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ElfLoader,
    ::testing::Values(
        Broken{"Empty", [](Bytes& f) { f.clear(); }, "empty file"},
        Broken{"Text", [](Bytes& f) { f.assign(64, 'x'); }, "not an ELF file"},
        Broken{"TruncatedHeader", [](Bytes& f) { f.resize(30); }, "truncated ELF header"},
        Broken{"Class64", [](Bytes& f) { f[4] = 2; }, "not a 32-bit ELF file"},
        Broken{"BigEndian", [](Bytes& f) { f[5] = 2; }, "not a little-endian ELF file"},
        Broken{"NotArm", [](Bytes& f) { put16(f, 18, 62); }, "not an ARM ELF file"},
        Broken{"ProgramHeadersPastEnd", [](Bytes& f) { put32(f, 28, 0xFFFFFFF0); },
               "program headers lie outside the file"},
        Broken{"TooManyProgramHeaders", [](Bytes& f) { put16(f, 44, 0xFFFF); },
               "program headers lie outside the file"},
        Broken{"SegmentPastEnd", [](Bytes& f) { put32(f, phdr(f, 0) + 4, 0xFFFFFF00); },
               "lies outside the file"},
        Broken{"HugeFileSize",
               [](Bytes& f) {
                   put32(f, phdr(f, 0) + 16, 0xFFFFFFFF);
                   put32(f, phdr(f, 0) + 20, 0xFFFFFFFF);
               },
               "lies outside the file"},
        Broken{"FileSizeOverMemSize", [](Bytes& f) { put32(f, phdr(f, 0) + 20, 4); },
               "p_filesz larger than p_memsz"},
        Broken{"SegmentOutsideMemory", [](Bytes& f) { put32(f, phdr(f, 0) + 12, 0x30000000); },
               "is outside flash and RAM"},
        Broken{"SegmentRunningPastFlash", [](Bytes& f) { put32(f, phdr(f, 0) + 12, 0x000FFFF0); },
               "is outside flash and RAM"},
        // A copy of the one segment after it: the same bytes loaded twice over.
        Broken{"OverlappingSegments",
               [](Bytes& f) {
                   std::copy_n(&f[phdr(f, 0)], 32, &f[phdr(f, 1)]);
                   put16(f, 44, 2);
               },
               "segments 0 and 1 overlap at 0x00000000"},
        Broken{"NoLoadSegment", [](Bytes& f) { put32(f, phdr(f, 0), 0); }, "no loadable segment"},
        Broken{"ResetVectorZero", [](Bytes& f) { put32(f, get32(f, phdr(f, 0) + 4) + 4, 0); },
               "no reset vector"},
        Broken{"SectionHeadersPastEnd", [](Bytes& f) { put32(f, 32, 0xFFFFFF00); },
               "section headers lie outside the file"},
        // The section headers end the file: one byte short of them, and the good file exactly
        // holds them.
        Broken{"SectionHeadersOneBytePastEnd", [](Bytes& f) { f.pop_back(); },
               "section headers lie outside the file"},
        Broken{"SymbolTablePastEnd", [](Bytes& f) { put32(f, symtab(f) + 20, 0x7FFFFFFF); },
               "symbol table lies outside the file"},
        Broken{"SymbolTablePartialEntry",
               [](Bytes& f) { put32(f, symtab(f) + 20, get32(f, symtab(f) + 20) - 8); },
               "symbol table size is not a multiple of its entry size"},
        Broken{"TwoSymbolTables", [](Bytes& f) { put32(f, symtab(f) + 40 + 4, 2); },
               "are both symbol tables"},
        Broken{"StringTablePastEnd", [](Bytes& f) { put32(f, strtab(f) + 16, 0xFFFFFFF0); },
               "string table lies outside the file"},
        Broken{"StringTableLinkMissing", [](Bytes& f) { put32(f, symtab(f) + 24, 999); },
               "missing string table"},
        Broken{"NameOutsideStringTable", [](Bytes& f) { put32(f, strtab(f) + 20, 1); },
               "symbol name lies outside the string table"},
        Broken{"NameNotTerminated",
               [](Bytes& f) {
                   // Cut the string table inside its last name.
                   put32(f, strtab(f) + 20, get32(f, strtab(f) + 20) - 2);
               },
               "not terminated"},
        Broken{"TruncatedToHalf", [](Bytes& f) { f.resize(f.size() / 2); }, "outside the file"}),
    test_cases::ParamName());

TEST_F(ElfLoader, EveryTruncationIsRejectedOrParsedWithoutCrashing) {
    for (size_t length = 0; length < good.size(); length += 97) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        std::string error;
        if (!Image::parse(cut, error)) {
            EXPECT_FALSE(error.empty()) << length;
        }
    }
}

}  // namespace
}  // namespace efr32sim
