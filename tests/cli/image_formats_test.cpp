// The files a flashing tool takes, run as they are: radix.bin (raw, at address 0) and radix.hex
// (Intel HEX) give the dialogue of radix.elf byte for byte, and without symbols efr32sim's
// reports name addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efr32sim_process.hpp"

namespace cli_test {
namespace {

const std::vector<std::string> kFlashedFiles = {RADIX_BIN, RADIX_HEX};

// Passes in several bases, then every byte value: all the firmware's paths of input.
std::string input() {
    return "255\r16\r-1\r2\r35\r36\r-100\r-5\r7\r0\r" + every_byte_value() + "\r12\r";
}

TEST(ImageFormats, FlashedFilesGiveTheDialogueOfTheElfByteForByte) {
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--paste", "--stats"}}) {
        std::vector<std::string> args = options;
        args.push_back(RADIX_ELF);
        const Result elf = run_efr32sim(args, input());
        ASSERT_TRUE(elf.ending.exited);
        ASSERT_NE(elf.out.find("Enter base: 16\r\nFF\r\n"), std::string::npos) << elf.out;
        for (const std::string& file : kFlashedFiles) {
            args.back() = file;
            const Result flashed = run_efr32sim(args, input());
            EXPECT_TRUE(flashed.ending.exited) << file;
            EXPECT_EQ(flashed.ending.exit_code, elf.ending.exit_code) << file;
            EXPECT_EQ(flashed.out, elf.out) << file;
            // The same diagnostics, by address where the ELF names a symbol.
            EXPECT_EQ(lines_of(flashed.err).size(), lines_of(elf.err).size()) << flashed.err;
        }
    }
}

TEST(ImageFormats, ReportsGiveAddressesWhereThereAreNoSymbols) {
    const Result elf = run_efr32sim({fixture("no_fault_handler")});
    const Result bin = run_efr32sim({FAULT_FIXTURE_BIN});
    EXPECT_EQ(bin.ending.exit_code, elf.ending.exit_code);
    EXPECT_NE(elf.err.find("Reset_Handler"), std::string::npos) << elf.err;
    EXPECT_EQ(bin.err.find("Reset_Handler"), std::string::npos) << bin.err;
    EXPECT_NE(bin.err.find("0x0000"), std::string::npos) << bin.err;
}

}  // namespace
}  // namespace cli_test
