// Images of the kinds the fuzzer turned up, written out small: segments with no file bytes,
// segments at and just past the edges of flash and RAM and of each other, and file sizes past the
// end of the file.
// Built with the sanitizers on, like the fuzzer, so that an out-of-bounds access or undefined
// behaviour in the loader or the reset path fails here too.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "efr32sim/chip.hpp"
#include "efr32sim/image.hpp"
#include "test_cases.hpp"

namespace {

struct SegmentLayout {
    uint32_t address;
    uint32_t mem_size;
    std::vector<uint8_t> bytes;
    uint32_t claimed_file_size = UINT32_MAX;  // p_filesz if not bytes.size()
};

void put16(std::vector<uint8_t>& out, std::size_t at, uint16_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = uint8_t(value >> (8 * i));
    }
}

// A 32-bit little-endian ARM executable with one PT_LOAD program header per segment.
std::vector<uint8_t> elf_with(const std::vector<SegmentLayout>& segments) {
    constexpr std::size_t kHeader = 52;
    constexpr std::size_t kProgramHeader = 32;
    std::vector<uint8_t> file(kHeader + kProgramHeader * segments.size(), 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    put16(file, 16, 2);   // ET_EXEC
    put16(file, 18, 40);  // EM_ARM
    put32(file, 20, 1);
    put32(file, 24, 0x9);  // entry: the reset handler below, Thumb
    put32(file, 28, kHeader);
    put32(file, 36, 0x05000200);
    put16(file, 40, kHeader);
    put16(file, 42, kProgramHeader);
    put16(file, 44, uint16_t(segments.size()));
    put16(file, 46, 40);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SegmentLayout& segment = segments[i];
        const std::size_t at = kHeader + i * kProgramHeader;
        const auto file_size = segment.claimed_file_size != UINT32_MAX
                                   ? segment.claimed_file_size
                                   : uint32_t(segment.bytes.size());
        put32(file, at, 1);  // PT_LOAD
        put32(file, at + 4, uint32_t(file.size()));
        put32(file, at + 8, segment.address);
        put32(file, at + 12, segment.address);
        put32(file, at + 16, file_size);
        put32(file, at + 20, segment.mem_size);
        put32(file, at + 24, 5);
        put32(file, at + 28, 4);
        file.insert(file.end(), segment.bytes.begin(), segment.bytes.end());
    }
    return file;
}

// Initial SP, the reset vector (Thumb, at 8), then `b .` at 8: a core that holds at once.
SegmentLayout vector_table() {
    return {0, 12, {0x00, 0x20, 0x00, 0x20, 0x09, 0x00, 0x00, 0x00, 0xFE, 0xE7, 0x00, 0xBF}};
}

// A RAM address no segment of these images covers.
constexpr uint32_t kUnwrittenRam = 0x20020000;

struct FoundInput : test_cases::Named {
    SegmentLayout extra;
    bool loads;
};

class FoundInputs : public testing::TestWithParam<FoundInput> {};

TEST_P(FoundInputs, AreRefusedInOneLineOrRunFromReset) {
    const std::vector<uint8_t> file = elf_with({vector_table(), GetParam().extra});
    std::string error;
    const auto image = efr32sim::Image::parse(file, error);
    ASSERT_EQ(image.has_value(), GetParam().loads) << error;
    if (!image) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        return;
    }
    efr32sim::Chip chip(*image);
    chip.reset();
    EXPECT_EQ(chip.run(1000), efr32sim::Stop::Held);
    ASSERT_TRUE(chip.held_report().has_value());
    EXPECT_FALSE(chip.held_report()->faulted) << chip.held_report()->to_string();
    const SegmentLayout& extra = GetParam().extra;
    std::vector<uint8_t> placed(extra.mem_size);
    ASSERT_TRUE(chip.read_memory(extra.address, placed));
    // Beyond its file bytes a segment holds zeros in flash; RAM is left as unwritten RAM is, as
    // flashing a board leaves it.
    uint8_t unwritten_ram = 0;
    ASSERT_TRUE(chip.read_memory(kUnwrittenRam, std::span(&unwritten_ram, 1)));
    std::vector<uint8_t> expected(extra.mem_size,
                                  extra.address >= efr32sim::kRamBase ? unwritten_ram : 0);
    std::copy(extra.bytes.begin(), extra.bytes.end(), expected.begin());
    EXPECT_EQ(placed, expected) << "file bytes, then the filler up to the segment's memory size";
}

const std::vector<uint8_t> kFourBytes = {0xDE, 0xAD, 0xBE, 0xEF};

INSTANTIATE_TEST_SUITE_P(
    Images, FoundInputs,
    testing::Values(
        FoundInput{"ram_segment_without_file_bytes", {0x20000000, 64, {}}, true},
        FoundInput{"segment_of_no_size", {0x20000100, 0, {}}, true},
        FoundInput{"segment_ending_at_the_top_of_ram", {0x2003FFC0, 64, kFourBytes}, true},
        FoundInput{"segment_one_byte_past_ram", {0x2003FFC1, 64, kFourBytes}, false},
        FoundInput{"segment_ending_at_the_top_of_flash", {0x000FFFF0, 16, kFourBytes}, true},
        FoundInput{"segment_one_byte_past_flash", {0x000FFFF1, 16, kFourBytes}, false},
        FoundInput{"segment_wrapping_the_address_space", {0xFFFFFFF0, 0x20, {}}, false},
        FoundInput{"file_bytes_past_the_end_of_the_file", {0x20000000, 64, kFourBytes, 40}, false},
        FoundInput{"more_file_bytes_than_memory", {0x20000000, 2, kFourBytes}, false},
        FoundInput{"segment_over_the_vector_table", {0, 8, {0x00, 0x20, 0x00, 0x20, 0x40}}, false},
        FoundInput{"segment_over_the_end_of_another", {8, 8, kFourBytes}, false},
        FoundInput{"segment_right_after_another", {12, 4, kFourBytes}, true}),
    test_cases::ParamName());

}  // namespace
