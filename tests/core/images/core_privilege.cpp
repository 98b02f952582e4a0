// Privilege and what it guards. An unprivileged thread (CONTROL.nPRIV) under masks a privileged
// thread set: PRIMASK and BASEPRI still mask what they masked, although the thread can neither
// read nor change them (Armv7-M ARM B5.2.2 and B5.2.3: MRS reads them as zero, MSR and CPS leave
// them). LDRT and STRT access memory as unprivileged code does, also from privileged code.
#include "runtime.hpp"

namespace {

constexpr uint32_t kLow = 5;  // an external interrupt no device drives (exception 21)
constexpr uint32_t kLowPriority = 0x80;
constexpr uint32_t kBasepri = 0x40;
constexpr uint32_t kArea = 0x20010000;  // SRAM past the fixtures' stack and data

void drop_privilege() {
    asm volatile(
        "mrs r0, control\n"
        "orr r0, r0, #1\n"
        "msr control, r0\n"
        "isb\n" ::
            : "r0", "memory");
}

// An SVC handler that makes the thread privileged again.
uint32_t make_privileged(uint32_t number, uint32_t exc_return) {
    if (number == scs::kSvcall) {
        asm volatile(
            "mrs r0, control\n"
            "bic r0, r0, #1\n"
            "msr control, r0\n"
            "isb\n" ::
                : "r0", "memory");
    }
    return exc_return;
}

void pend_low() {
    *reinterpret_cast<volatile uint8_t*>(scs::NVIC_IPR0 + kLow) = kLowPriority;
    board::reg(scs::NVIC_ISER0) = 1u << kLow;
    board::reg(scs::NVIC_ISPR0) = 1u << kLow;
    scs::barrier();
}

}  // namespace

namespace cases {

// PRIMASK holds a pending interrupt while the thread runs unprivileged, and an SVC there
// escalates to HardFault, as it would in a privileged thread.
void primask_holds() {
    asm volatile("cpsid i" ::: "memory");
    pend_low();
    drop_privilege();
    asm volatile("cpsie i\n isb" ::: "memory");  // ignored: the thread is unprivileged
    uint32_t primask;
    asm volatile("mrs %0, primask" : "=r"(primask));
    report::value("primask", primask);
    asm volatile("svc #0" ::: "memory");
}

// BASEPRI holds a pending interrupt of lower priority while the thread runs unprivileged; an SVC
// (priority 0) is still taken, and once it made the thread privileged again, the thread clears
// BASEPRI and the interrupt comes.
void basepri_holds() {
    asm volatile("msr basepri, %0\n isb" ::"r"(kBasepri) : "memory");
    pend_low();
    drop_privilege();
    asm volatile("msr basepri, %0\n isb" ::"r"(0u) : "memory");  // ignored: unprivileged
    report::note("unprivileged");
    core::exception_hook = make_privileged;
    asm volatile("svc #0" ::: "memory");
    report::note("privileged");
    asm volatile("msr basepri, %0\n isb" ::"r"(0u) : "memory");
    report::note("cleared");
}

// An LDRT of the System Control Space from privileged code is a precise BusFault (escalated:
// BusFault is not enabled), BFAR the address.
void ldrt_scs() {
    uint32_t value;
    asm volatile("ldrt %0, [%1]" : "=r"(value) : "r"(scs::CPUID) : "memory");
    report::value("cpuid", value);
}

// A region privileged code may read and write: an LDR reads it, an LDRT is denied (DACCVIOL,
// MMFAR the address).
void ldrt_mpu() {
    constexpr uint32_t kFullAccess = 3;
    constexpr uint32_t kPrivilegedRw = 1;
    board::reg(scs::MPU_RBAR) = 0 | scs::MPU_RBAR_VALID | 0;
    board::reg(scs::MPU_RASR) = (kFullAccess << scs::MPU_RASR_AP_SHIFT) |
                                (31u << scs::MPU_RASR_SIZE_SHIFT) | scs::MPU_RASR_ENABLE;
    board::reg(scs::MPU_RBAR) = kArea | scs::MPU_RBAR_VALID | 1;
    board::reg(scs::MPU_RASR) = (kPrivilegedRw << scs::MPU_RASR_AP_SHIFT) |
                                (4u << scs::MPU_RASR_SIZE_SHIFT) | scs::MPU_RASR_ENABLE;
    board::reg(scs::SHCSR) = scs::SHCSR_MEMFAULTENA;
    board::reg(scs::MPU_CTRL) = scs::MPU_CTRL_ENABLE;
    scs::barrier();
    board::reg(kArea) = 0x1234;
    report::value("read", board::reg(kArea));
    uint32_t value;
    asm volatile("ldrt %0, [%1]" : "=r"(value) : "r"(kArea) : "memory");
    report::value("ldrt", value);
}

}  // namespace cases
