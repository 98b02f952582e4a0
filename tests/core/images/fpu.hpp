// The FPU as the FP families use it: access to CP10 and CP11 turned on, and FPSCR read back.
#pragma once

#include "runtime.hpp"

namespace fpu {

inline void enable() {
    board::reg(scs::CPACR) = scs::CPACR_CP10_CP11_FULL;
    scs::barrier();
}

inline uint32_t read_fpscr() {
    uint32_t fpscr;
    asm volatile(
        ".fpu fpv4-sp-d16\n"
        "vmrs %0, fpscr\n"
        : "=r"(fpscr));
    return fpscr;
}

}  // namespace fpu
