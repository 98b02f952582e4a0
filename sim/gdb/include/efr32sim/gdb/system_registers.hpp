// The registers of the target description past r0-xpsr: the M-profile system registers, then the
// FPU's D0-D15 and FPSCR, numbered as gdb reads them with p and writes them with P.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace efr32sim::gdb {

inline constexpr int kMspRegnum = 17;  // msp, psp, primask, basepri, faultmask, control
inline constexpr int kSystemRegCount = 6;
inline constexpr int kD0Regnum = kMspRegnum + kSystemRegCount;  // d0-d15
inline constexpr int kFpDoubleCount = 16;
inline constexpr int kFpscrRegnum = kD0Regnum + kFpDoubleCount;
inline constexpr int kLastRegnum = kFpscrRegnum;

// The name gdb gives a system register (regnum kMspRegnum...), or "".
std::string_view system_reg_name(int regnum);

// How many bytes a register past xpsr has on the wire: 8 for d0-d15, 4 otherwise.
inline size_t extra_reg_bytes(int regnum) {
    return regnum >= kD0Regnum && regnum < kFpscrRegnum ? 8 : 4;
}

}  // namespace efr32sim::gdb
