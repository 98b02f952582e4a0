// VCVT between single precision and fixed point under a rounding mode other than to nearest: from
// fixed point it rounds to nearest all the same, to fixed point towards zero (Armv7-M ARM
// A7.7.226, FixedToFP and FPToFixed); FPSCR.IXC records an inexact result either way.
#include "fpu.hpp"
#include "runtime.hpp"

namespace {

constexpr uint32_t FPSCR_RP = 1u << 22;  // RMode: towards plus infinity
constexpr uint32_t FPSCR_RM = 2u << 22;  // towards minus infinity

void set_fpscr(uint32_t fpscr) {
    asm volatile(
        ".fpu fpv4-sp-d16\n"
        "vmsr fpscr, %0\n" ::"r"(fpscr));
}

}  // namespace

namespace cases {

// 0x02000001 / 2 = 16777216.5: to nearest 16777216 (0x4b800000), not 16777218 (0x4b800001)
// upwards; -16777216.5 to nearest -16777216 (0xcb800000), not -16777218 downwards.
void from_fixed() {
    fpu::enable();
    set_fpscr(FPSCR_RP);
    uint32_t value = 0x02000001;
    asm volatile(
        ".fpu fpv4-sp-d16\n"
        "vmov s3, %0\n"
        "vcvt.f32.u32 s3, s3, #1\n"
        "vmov %0, s3\n"
        : "+r"(value)
        :
        : "s3");
    report::value("unsigned", value);
    report::value("fpscr", fpu::read_fpscr());
    set_fpscr(FPSCR_RM);
    value = static_cast<uint32_t>(-0x02000001);
    asm volatile(
        ".fpu fpv4-sp-d16\n"
        "vmov s20, %0\n"
        "vcvt.f32.s32 s20, s20, #1\n"
        "vmov %0, s20\n"
        : "+r"(value)
        :
        : "s20");
    report::value("signed", value);
    report::value("fpscr", fpu::read_fpscr());
}

// The same conversion as the first of an IT block's two: the ELSE instruction after it is skipped,
// and RMode is what it was after it.
void from_fixed_in_it_block() {
    fpu::enable();
    set_fpscr(FPSCR_RP);
    uint32_t value = 0x02000001;
    uint32_t skipped = 0;
    asm volatile(
        ".fpu fpv4-sp-d16\n"
        "vmov s0, %0\n"
        "cmp %0, %0\n"
        "ite eq\n"
        "vcvteq.f32.u32 s0, s0, #1\n"
        "movne %1, #5\n"
        "vmov %0, s0\n"
        : "+r"(value), "+r"(skipped)
        :
        : "s0", "cc");
    report::value("unsigned", value);
    report::value("skipped", skipped);
    report::value("fpscr", fpu::read_fpscr());
}

// 2.75 * 2 = 5.5 towards zero: 5, not 6 upwards.
void to_fixed() {
    fpu::enable();
    set_fpscr(FPSCR_RP);
    uint32_t value = 0x40300000;  // 2.75
    asm volatile(
        ".fpu fpv4-sp-d16\n"
        "vmov s5, %0\n"
        "vcvt.s32.f32 s5, s5, #1\n"
        "vmov %0, s5\n"
        : "+r"(value)
        :
        : "s5");
    report::value("fixed", value);
    report::value("fpscr", fpu::read_fpscr());
}

}  // namespace cases
