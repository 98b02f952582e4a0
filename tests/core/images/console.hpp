// The console a core fixture writes its report to: the mps2-an386 board's CMSDK UART0 when built
// with CORE_CONSOLE_CMSDK (for QEMU), the EFR32's USART0 when built with CORE_CONSOLE_USART0 (for
// efr32sim). Nothing else in a fixture knows which machine it runs on.
#pragma once

#include <stdint.h>

#include "board.hpp"

#if defined(CORE_CONSOLE_CMSDK) == defined(CORE_CONSOLE_USART0)
#error "define exactly one of CORE_CONSOLE_CMSDK and CORE_CONSOLE_USART0"
#endif

namespace console {

#if defined(CORE_CONSOLE_CMSDK)
inline constexpr uint32_t UART0 = 0x40004000;
inline constexpr uint32_t UART0_DATA = UART0 + 0x00;
inline constexpr uint32_t UART0_STATE = UART0 + 0x04;  // bit 0: TX buffer full
inline constexpr uint32_t UART0_CTRL = UART0 + 0x08;   // bit 0: TX enable
inline constexpr uint32_t UART0_BAUDDIV = UART0 + 0x10;

inline void init() {
    board::reg(UART0_BAUDDIV) = 16;  // the smallest divider the UART accepts
    board::reg(UART0_CTRL) = 1;
}

inline void put(char c) {
    while ((board::reg(UART0_STATE) & 1) != 0) {
    }
    board::reg(UART0_DATA) = static_cast<uint8_t>(c);
}

// QEMU's UART hands a byte on as soon as it is written: nothing is left to wait for.
inline void flush() {}
#else
inline void init() {
    board::setup_usart0(true);
}

inline constexpr uint32_t USART0_STATUS = 0x40010000 + 0x010;
inline constexpr uint32_t STATUS_TXC = 1u << 5;

inline void put(char c) {
    board::write_byte(static_cast<uint8_t>(c));
}

// Until the last frame has left the shift register, so a core held after the report has sent all
// of it.
inline void flush() {
    while ((board::reg(USART0_STATUS) & STATUS_TXC) == 0) {
    }
}
#endif

inline void text(const char* s) {
    while (*s != '\0') {
        put(*s++);
    }
}

// Eight lower-case hex digits: every register in the report is a full word.
inline void hex(uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) {
        put("0123456789abcdef"[(value >> shift) & 0xF]);
    }
}

}  // namespace console
