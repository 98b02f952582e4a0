// The System Control Space registers a generated program's runtime uses beyond those the core
// images name, with the names the Armv7-M Architecture Reference Manual gives them.
#pragma once

#include <stdint.h>

namespace sysreg {

inline constexpr uint32_t NVIC_ICER0 = 0xE000E180;
inline constexpr uint32_t NVIC_ICPR0 = 0xE000E280;
inline constexpr uint32_t NVIC_IABR0 = 0xE000E300;
inline constexpr uint32_t AIRCR = 0xE000ED0C;
inline constexpr uint32_t AIRCR_PRIGROUP = 7u << 8;
inline constexpr uint32_t SHPR1 = 0xE000ED18;
inline constexpr uint32_t SHPR2 = 0xE000ED1C;
inline constexpr uint32_t SHPR3 = 0xE000ED20;
inline constexpr uint32_t STIR = 0xE000EF00;
inline constexpr uint32_t ICSR_PENDSVSET = 1u << 28;
inline constexpr uint32_t ICSR_VECTACTIVE_RETTOBASE = 0x1FFu | 1u << 11;
inline constexpr uint32_t CFSR_IACCVIOL = 1u << 0;
inline constexpr uint32_t CFSR_IBUSERR = 1u << 8;
inline constexpr uint32_t CFSR_MSTKERR = 1u << 4;
inline constexpr uint32_t CFSR_STKERR = 1u << 12;
inline constexpr uint32_t CFSR_INVSTATE = 1u << 17;
inline constexpr uint32_t CFSR_INVPC = 1u << 18;
inline constexpr uint32_t CFSR_RESUME_PAST = (1u << 16) | (1u << 19) | (1u << 24) | (1u << 25) |
                                             (1u << 9) | (1u << 1);  // UNDEFINSTR NOCP UNALIGNED
                                                                     // DIVBYZERO PRECISERR DACCVIOL
inline constexpr uint32_t XPSR_T = 1u << 24;

// Implemented bits of a priority byte on both machines: the EFR32 keeps three.
inline constexpr uint32_t kPriorityBits = 0xE0E0E0E0;

}  // namespace sysreg
