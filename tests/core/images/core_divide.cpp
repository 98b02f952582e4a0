// UDIV and SDIV by zero: the quotient is 0 unless CCR.DIV_0_TRP is set, which makes it a fault.
#include "runtime.hpp"

namespace {

uint32_t udiv(uint32_t dividend, uint32_t divisor) {
    uint32_t quotient;
    asm volatile("udiv %0, %1, %2" : "=r"(quotient) : "r"(dividend), "r"(divisor));
    return quotient;
}

uint32_t sdiv(uint32_t dividend, uint32_t divisor) {
    uint32_t quotient;
    asm volatile("sdiv %0, %1, %2" : "=r"(quotient) : "r"(dividend), "r"(divisor));
    return quotient;
}

// The divisor comes from memory so that the compiler cannot see the zero.
volatile uint32_t divisor;

void trap_division_by_zero() {
    board::reg(scs::CCR) |= scs::CCR_DIV_0_TRP;
    scs::barrier();
}

}  // namespace

namespace cases {

void by_zero() {
    divisor = 0;
    report::value("udiv", udiv(7, divisor));
    report::value("sdiv", sdiv(static_cast<uint32_t>(-7), divisor));
    divisor = 2;
    report::value("sdiv", sdiv(static_cast<uint32_t>(-7), divisor));
}

void udiv_trapped() {
    divisor = 0;
    trap_division_by_zero();
    report::value("udiv", udiv(7, divisor));
}

void sdiv_trapped() {
    divisor = 0;
    trap_division_by_zero();
    report::value("sdiv", sdiv(7, divisor));
}

}  // namespace cases
