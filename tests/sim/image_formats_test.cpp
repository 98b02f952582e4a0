// Raw binaries and Intel HEX: what they place in memory, and a one-line reason for each fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efr32sim/chip.hpp"
#include "efr32sim/image.hpp"

namespace efr32sim {
namespace {

// The span only views the string's bytes and copies nothing, so the string must outlive each use
// of it. The callers here pass strings that stay alive through the parse.
std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A vector table of two words (SP 0x20001000, reset 0x00000009) and a record in RAM.
const std::string kGoodHex =
    ":020000040000FA\n"
    ":080000000010002009000000BF\r\n"
    ":020000042000DA\n"
    ":0400100001020304E2\n"
    ":00000001FF\n";

// A type 04 record sets the upper 16 address bits for the data records after it: 0x2000 with the
// record offset 0x0010 gives 0x20000010. The gap between the two runs makes them two segments. One
// line ends in CR LF, so both line endings have to parse.
TEST(IntelHex, PlacesEachRunOfRecordsAtItsAddress) {
    std::string error;
    const std::optional<Image> image = Image::parse_intel_hex(bytes_of(kGoodHex), error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->segments().size(), 2u);
    EXPECT_EQ(image->segments()[0].address, 0u);
    EXPECT_EQ(image->segments()[0].file_bytes,
              (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x20, 0x09, 0x00, 0x00, 0x00}));
    EXPECT_EQ(image->segments()[1].address, 0x20000010u);
    EXPECT_EQ(image->segments()[1].mem_size, 4u);
    // Intel HEX carries no symbol names, so describe() has only the plain address to give.
    EXPECT_TRUE(image->symbols().empty());
    EXPECT_EQ(image->describe(0x10), "0x00000010");
}

// Code loaded into RAM and started there: the vector table at 0 gives SP 0x20001000 and reset
// 0x20000001, where `movs r0, #42` and `b .` wait.
TEST(IntelHex, ImageWhoseResetVectorIsInRamRuns) {
    const std::string hex =
        ":080000000010002001000020A7\n"
        ":020000042000DA\n"
        ":040000002A20FEE7CD\n"
        ":00000001FF\n";
    std::string error;
    const std::optional<Image> image = Image::parse_intel_hex(bytes_of(hex), error);
    ASSERT_TRUE(image) << error;
    Chip chip(*image);
    // Bit 0 of the reset word is the Thumb bit and is not part of the address, so 0x20000001
    // starts at 0x20000000. The registers are already set up before run() is called.
    EXPECT_EQ(chip.reg(kPc), 0x20000000u);
    EXPECT_EQ(chip.run(1'000), Stop::Held);
    EXPECT_EQ(chip.reg(kR0), 42u);
    // The movs takes two bytes, so the branch to itself sits at 0x20000002.
    EXPECT_EQ(chip.reg(kPc), 0x20000002u);
    EXPECT_EQ(chip.reg(kSp), 0x20001000u);
}

TEST(IntelHex, BrokenFileIsRejectedWithItsReason) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // The checksum brings the sum of the record's bytes to 0 modulo 256: the others add up to
    // 0x41, hence 0xBF. The first case below changes only this byte.
    const std::string vectors = ":080000000010002009000000BF\n";
    // Except where the checksum is the point, a changed record needs a matching one, or that error
    // would hide the intended one. Overlap is tested both by a repeated record and by one that
    // starts at 4, inside the first record's bytes 0 to 7.
    const std::vector<Case> cases = {
        {":080000000010002009000000C0\n:00000001FF\n", "line 1: a wrong checksum"},
        {"x" + vectors, "line 1: not an Intel HEX record"},
        {vectors, "no end-of-file record"},
        {vectors + vectors + ":00000001FF\n", "line 2: data at 0x00000000 given twice"},
        {vectors + ":0400040001020304EE\n:00000001FF\n", "data at 0x00000004 given twice"},
        {vectors + ":020000044000BA\n:0100000000FF\n:00000001FF\n",
         "data at 0x40000000 (1 bytes) is outside flash and RAM"},
        {":0400000000100020CC\n:00000001FF\n", "no reset vector"},
        {":00000001FF\n", "no data records"},
        {vectors + ":0100000600F9\n:00000001FF\n", "line 2: unknown record type 6"},
        {":090000000010002009000000BF\n", "line 1: a byte count that does not match"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Image::parse_intel_hex(bytes_of(c.text), error)) << c.text;
        // Only the start of the message is compared, so a reason may go on with further detail.
        EXPECT_EQ(error.substr(0, c.reason.size()), c.reason) << c.text;
    }
}

TEST(RawImage, IsFlashFromAddressZero) {
    // After the two vector words comes the halfword 0x4770 (bx lr) at offset 8, where the reset
    // word 0x00000009 points.
    const std::vector<uint8_t> file = {0x00, 0x10, 0x00, 0x20, 0x09, 0x00, 0x00, 0x00, 0x70, 0x47};
    std::string error;
    const std::optional<Image> image = Image::parse_raw(file, error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->segments().size(), 1u);
    EXPECT_EQ(image->segments()[0].address, 0u);
    EXPECT_EQ(image->segments()[0].file_bytes, file);

    EXPECT_FALSE(Image::parse_raw({}, error));
    EXPECT_EQ(error, "empty file");
    // Eight bytes are long enough for both vectors, but the reset word is zero.
    EXPECT_FALSE(Image::parse_raw(std::vector<uint8_t>(8, 0), error));
    EXPECT_EQ(error, "no reset vector");
    // One byte over the limit, filled with ones so that the reset word is not zero and only the
    // size is at fault.
    EXPECT_FALSE(Image::parse_raw(std::vector<uint8_t>((1u << 20) + 1, 1), error));
    EXPECT_EQ(error, "raw image of 1048577 bytes is larger than the 1024 KiB of flash");
}

}  // namespace
}  // namespace efr32sim
