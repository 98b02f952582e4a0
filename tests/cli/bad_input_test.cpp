// Bad input to efr32sim itself: a one-line reason on stderr and an exit status of its own, never a
// crash or a run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"
#include "test_files.hpp"

namespace cli_test {
namespace {

using test_files::read_file;

uint32_t get32(const std::string& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The echo fixture with its ELF program headers or vector table edited.
std::string echo_moved_to(uint32_t address) {
    std::string elf = read_file(fixture("echo"));
    uint32_t program_headers = get32(elf, 0x1C);
    put32(elf, program_headers + 8, address);   // p_vaddr of the first segment
    put32(elf, program_headers + 12, address);  // p_paddr
    return elf;
}

// The echo fixture with its reset vector rewritten by edit.
template <typename Edit>
std::string echo_with_reset_vector(Edit edit) {
    std::string elf = read_file(fixture("echo"));
    uint32_t program_headers = get32(elf, 0x1C);
    uint32_t vectors_offset = get32(elf, program_headers + 4);  // p_offset of the segment at 0
    put32(elf, vectors_offset + 4, edit(get32(elf, vectors_offset + 4)));
    return elf;
}

// The echo fixture with one more PT_LOAD segment of 8 bytes at 0: a second initial SP and reset
// vector over the first. The program headers move to the end of the file to make room.
std::string echo_with_vectors_over_it(uint32_t initial_sp, uint32_t reset) {
    std::string elf = read_file(fixture("echo"));
    const uint32_t headers = get32(elf, 0x1C);
    const uint16_t count = static_cast<uint16_t>(get32(elf, 0x2C));
    std::string table = elf.substr(headers, 32u * count) + std::string(32, '\0');
    elf.resize((elf.size() + 3) & ~size_t{3});
    const uint32_t moved = static_cast<uint32_t>(elf.size());
    const uint32_t data = moved + static_cast<uint32_t>(table.size());
    for (uint32_t at = 0; uint32_t value : {1u, data, 0u, 0u, 8u, 8u, 4u, 4u}) {
        put32(table, 32u * count + 4 * at++, value);  // PT_LOAD, R, 8 bytes at 0
    }
    elf += table + std::string(8, '\0');
    put32(elf, data, initial_sp);
    put32(elf, data + 4, reset);
    put32(elf, 0x1C, moved);
    elf[0x2C] = static_cast<char>(count + 1);
    return elf;
}

// Paths that are no image file, made in the test's folder.
void make_directory(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
}
void make_fifo(const std::string& path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // opened for reading, it waits for a writer
}
// A good image that would run, were it read whole: the ELF file ignores the zeros after it.
void make_sparse_file_past_the_cap(const std::string& path) {
    test_files::write_file(path, read_file(fixture("echo")));
    ASSERT_EQ(truncate(path.c_str(), (off_t{64} << 20) + 1), 0);
}

struct BadImage : test_cases::Named {
    std::optional<std::string> contents;              // nullopt: nothing written at the row's path
    void (*make)(const std::string& path) = nullptr;  // or this made there
    const char* system_path = nullptr;                // or this path instead
};

class BadImages : public testing::TestWithParam<BadImage> {};

TEST_P(BadImages, GetOneLineAndTheBadImageStatus) {
    const test_files::ScratchDir folder;
    std::string path = folder.path(std::string(GetParam().name) + ".elf");
    if (GetParam().contents) {
        test_files::write_file(path, *GetParam().contents);
    } else if (GetParam().make) {
        ASSERT_NO_FATAL_FAILURE(GetParam().make(path));
    } else if (GetParam().system_path) {
        path = GetParam().system_path;
    }
    Result run = run_efr32sim({path}, "typed");
    EXPECT_TRUE(run.ending.exited);
    EXPECT_EQ(run.ending.exit_code, 3);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("efr32sim: " + path + ": ")) << run.err;
    EXPECT_GT(run.err.size(), ("efr32sim: " + path + ": \n").size()) << "no reason given";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadImages,
    testing::Values(BadImage{"missing", std::nullopt}, BadImage{"empty", ""},
                    BadImage{"not_elf", "#!/bin/sh\necho this is a script\n"},
                    BadImage{"truncated", read_file(fixture("echo")).substr(0, 200)},
                    BadImage{"header_only", read_file(fixture("echo")).substr(0, 52)},
                    BadImage{"segment_outside_memory", echo_moved_to(0x30000000)},
                    BadImage{"no_reset_vector",
                             echo_with_reset_vector([](uint32_t) { return 0u; })},
                    // The core would take a reset vector without the Thumb bit as a fault.
                    BadImage{"reset_vector_without_thumb_bit",
                             echo_with_reset_vector([](uint32_t reset) { return reset & ~1u; })},
                    // A later segment over the vector table: the chip would load its words.
                    BadImage{"vectors_overwritten_without_thumb_bit",
                             echo_with_vectors_over_it(0x20002000, 0x00000040)},
                    BadImage{"vectors_overwritten_to_a_peripheral",
                             echo_with_vectors_over_it(0x20002000, 0x4000C001)},
                    // None of these may be read without bound, block, or throw.
                    BadImage{"directory", std::nullopt, make_directory},
                    BadImage{"fifo", std::nullopt, make_fifo},
                    BadImage{"larger_than_any_image", std::nullopt, make_sparse_file_past_the_cap},
                    BadImage{"zero_device", std::nullopt, nullptr, "/dev/zero"},
                    BadImage{"random_device", std::nullopt, nullptr, "/dev/urandom"},
                    BadImage{"process_memory", std::nullopt, nullptr, "/proc/self/mem"}),
    test_cases::ParamName());

struct BadCommandLine : test_cases::Named {
    std::vector<std::string> args;
};

class BadCommandLines : public testing::TestWithParam<BadCommandLine> {};

TEST_P(BadCommandLines, GetOneLineAndTheUsageStatus) {
    Result run = run_efr32sim(GetParam().args);
    EXPECT_EQ(run.ending.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Args, BadCommandLines,
    testing::Values(BadCommandLine{"no_image", {}},
                    BadCommandLine{"unknown_option", {"--turbo", fixture("echo")}},
                    BadCommandLine{"baud_not_a_number", {"--baud", "fast", fixture("echo")}},
                    BadCommandLine{"baud_missing", {fixture("echo"), "--baud"}},
                    BadCommandLine{"baud_zero", {"--baud", "0", fixture("echo")}},
                    BadCommandLine{"budget_zero", {"--budget=0", fixture("echo")}},
                    BadCommandLine{"flag_with_value", {"--pty=yes", fixture("echo")}},
                    BadCommandLine{"two_images", {fixture("echo"), fixture("echo")}}),
    test_cases::ParamName());

// "-" is an image path like any other (here a missing file), not an option.
TEST(DashArgument, IsAnImagePath) {
    Result run = run_efr32sim({"-"});
    EXPECT_EQ(run.ending.exit_code, 3);
    EXPECT_TRUE(run.err.starts_with("efr32sim: -: ")) << run.err;
}

TEST(Help, ShortOptionAndVersionAsOtherProgramsHaveThem) {
    const Result help = run_efr32sim({"--help"});
    const Result short_help = run_efr32sim({"-h"});
    EXPECT_EQ(short_help.ending.exit_code, 0);
    EXPECT_EQ(short_help.out, help.out);
    const Result version = run_efr32sim({"--version"});
    EXPECT_EQ(version.ending.exit_code, 0);
    EXPECT_TRUE(version.out.starts_with("efr32sim 1.")) << version.out;
    EXPECT_NE(version.out.find("on Unicorn 2."), std::string::npos) << version.out;
    EXPECT_EQ(lines_of(version.out).size(), 1u) << version.out;
}

TEST(Help, ListsEveryExitStatusAndEndsWithStatusZero) {
    Result run = run_efr32sim({"--help"});
    EXPECT_EQ(run.ending.exit_code, 0);
    for (const char* status : {"\n  0 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  7 ",
                               "\n  8 ", "\n  9 ", "\n  10 ", "\n  11 "}) {
        EXPECT_NE(run.out.find(status), std::string::npos) << status;
    }
}

}  // namespace
}  // namespace cli_test
