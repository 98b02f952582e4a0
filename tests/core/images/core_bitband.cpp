// The bit-band aliases (Armv7-M ARM B3.1.1): each word of the alias stands for one bit of SRAM
// (0x20000000-0x200FFFFF, aliased at 0x22000000) or of the peripheral region
// (0x40000000-0x400FFFFF, aliased at 0x42000000); a read gives the bit in bit 0, a write of bit 0
// sets or clears it. And the EFR32 Series 1 peripheral bit-set (0x46000000 + offset) and bit-clear
// (0x44000000 + offset) aliases, which QEMU's board does not have: a write sets or clears the bits
// of its mask.
#include "runtime.hpp"

namespace {

inline constexpr uint32_t kSram = 0x20000000;
inline constexpr uint32_t kSramAlias = 0x22000000;
inline constexpr uint32_t kPeripherals = 0x40000000;
inline constexpr uint32_t kPeripheralAlias = 0x42000000;
inline constexpr uint32_t kBitClear = 0x44000000;
inline constexpr uint32_t kBitSet = 0x46000000;

uint32_t sram_bit(uint32_t address, uint32_t bit) {
    return kSramAlias + (address - kSram) * 32 + bit * 4;
}

uint32_t peripheral_bit(uint32_t address, uint32_t bit) {
    return kPeripheralAlias + (address - kPeripherals) * 32 + bit * 4;
}

// A peripheral register that holds what is written, on each machine: the CMSDK UART's BAUDDIV
// (16 after the console's set-up) on QEMU, GPIO port A's DOUT on the EFR32 (its bits 4 and 8 are
// pins the console does not use).
#if defined(CORE_CONSOLE_CMSDK)
inline constexpr uint32_t kPlainRegister = console::UART0_BAUDDIV;
#else
inline constexpr uint32_t kPlainRegister = 0x4000A000 + 0x00C;  // GPIO_PA_DOUT
#endif

volatile uint32_t word;  // in RAM (.bss)

}  // namespace

namespace cases {

// Bit 8 read as 1 and bit 0 as 0; bit 3 and bit 17 (in the word's third byte) set, bit 8 cleared.
void sram() {
    const uint32_t address = reinterpret_cast<uint32_t>(&word);
    word = 0x00000100;
    report::value("bit8", board::reg(sram_bit(address, 8)));
    report::value("bit0", board::reg(sram_bit(address, 0)));
    board::reg(sram_bit(address, 3)) = 1;
    board::reg(sram_bit(address, 17)) = 0xFFFFFFFF;
    board::reg(sram_bit(address, 8)) = 0xFFFFFFFE;  // bit 0 of what is written: clear
    report::value("word", word);
}

// The same through the peripheral alias: 0x10, bit 8 set, bit 4 cleared.
void peripheral() {
    board::reg(kPlainRegister) = 0x10;
    report::value("bit4", board::reg(peripheral_bit(kPlainRegister, 4)));
    board::reg(peripheral_bit(kPlainRegister, 8)) = 1;
    board::reg(peripheral_bit(kPlainRegister, 4)) = 0;
    const uint32_t value = board::reg(kPlainRegister);
    board::reg(kPlainRegister) = 0x10;
    report::value("register", value);
}

// 0x10, then bits 8 and 9 set, then bits 4 and 8 cleared: 0x200.
void set_clear() {
    board::reg(kPlainRegister) = 0x10;
    board::reg(kBitSet + (kPlainRegister - kPeripherals)) = 0x300;
    const uint32_t set = board::reg(kPlainRegister);
    board::reg(kBitClear + (kPlainRegister - kPeripherals)) = 0x110;
    report::value("set", set);
    report::value("cleared", board::reg(kPlainRegister));
}

// The aliases reach the register through its clock gate: with GPIO's bus clock cleared through the
// bit-clear alias of CMU_HFBUSCLKEN0, the bit reads 0; set again through the bit-set alias, 1.
void clock_gate() {
    constexpr uint32_t kHfbusclken0 = 0x400E4000 + 0x0B0;
    constexpr uint32_t kGpioClock = 1u << 3;
    board::reg(kPlainRegister) = 0x10;
    board::reg(kBitClear + (kHfbusclken0 - kPeripherals)) = kGpioClock;
    const uint32_t gated = board::reg(peripheral_bit(kPlainRegister, 4));
    board::reg(kBitSet + (kHfbusclken0 - kPeripherals)) = kGpioClock;
    report::value("gated", gated);
    report::value("clocked", board::reg(peripheral_bit(kPlainRegister, 4)));
}

}  // namespace cases
