// The Cortex-M4 System Control Space registers and bits the core fixtures use, with the names the
// Armv7-M Architecture Reference Manual gives them. Both machines have the same SCS.
#pragma once

#include <stdint.h>

namespace scs {

inline constexpr uint32_t SYST_CSR = 0xE000E010;
inline constexpr uint32_t SYST_RVR = 0xE000E014;
inline constexpr uint32_t SYST_CVR = 0xE000E018;
inline constexpr uint32_t SYST_CSR_ENABLE = 1u << 0;
inline constexpr uint32_t SYST_CSR_TICKINT = 1u << 1;
inline constexpr uint32_t SYST_CSR_CLKSOURCE = 1u << 2;  // the processor clock

inline constexpr uint32_t NVIC_ISER0 = 0xE000E100;
inline constexpr uint32_t NVIC_ISPR0 = 0xE000E200;
inline constexpr uint32_t NVIC_IPR0 = 0xE000E400;  // one byte a line

inline constexpr uint32_t CPUID = 0xE000ED00;
inline constexpr uint32_t ICSR = 0xE000ED04;
inline constexpr uint32_t ICSR_PENDSTCLR = 1u << 25;
inline constexpr uint32_t ICSR_PENDSTSET = 1u << 26;
inline constexpr uint32_t VTOR = 0xE000ED08;
inline constexpr uint32_t CCR = 0xE000ED14;
inline constexpr uint32_t CCR_USERSETMPEND = 1u << 1;
inline constexpr uint32_t CCR_UNALIGN_TRP = 1u << 3;
inline constexpr uint32_t CCR_DIV_0_TRP = 1u << 4;
inline constexpr uint32_t SCR = 0xE000ED10;
inline constexpr uint32_t SCR_SLEEPONEXIT = 1u << 1;
inline constexpr uint32_t SCR_SLEEPDEEP = 1u << 2;
inline constexpr uint32_t SHPR2 = 0xE000ED1C;  // SVCall's priority in bits 31:24
inline constexpr uint32_t SHPR3 = 0xE000ED20;
inline constexpr uint32_t SHCSR = 0xE000ED24;
inline constexpr uint32_t SHCSR_MEMFAULTENA = 1u << 16;
inline constexpr uint32_t SHCSR_BUSFAULTENA = 1u << 17;
inline constexpr uint32_t SHCSR_USGFAULTENA = 1u << 18;
inline constexpr uint32_t CFSR = 0xE000ED28;
inline constexpr uint32_t CFSR_MMARVALID = 1u << 7;
inline constexpr uint32_t CFSR_BFARVALID = 1u << 15;
inline constexpr uint32_t HFSR = 0xE000ED2C;
inline constexpr uint32_t MMFAR = 0xE000ED34;
inline constexpr uint32_t BFAR = 0xE000ED38;
inline constexpr uint32_t CPACR = 0xE000ED88;
inline constexpr uint32_t MPU_TYPE = 0xE000ED90;
inline constexpr uint32_t MPU_CTRL = 0xE000ED94;
inline constexpr uint32_t MPU_CTRL_ENABLE = 1u << 0;
inline constexpr uint32_t MPU_CTRL_HFNMIENA = 1u << 1;
inline constexpr uint32_t MPU_CTRL_PRIVDEFENA = 1u << 2;
inline constexpr uint32_t MPU_RNR = 0xE000ED98;
inline constexpr uint32_t MPU_RBAR = 0xE000ED9C;
inline constexpr uint32_t MPU_RBAR_VALID = 1u << 4;
inline constexpr uint32_t MPU_RASR = 0xE000EDA0;
inline constexpr uint32_t MPU_RBAR_A1 = 0xE000EDA4;
inline constexpr uint32_t MPU_RASR_A1 = 0xE000EDA8;
inline constexpr uint32_t MPU_RASR_ENABLE = 1u << 0;
inline constexpr uint32_t MPU_RASR_SIZE_SHIFT = 1;  // log2(size) - 1
inline constexpr uint32_t MPU_RASR_SRD_SHIFT = 8;
inline constexpr uint32_t MPU_RASR_AP_SHIFT = 24;
inline constexpr uint32_t MPU_RASR_XN = 1u << 28;
inline constexpr uint32_t CPACR_CP10_CP11_FULL = 0xFu << 20;
inline constexpr uint32_t STIR = 0xE000EF00;
inline constexpr uint32_t FPCCR = 0xE000EF34;
inline constexpr uint32_t FPCCR_LSPACT = 1u << 0;
inline constexpr uint32_t FPDSCR = 0xE000EF3C;
inline constexpr uint32_t FPDSCR_DN = 1u << 25;

// Exception numbers (IPSR): the fault handlers report the fault status registers.
inline constexpr uint32_t kHardFault = 3;
inline constexpr uint32_t kMemManage = 4;
inline constexpr uint32_t kUsageFault = 6;
inline constexpr uint32_t kSvcall = 11;
inline constexpr uint32_t kSystick = 15;
inline constexpr uint32_t kFirstIrq = 16;

inline void barrier() {
    asm volatile("dsb\n isb" ::: "memory");
}

}  // namespace scs
