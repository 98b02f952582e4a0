// The core's registers as a held image left them, through Chip::reg and through the stub's `g`
// packet over a ChipTarget: r0-r12 in their own places, then sp, lr, pc and xPSR.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "efr32sim/chip.hpp"
#include "efr32sim/gdb/chip_target.hpp"
#include "efr32sim/gdb/stub.hpp"
#include "wire.hpp"

namespace efr32sim::gdb {
namespace {

class ChipRegisters : public ::testing::Test {
  protected:
    static Image load() {
        std::string error;
        auto image = Image::load(GDB_REGISTERS_ELF, error);
        if (!image) {
            throw std::runtime_error(error);
        }
        return *image;
    }
    // What the fixture loads: r0-r12, sp, lr, pc at registers_held, xPSR with NZCVQ and Thumb.
    std::array<uint32_t, kRegCount> expected() const {
        std::array<uint32_t, kRegCount> values{};
        for (int r = 0; r <= 12; ++r) {
            values[size_t(r)] = 0x01010101u * uint32_t(r + 1);
        }
        values[kSp] = 0x20001000;
        values[kLr] = 0x0E0E0E0E;
        values[kPc] = image.address_of("registers_held").value_or(0xDEAD) & ~1u;
        values[kXpsr] = 0xF9000000;
        return values;
    }
    Image image = load();
};

TEST_F(ChipRegisters, ChipRegShowsEachRegisterTheCoreHolds) {
    Chip chip(image);
    ASSERT_EQ(chip.run(1000), Stop::Held);
    std::array<uint32_t, kRegCount> got{};
    for (int r = 0; r < kRegCount; ++r) {
        got[size_t(r)] = chip.reg(r);
    }
    EXPECT_EQ(got, expected());
}

TEST_F(ChipRegisters, GPacketSendsEachRegisterTheCoreHolds) {
    Chip chip(image);
    ASSERT_EQ(chip.run(1000), Stop::Held);
    ChipTarget target(chip);
    Stub stub(target);
    std::string values;
    for (uint32_t value : expected()) {
        char word[9];
        std::snprintf(word, sizeof word, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                      (value >> 16) & 0xFF, value >> 24);
        values += word;
    }
    EXPECT_EQ(stub.receive(wire::packet("g")), wire::acked(values));
}

}  // namespace
}  // namespace efr32sim::gdb
