// VTOR moved to a copy of the vector table in RAM: the next exception takes its handler from there.
#include "runtime.hpp"

namespace {

// Aligned past the size of a table for every vector either core has.
alignas(1024) core::VectorTable ram_table;

extern "C" void note_ram_table() {
    report::note("ram table");
}

// The RAM table's SVCall entry: says so, then carries on as every handler does.
extern "C" __attribute__((naked)) void ram_svc_entry() {
    asm volatile(
        "push {r4, lr}\n"
        "bl note_ram_table\n"
        "pop {r4, lr}\n"
        "b exception_entry\n");
}

}  // namespace

namespace cases {

void ram() {
    ram_table.initial_sp = core::vectors.initial_sp;
    for (int i = 0; i < core::kVectorCount - 1; ++i) {
        ram_table.handlers[i] = core::vectors.handlers[i];
    }
    ram_table.handlers[scs::kSvcall - 1] = ram_svc_entry;
    board::reg(scs::VTOR) = reinterpret_cast<uint32_t>(&ram_table);
    scs::barrier();
    report::value("vtor", board::reg(scs::VTOR));
    asm volatile("svc #0");
    report::note("resumed");
}

}  // namespace cases
