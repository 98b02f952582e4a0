#include "elf_sections.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace bench {
namespace {

TEST(ReadSections, NamesTheComputeImagesSectionsAndFlags) {
    std::string error;
    const auto sections = read_sections(BENCH_COMPUTE_IMAGE, error);
    ASSERT_TRUE(sections) << error;
    auto named = [&](const std::string& name) {
        return std::find_if(sections->begin(), sections->end(),
                            [&](const Section& s) { return s.name == name; });
    };
    const auto vectors = named(".vectors");
    ASSERT_NE(vectors, sections->end());
    EXPECT_EQ(vectors->address, 0u);
    EXPECT_EQ(vectors->size, 8u);
    EXPECT_TRUE(vectors->allocated && vectors->has_bytes);
    EXPECT_FALSE(vectors->executable || vectors->writable);
    const auto text = named(".text");
    ASSERT_NE(text, sections->end());
    EXPECT_TRUE(text->allocated && text->executable && !text->writable);
    EXPECT_EQ(text->address, 8u);
}

TEST(ReadSections, RefusesWhatIsNotAnElfFile) {
    const auto path = std::filesystem::temp_directory_path() / "radix_bench_not_elf";
    std::string error;
    std::ofstream(path) << "\x7f"
                           "ELF but only the start";
    EXPECT_FALSE(read_sections(path.string(), error));
    EXPECT_NE(error.find("ELF"), std::string::npos);
    std::filesystem::remove(path);
    EXPECT_FALSE(read_sections(path.string(), error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace bench
