// The Armv7-M fields that exception entry and return read and write, and that a debugger reads
// back: the xPSR, CONTROL, EXC_RETURN and the stack frame.
#pragma once

#include <cstdint>

namespace efr32sim {

// xPSR: IPSR, the exception number, in bits 8:0; EPSR.T, the Thumb state, in bit 24.
inline constexpr uint32_t kXpsrIpsrMask = 0x1FF;
inline constexpr uint32_t kXpsrThumb = 1u << 24;
inline constexpr uint32_t kXpsrFlagsMask = 0xF8000000;  // N, Z, C, V, Q
inline constexpr uint32_t kXpsrGeMask = 0x000F0000;     // GE[3:0], of the SIMD instructions
// Bit 9 of a stacked xPSR: SP was realigned by 4 to push the frame on 8 bytes.
inline constexpr uint32_t kStackedXpsrAligned = 1u << 9;

// CONTROL: nPRIV (thread mode unprivileged), SPSEL (thread mode on PSP), FPCA (an FP context).
inline constexpr uint32_t CONTROL_NPRIV = 1u << 0;
inline constexpr uint32_t CONTROL_SPSEL = 1u << 1;
inline constexpr uint32_t CONTROL_FPCA = 1u << 2;

// EXC_RETURN: bit 2 the process stack, bit 3 thread mode, bit 4 clear: an extended frame.
inline constexpr uint32_t kExcReturnBase = 0xFFFFFFE1;
inline constexpr uint32_t kExcReturnPsp = 1u << 2;
inline constexpr uint32_t kExcReturnThread = 1u << 3;
inline constexpr uint32_t kExcReturnBasicFrame = 1u << 4;
// Where EXC_RETURN values lie: a branch here in handler mode returns from the exception.
inline constexpr uint32_t kExcReturnRegion = 0xF0000000;

inline constexpr uint32_t kBasicFrame = 8 * 4;      // R0-R3, R12, LR, return address, xPSR
inline constexpr uint32_t kExtendedFrame = 26 * 4;  // + S0-S15, FPSCR and a reserved word
// Word indices of the basic frame.
inline constexpr uint32_t kFrameR12 = 4;
inline constexpr uint32_t kFrameLr = 5;
inline constexpr uint32_t kFramePc = 6;
inline constexpr uint32_t kFrameXpsr = 7;

}  // namespace efr32sim
