// The half of a generated program's image that knows its machine: the report, on the console
// (report.hpp's), once the program and every exception it left pending are done. One line a kind:
//   rec <i> exc <n> r0 <w> ... shcsr <w>     each exception logged, in the order taken
//   records <n>                              exceptions taken (more than logged if the log is full)
//   final r0 <w> ... late_icsr <w>           the registers and system state the program left
//   fp s0 <w> ... fpscr <w>                  the FP registers, if CP10/CP11 were enabled
//   ram <w> check <w> checkpoints <n>        hashes of the scratch RAM and of every checkpoint
//   end
#include <stdint.h>

#include "core_report.hpp"
#include "layout.hpp"

namespace {

uint32_t word(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(address);
}

void field(const char* name, uint32_t value) {
    console::put(' ');
    console::text(name);
    console::put(' ');
    console::hex(value);
}

constexpr const char* kRecordNames[] = {"exc",  "r0",  "r1",   "r2",   "r3",      "r12",
                                        "lr",   "pc",  "xpsr", "ret",  "control", "cfsr",
                                        "hfsr", "far", "icsr", "shcsr"};
static_assert(sizeof(kRecordNames) / sizeof(kRecordNames[0]) == layout::kRecordWords);

constexpr const char* kFinalNames[] = {
    "r0",      "r1",        "r2",        "r3",   "r4",       "r5",    "r6",    "r7",
    "r8",      "r9",        "r10",       "r11",  "r12",      "apsr",  "msp",   "control",
    "primask", "basepri",   "faultmask", "psp",  "iser",     "ispr",  "iabr",  "icsr",
    "shcsr",   "cfsr",      "hfsr",      "ccr",  "prigroup", "shpr1", "shpr2", "shpr3",
    "cpacr",   "ipr0",      "ipr1",      "ipr2", "ipr3",     "ipr4",  "ipr5",  "ipr6",
    "ipr7",    "late_ispr", "late_icsr"};
static_assert(sizeof(kFinalNames) / sizeof(kFinalNames[0]) == layout::kFinalWords);

void records() {
    const uint32_t count = word(layout::kRecordCount);
    const uint32_t kept = count < layout::kMaxRecords ? count : layout::kMaxRecords;
    for (uint32_t i = 0; i < kept; ++i) {
        const uint32_t base = layout::kLog + 4 * layout::kRecordWords * i;
        console::text("rec ");
        report::decimal(i);
        console::text(" exc ");
        report::decimal(word(base));
        for (uint32_t w = 1; w < layout::kRecordWords; ++w) {
            field(kRecordNames[w], word(base + 4 * w));
        }
        console::put('\n');
    }
    console::text("records ");
    report::decimal(count);
    console::put('\n');
}

void final_state() {
    console::text("final");
    for (uint32_t w = 0; w < layout::kFinalWords; ++w) {
        field(kFinalNames[w], word(layout::kFinalRegs + 4 * w));
    }
    console::put('\n');
    if (word(layout::kFpSaved) != 0) {
        console::text("fp");
        for (uint32_t s = 0; s < 32; ++s) {
            console::text(" s");
            report::decimal(s);
            console::put(' ');
            console::hex(word(layout::kFinalFp + 4 * s));
        }
        field("fpscr", word(layout::kFinalFp + 4 * 32));
        console::put('\n');
    }
}

// FNV-1a over the scratch words.
uint32_t scratch_hash() {
    uint32_t hash = 2166136261u;
    for (uint32_t a = layout::kScratch; a < layout::kScratch + layout::kScratchSize; a += 4) {
        hash = (hash ^ word(a)) * 16777619u;
    }
    return hash;
}

}  // namespace

extern "C" [[noreturn]] void diff_report() {
    console::init();
    records();
    final_state();
    console::text("ram ");
    console::hex(scratch_hash());
    field("check", word(layout::kCheckHash));
    console::text(" checkpoints ");
    report::decimal(word(layout::kCheckCount));
    console::put('\n');
    report::end();
}
