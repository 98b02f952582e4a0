// What every core fixture starts from: the vector table at 0, a Reset_Handler that reports the
// case and runs it, and one entry for every exception that reports it. A fault handler (3-6) then
// ends the report; any other handler returns, through the case's hook if it set one.
//
// Built with -DCORE_FAMILY=<family> -DCORE_CASE=<case>: the family's source defines
// cases::<case>(), and this image runs that one.
#pragma once

#include <stdint.h>

#include "core_report.hpp"

#if !defined(CORE_FAMILY) || !defined(CORE_CASE)
#error "build a core fixture with -DCORE_FAMILY=<family> -DCORE_CASE=<case>"
#endif

#define CORE_STRING(x) #x
#define CORE_NAME(family, name) CORE_STRING(family) "_" CORE_STRING(name)

namespace cases {
void CORE_CASE();
}

namespace core {

// Called in a handler that does not end the report, with the exception number and the EXC_RETURN
// it was entered with; the handler returns with the value the hook gives back.
using Hook = uint32_t (*)(uint32_t exception, uint32_t exc_return);
inline Hook exception_hook;

inline constexpr uint32_t kStackTop = 0x20008000;
inline constexpr int kVectorCount = 16 + 16;  // the system exceptions and IRQ 0-15

using Handler = void (*)();
struct VectorTable {
    uint32_t initial_sp;
    Handler handlers[kVectorCount - 1];
};

}  // namespace core

extern "C" uint32_t handle_exception(uint32_t exc_return) {
    uint32_t number;
    asm volatile("mrs %0, ipsr" : "=r"(number));
    report::exception(number, exc_return);
    if (report::is_fault(number)) {
        report::end();
    }
    const core::Hook hook = core::exception_hook;
    return hook != nullptr ? hook(number, exc_return) : exc_return;
}

// The entry of every handler: hands the EXC_RETURN to handle_exception and returns with the one it
// gives back (a BX of an EXC_RETURN value is the exception return).
extern "C" __attribute__((naked)) void exception_entry() {
    asm volatile(
        "mov r0, lr\n"
        "push {r4, lr}\n"
        "bl handle_exception\n"
        "pop {r4, lr}\n"
        "bx r0\n");
}

extern "C" [[noreturn]] void Reset_Handler() {
    core::exception_hook = nullptr;
    console::init();
    console::text("case " CORE_NAME(CORE_FAMILY, CORE_CASE) "\n");
    cases::CORE_CASE();
    report::end();
}

namespace core {

constexpr VectorTable make_vectors() {
    VectorTable table{kStackTop, {}};
    table.handlers[0] = Reset_Handler;
    for (int i = 1; i < kVectorCount - 1; ++i) {
        table.handlers[i] = exception_entry;
    }
    return table;
}

__attribute__((section(".vectors"), used)) constexpr VectorTable vectors = make_vectors();
static_assert(sizeof(vectors) == kVectorCount * 4);

// Thread mode moves to the process stack: SP keeps its value, now as PSP, and the handlers get a
// main stack of their own below main_stack_top.
inline void use_process_stack(uint32_t* main_stack_top) {
    asm volatile(
        "mov r0, sp\n"
        "msr psp, r0\n"
        "mrs r0, control\n"
        "orr r0, r0, #2\n"
        "msr control, r0\n"
        "isb\n"
        "msr msp, %0\n" ::"r"(main_stack_top)
        : "r0", "memory");
}

// Thread mode on the process stack at `top`, then an SVC in the same asm block (no code may touch
// the stack in between): its frame goes below top.
inline void svc_on_process_stack(uint32_t top) {
    asm volatile(
        "msr psp, %0\n"
        "mrs r1, control\n"
        "orr r1, r1, #2\n"
        "msr control, r1\n"
        "isb\n"
        "svc #0\n" ::"r"(top)
        : "r1", "memory");
}

// The table at VTOR becomes `table` (aligned past its size), a copy of the one at 0 with exception
// `number`'s handler replaced.
inline void use_vectors(VectorTable& table, uint32_t number, Handler handler) {
    table.initial_sp = vectors.initial_sp;
    for (int i = 0; i < kVectorCount - 1; ++i) {
        table.handlers[i] = vectors.handlers[i];
    }
    table.handlers[number - 1] = handler;
    board::reg(scs::VTOR) = reinterpret_cast<uint32_t>(&table);
    scs::barrier();
}

}  // namespace core
