// The names --trace gives registers, beside their block and offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efr32sim/chip.hpp"

namespace efr32sim {
namespace {

TEST(RegisterNames, AsTheReferenceNamesThem) {
    // Addresses inside a register's word resolve to that register, as 0x40010013 does to the one
    // at 0x40010010. Numbered NVIC registers count in words from their bank's start: 0xE000E284 is
    // 4 past 0xE000E280, so index 1.
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0x40010010, "USART0.STATUS"},
        {0x40010013, "USART0.STATUS"},  // a byte of it
        {0x40010034, "USART0.TXDATA"},
        {0x400E4090, "CMU.STATUS"},
        {0x400E3038, "EMU.PWRCFG"},
        {0x4000A004, "GPIO.PA_MODEL"},
        {0x4000A034, "GPIO.PB_MODEL"},
        {0xE000ED04, "SCB.ICSR"},
        {0xE000E010, "SysTick.CSR"},
        {0xE000E100, "NVIC.ISER0"},
        {0xE000E284, "NVIC.ICPR1"},
        {0xE000E404, "NVIC.IPR1"},
        {0x40010058, ""},
        {0x20000000, ""},
        {0x00000000, ""},
    };
    // The lookup needs only an address, so no image or chip is set up.
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(register_name(address), name) << std::hex << address;
    }
}

}  // namespace
}  // namespace efr32sim
