// The local exclusive monitor (Armv7-M ARM A3.4): a STREX stores, and gives 0, only while the
// monitor its LDREX opened is still open; every exception entry and return clears it, so a STREX
// with an exception taken since its LDREX fails with 1 and stores nothing.
#include "runtime.hpp"

namespace {

uint32_t shared;  // in RAM (.bss)

inline constexpr uint32_t ICSR_PENDSVSET = 1u << 28;

uint32_t load_exclusive() {
    uint32_t value;
    asm volatile("ldrex %0, [%1]" : "=r"(value) : "r"(&shared) : "memory");
    return value;
}

uint32_t store_exclusive(uint32_t value) {
    uint32_t status;
    asm volatile("strex %0, %1, [%2]" : "=&r"(status) : "r"(value), "r"(&shared) : "memory");
    return status;
}

void report_store(uint32_t status) {
    report::value("strex", status);
    report::value("shared", shared);
}

}  // namespace

namespace cases {

void plain() {
    shared = 1;
    load_exclusive();
    report_store(store_exclusive(2));
}

void after_svc() {
    shared = 1;
    load_exclusive();
    asm volatile("svc #0");
    report_store(store_exclusive(2));
}

// PendSV taken at the ISB, between the LDREX and the STREX.
void after_pendsv() {
    shared = 1;
    load_exclusive();
    board::reg(scs::ICSR) = ICSR_PENDSVSET;
    scs::barrier();
    report_store(store_exclusive(2));
}

// Both inside one handler: nothing between them clears the monitor.
void inside_handler() {
    shared = 1;
    core::exception_hook = [](uint32_t, uint32_t exc_return) -> uint32_t {
        load_exclusive();
        report::value("strex", store_exclusive(3));
        return exc_return;
    };
    asm volatile("svc #0");
    report::value("shared", shared);
}

}  // namespace cases
