// The debug registers a firmware reads (Armv7-M ARM C1.6, C1.8): DHCSR, DEMCR, and the DWT's
// DWT_CTRL and cycle counter, DWT_CYCCNT, which counts while DEMCR.TRCENA and DWT_CTRL.CYCCNTENA
// are both set. QEMU's mps2-an386 has no DWT: these cases run on efr32sim alone, where a cycle is
// one instruction.
#include "runtime.hpp"

namespace {

inline constexpr uint32_t DHCSR = 0xE000EDF0;
inline constexpr uint32_t DEMCR = 0xE000EDFC;
inline constexpr uint32_t DEMCR_TRCENA = 1u << 24;
inline constexpr uint32_t DWT_CTRL = 0xE0001000;
inline constexpr uint32_t DWT_CTRL_CYCCNTENA = 1u << 0;
inline constexpr uint32_t DWT_CTRL_NUMCOMP_SHIFT = 28;
inline constexpr uint32_t DWT_CYCCNT = 0xE0001004;

// CYCCNTENA set by the store, then ten NOPs, then the read: the count the read sees.
uint32_t count_ten_nops() {
    uint32_t count;
    asm volatile(
        "str %[enable], [%[ctrl]]\n"
        ".rept 10\n nop\n .endr\n"
        "ldr %[count], [%[cyccnt]]\n"
        : [count] "=&r"(count)
        : [enable] "r"(DWT_CTRL_CYCCNTENA), [ctrl] "r"(DWT_CTRL), [cyccnt] "r"(DWT_CYCCNT)
        : "memory");
    return count;
}

}  // namespace

namespace cases {

// No debugger attached: C_DEBUGEN clear. Four comparators, the counter off at reset.
void registers() {
    report::value("dhcsr", board::reg(DHCSR));
    report::value("demcr", board::reg(DEMCR));
    report::value("numcomp", board::reg(DWT_CTRL) >> DWT_CTRL_NUMCOMP_SHIFT);
    report::value("ctrl", board::reg(DWT_CTRL) & DWT_CTRL_CYCCNTENA);
    report::value("cyccnt", board::reg(DWT_CYCCNT));
}

// With TRCENA: the store's cycle is the count's start, the read eleven instructions on.
void cyccnt_counts() {
    board::reg(DEMCR) = DEMCR_TRCENA;
    board::reg(DWT_CYCCNT) = 0;
    report::value("demcr", board::reg(DEMCR));
    report::value("cyccnt", count_ten_nops());
}

// Without TRCENA, CYCCNTENA alone does not count.
void cyccnt_needs_trcena() {
    board::reg(DWT_CYCCNT) = 0;
    report::value("cyccnt", count_ten_nops());
}

// Written while stopped, the counter holds the value; cleared TRCENA stops it there.
void cyccnt_holds() {
    board::reg(DEMCR) = DEMCR_TRCENA;
    board::reg(DWT_CYCCNT) = 0xFFFFFFF0;
    board::reg(DWT_CTRL) = DWT_CTRL_CYCCNTENA;
    asm volatile(".rept 20\n nop\n .endr\n");
    board::reg(DEMCR) = 0;
    const uint32_t held = board::reg(DWT_CYCCNT);
    asm volatile(".rept 20\n nop\n .endr\n");
    report::value("wrapped", held < 0x100 ? 1 : 0);
    report::value("held", board::reg(DWT_CYCCNT) == held ? 1 : 0);
}

}  // namespace cases
