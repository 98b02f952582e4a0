// Unaligned accesses: LDRD, STRD, LDM, STM (IA and DB) and LDREX fault whatever CCR says; a plain
// LDR works unless CCR.UNALIGN_TRP is set, and so do the halfword loads and stores at an odd
// address.
#include "runtime.hpp"

namespace {

alignas(8) uint8_t buffer[16];

// Two bytes past a word boundary: halfword-aligned, not word-aligned.
uint32_t unaligned_address() {
    for (uint32_t i = 0; i < sizeof buffer; ++i) {
        buffer[i] = static_cast<uint8_t>(0x10 + i);
    }
    return reinterpret_cast<uint32_t>(buffer) + 2;
}

uint32_t load_word(uint32_t address) {
    uint32_t value;
    asm volatile("ldr %0, [%1]" : "=r"(value) : "r"(address) : "memory");
    return value;
}

}  // namespace

namespace cases {

void ldrd() {
    uint32_t low, high;
    asm volatile("ldrd %0, %1, [%2]" : "=r"(low), "=r"(high) : "r"(unaligned_address()) : "memory");
    report::value("ldrd", low ^ high);
}

void strd() {
    asm volatile("strd %0, %1, [%2]" ::"r"(1u), "r"(2u), "r"(unaligned_address()) : "memory");
}

void ldm() {
    uint32_t address = unaligned_address();
    asm volatile("ldm %0, {r2, r3}" : "+r"(address)::"r2", "r3", "memory");
}

void stm() {
    uint32_t address = unaligned_address();
    asm volatile("stm %0, {r2, r3}" : "+r"(address)::"memory");
}

// LDMDB/STMDB (32-bit only): the lowest address, 8 below the base, is not word-aligned.
void ldmdb() {
    uint32_t address = unaligned_address() + 8;
    asm volatile("ldmdb %0, {r2, r3}" : "+r"(address)::"r2", "r3", "memory");
}

void stmdb() {
    uint32_t address = unaligned_address() + 8;
    asm volatile("stmdb %0, {r2, r3}" : "+r"(address)::"memory");
}

void ldrex() {
    uint32_t value;
    asm volatile("ldrex %0, [%1]" : "=r"(value) : "r"(unaligned_address()) : "memory");
    report::value("ldrex", value);
}

// Bytes 0x12..0x15, little-endian.
void ldr_allowed() {
    report::value("ldr", load_word(unaligned_address()));
}

void ldr_trapped() {
    board::reg(scs::CCR) |= scs::CCR_UNALIGN_TRP;
    scs::barrier();
    report::value("ldr", load_word(unaligned_address()));
}

void trap_unaligned() {
    board::reg(scs::CCR) |= scs::CCR_UNALIGN_TRP;
    scs::barrier();
}

// Halfword accesses one byte past a halfword boundary, each form with UNALIGN_TRP set.
uint32_t odd_address() {
    return unaligned_address() - 1;
}

void ldrsh_register_trapped() {
    trap_unaligned();
    int32_t value;
    asm volatile("ldrsh %0, [%1, %2]" : "=l"(value) : "l"(odd_address()), "l"(0) : "memory");
    report::value("ldrsh", static_cast<uint32_t>(value));
}

void ldrsh_wide_trapped() {
    trap_unaligned();
    int32_t value;
    asm volatile("ldrsh.w %0, [%1, #2]" : "=r"(value) : "r"(odd_address()) : "memory");
    report::value("ldrsh", static_cast<uint32_t>(value));
}

void ldrh_register_trapped() {
    trap_unaligned();
    uint32_t value;
    asm volatile("ldrh %0, [%1, %2]" : "=l"(value) : "l"(odd_address()), "l"(0) : "memory");
    report::value("ldrh", value);
}

void strh_trapped() {
    trap_unaligned();
    asm volatile("strh %0, [%1]" ::"l"(1u), "l"(odd_address()) : "memory");
}

void strh_register_trapped() {
    trap_unaligned();
    asm volatile("strh %0, [%1, %2]" ::"l"(1u), "l"(odd_address()), "l"(0) : "memory");
}

}  // namespace cases
