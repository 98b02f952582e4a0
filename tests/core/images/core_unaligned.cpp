// Unaligned accesses: LDRD, STRD, LDM, STM and LDREX fault whatever CCR says; a plain LDR works
// unless CCR.UNALIGN_TRP is set.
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

}  // namespace cases
