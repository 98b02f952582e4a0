// EFR32MG12P register blocks used by radix: base addresses, register offsets and field values.
// Data only; the code that touches a register makes its volatile pointer from these addresses.
#pragma once

#include <cstdint>

namespace efr32mg12p {

// Energy management unit.
namespace emu {
inline constexpr uint32_t base = 0x400E3000;

inline constexpr uint32_t PWRCFG = 0x038;
inline constexpr uint32_t PWRCTRL = 0x03C;
inline constexpr uint32_t DCDCCTRL = 0x040;
inline constexpr uint32_t DCDCMISCCTRL = 0x04C;
inline constexpr uint32_t DCDCCLIMCTRL = 0x054;

inline constexpr uint32_t PWRCFG_PWRCFG_DCDCTODVDD = 2;
inline constexpr uint32_t PWRCTRL_REGPWRSEL_DVDD = 1u << 10;
inline constexpr uint32_t DCDCCTRL_DCDCMODE_BYPASS = 0;
inline constexpr uint32_t DCDCMISCCTRL_BYPLIMSEL_MAX = 0xFu << 16;
inline constexpr uint32_t DCDCCLIMCTRL_BYPLIMEN = 1u << 13;
}  // namespace emu

// Clock management unit.
namespace cmu {
inline constexpr uint32_t base = 0x400E4000;

inline constexpr uint32_t OSCENCMD = 0x060;
inline constexpr uint32_t HFCLKSEL = 0x074;
inline constexpr uint32_t LFACLKSEL = 0x080;
inline constexpr uint32_t LFECLKSEL = 0x088;
inline constexpr uint32_t STATUS = 0x090;
inline constexpr uint32_t HFBUSCLKEN0 = 0x0B0;
inline constexpr uint32_t HFPERCLKEN0 = 0x0C0;

inline constexpr uint32_t OSCENCMD_AUXHFRCOEN = 1u << 4;
inline constexpr uint32_t OSCENCMD_LFRCODIS = 1u << 7;
inline constexpr uint32_t OSCENCMD_LFXOEN = 1u << 8;
inline constexpr uint32_t STATUS_LFXORDY = 1u << 9;
inline constexpr uint32_t HFCLKSEL_HF_HFRCO = 1;
inline constexpr uint32_t LFACLKSEL_LFA_LFXO = 2;
inline constexpr uint32_t LFECLKSEL_LFE_LFXO = 2;
inline constexpr uint32_t HFBUSCLKEN0_LE = 1u << 2;
inline constexpr uint32_t HFBUSCLKEN0_GPIO = 1u << 3;
inline constexpr uint32_t HFPERCLKEN0_USART0 = 1u << 4;
}  // namespace cmu

// General-purpose I/O; port A's registers come first in the block.
namespace gpio {
inline constexpr uint32_t base = 0x4000A000;

inline constexpr uint32_t PA_MODEL = 0x004;

// MODEL holds four bits of mode for each of pins 0 to 7.
inline constexpr uint32_t MODE_INPUT = 1;
inline constexpr uint32_t MODE_PUSHPULL = 4;
inline constexpr uint32_t MODEL_MODE0_PUSHPULL = MODE_PUSHPULL << 0;
inline constexpr uint32_t MODEL_MODE1_INPUT = MODE_INPUT << 4;
}  // namespace gpio

// Universal synchronous/asynchronous receiver/transmitter 0.
namespace usart0 {
inline constexpr uint32_t base = 0x40010000;

inline constexpr uint32_t CMD = 0x00C;
inline constexpr uint32_t CLKDIV = 0x014;
inline constexpr uint32_t RXDATA = 0x01C;
inline constexpr uint32_t TXDATA = 0x034;
inline constexpr uint32_t IF = 0x040;
inline constexpr uint32_t IEN = 0x04C;
inline constexpr uint32_t ROUTEPEN = 0x074;

inline constexpr uint32_t CMD_RXEN = 1u << 0;
inline constexpr uint32_t CMD_TXEN = 1u << 2;
// 19 MHz / (16 x (1 + 2376 / 256)) is 115 502 baud, within 0.3 % of 115 200.
inline constexpr uint32_t CLKDIV_115200_AT_19MHZ = 2376;
inline constexpr uint32_t IF_TXBL = 1u << 1;
inline constexpr uint32_t IF_RXDATAV = 1u << 2;
inline constexpr uint32_t IEN_RXDATAV = 1u << 2;
inline constexpr uint32_t ROUTEPEN_RXPEN = 1u << 0;
inline constexpr uint32_t ROUTEPEN_TXPEN = 1u << 1;
}  // namespace usart0

}  // namespace efr32mg12p
