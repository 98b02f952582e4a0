// Bus faults: a load from an address nothing answers is precise and records the address in BFAR; a
// fetch from it is an instruction bus error without one. Either escalates to HardFault unless
// SHCSR.BUSFAULTENA is set. A fetch from the peripheral region is refused before the bus: the
// default memory map makes it execute-never, a MemManage fault.
#include "runtime.hpp"

namespace {

// Unmapped on the EFR32 and on the mps2-an386 board, in the executable external RAM region.
constexpr uint32_t kNowhere = 0x60000000;
constexpr uint32_t kPeripheralRegion = 0x50000000;
// The external device region (0xA0000000-0xDFFFFFFF), execute-never as well; unmapped on both.
constexpr uint32_t kExternalDevice = 0xA0000000;

void load_nowhere() {
    report::value("read", board::reg(kNowhere));
}

void call(uint32_t address) {
    reinterpret_cast<void (*)()>(address | 1)();
}

void enable_busfault() {
    board::reg(scs::SHCSR) = scs::SHCSR_BUSFAULTENA;
    scs::barrier();
}

}  // namespace

namespace cases {

void load() {
    load_nowhere();
}

void load_busfault() {
    enable_busfault();
    load_nowhere();
}

void fetch() {
    call(kNowhere);
}

void fetch_busfault() {
    enable_busfault();
    call(kNowhere);
}

void fetch_execute_never() {
    call(kPeripheralRegion);
}

void fetch_external_device() {
    call(kExternalDevice);
}

}  // namespace cases
