// A target with 64 bytes of RAM at 0x20000000 and nothing else, that records what the protocol
// asks of it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "efr32sim/gdb/target.hpp"

namespace efr32sim::gdb {

// Registers and RAM are public arrays that a test can preset and inspect directly. Breakpoint and
// watchpoint calls have no effect but a line in the log.
class FakeTarget : public Target {
  public:
    static constexpr uint32_t kRamBase = 0x20000000;
    static constexpr uint32_t kRamBytes = 64;

    FakeTarget() {
        for (uint32_t i = 0; i < kRamBytes; ++i) {
            // Each byte tells its offset: 0xA0 at the base, 0xDF at offset 63.
            ram[i] = static_cast<uint8_t>(0xA0 + i);
        }
        for (int i = 0; i < efr32sim::kRegCount; ++i) {
            // The low byte is the register's number, so r5 holds 0x01020305; the fixed upper bytes
            // 01 02 03 show up a wrong byte order.
            regs[size_t(i)] = 0x01020300u + uint32_t(i);
        }
    }

    // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and
    // throws too.
    uint32_t reg(int index) const override { return regs.at(size_t(index)); }
    bool set_reg(int index, uint32_t value) override {
        if (registers_frozen) {
            return false;
        }
        regs.at(size_t(index)) = value;
        return true;
    }
    bool read_memory(uint32_t address, std::span<uint8_t> out) const override {
        // The whole range is checked before the first byte is copied, so a refused read leaves out
        // untouched.
        if (!inside(address, out.size())) {
            return false;
        }
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = ram[address - kRamBase + i];
        }
        return true;
    }
    bool write_memory(uint32_t address, std::span<const uint8_t> bytes) override {
        // All or nothing as well: a write that runs past the end changes no byte of ram.
        if (!inside(address, bytes.size())) {
            return false;
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            ram[address - kRamBase + i] = bytes[i];
        }
        return true;
    }
    void add_breakpoint(uint32_t address) override { log.push_back("break+ " + hex(address)); }
    void remove_breakpoint(uint32_t address) override { log.push_back("break- " + hex(address)); }
    bool add_watchpoint(uint32_t address, uint32_t length, Chip::Watch kind) override {
        // Logged as, for example, "watch+ 20000000/4 write", address and length in hex. It accepts
        // any number of watchpoints, with no comparators to run out of.
        log.push_back("watch+ " + describe(address, length, kind));
        return true;
    }
    void remove_watchpoint(uint32_t address, uint32_t length, Chip::Watch kind) override {
        log.push_back("watch- " + describe(address, length, kind));
    }

    std::array<uint32_t, efr32sim::kRegCount> regs{};
    std::array<uint8_t, kRamBytes> ram{};
    // Set by a test to have set_reg refuse every write.
    bool registers_frozen = false;
    // One entry per call, in call order, repeated calls included.
    std::vector<std::string> log;

  private:
    static bool inside(uint32_t address, size_t length) {
        // The sums are 64-bit so that an address near 0xFFFFFFFF cannot wrap round into range.
        // Four bytes at 0x2000003C end exactly at 0x20000040 and pass; five do not.
        return address >= kRamBase && uint64_t{address} + length <= uint64_t{kRamBase} + kRamBytes;
    }
    static std::string hex(uint32_t value) {
        char text[12];
        // Eight hex digits and the terminator fit in the 12 bytes.
        std::snprintf(text, sizeof text, "%x", value);
        return text;
    }
    static std::string describe(uint32_t address, uint32_t length, Chip::Watch kind) {
        const char* name = kind == Chip::Watch::Write  ? "write"
                           : kind == Chip::Watch::Read ? "read"
                                                       : "access";
        return hex(address) + "/" + hex(length) + " " + name;
    }
};

}  // namespace efr32sim::gdb
