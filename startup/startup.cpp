// The image's frame on the EFR32MG12P: the vector table at address 0, the reset handler that sets
// up power and clocks before entering main, and the handler that holds the core after a fault.
#include <cstdint>

#include "device/efr32mg12p.hpp"
#include "device/mmio.hpp"

// Placed by the linker script: the top of STACK, loaded into SP by the core at reset.
extern "C" char __initial_sp[];

extern "C" [[noreturn]] void Reset_Handler();
extern "C" [[noreturn]] void Default_Handler();

namespace {

using namespace efr32mg12p;

// One word of the vector table: the initial stack pointer, a handler, or 0 for a reserved slot.
union VectorEntry {
    void* stack_top;
    void (*handler)();
};

constexpr VectorEntry kDefault = {.handler = Default_Handler};
constexpr VectorEntry kReserved = {.handler = nullptr};

}  // namespace

// The Cortex-M4's 16 system words followed by external interrupts 0 to 50 of the EFR32MG12P.
extern "C" const VectorEntry __Vectors[67] __attribute__((section("RESET"), used)) = {
    {.stack_top = __initial_sp},
    {.handler = Reset_Handler},
    kDefault,  // NMI
    kDefault,  // HardFault
    kDefault,  // MemManage
    kDefault,  // BusFault
    kDefault,  // UsageFault
    kReserved,
    kReserved,
    kReserved,
    kReserved,
    kDefault,  // SVCall
    kDefault,  // DebugMonitor
    kReserved,
    kDefault,  // PendSV
    kDefault,  // SysTick
    // External interrupts 0 to 49.
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kDefault,
    kReserved,  // external interrupt 50 has no handler
};
static_assert(sizeof(__Vectors) == 268, "67 words of vector table");

extern "C" void Reset_Handler() {
    // Power: the DC-DC converter in bypass, with its bypass current limiter on at the highest
    // limit, and the digital regulator fed from DVDD.
    Write32(emu::base + emu::PWRCFG, emu::PWRCFG_PWRCFG_DCDCTODVDD);
    SetBits32(emu::base + emu::DCDCMISCCTRL, emu::DCDCMISCCTRL_BYPLIMSEL_MAX);
    SetBits32(emu::base + emu::DCDCCLIMCTRL, emu::DCDCCLIMCTRL_BYPLIMEN);
    Write32(emu::base + emu::DCDCCTRL, emu::DCDCCTRL_DCDCMODE_BYPASS);
    Write32(emu::base + emu::PWRCTRL, emu::PWRCTRL_REGPWRSEL_DVDD);

    // Clocks: AUXHFRCO and LFXO on, LFRCO off; HFCLK stays on HFRCO at 19 MHz; the low-frequency
    // A and E branches run from LFXO once it is ready.
    Write32(cmu::base + cmu::OSCENCMD,
            cmu::OSCENCMD_AUXHFRCOEN | cmu::OSCENCMD_LFRCODIS | cmu::OSCENCMD_LFXOEN);
    while ((reg<uint32_t>(cmu::base + cmu::STATUS) & cmu::STATUS_LFXORDY) == 0) {
    }
    Write32(cmu::base + cmu::HFCLKSEL, cmu::HFCLKSEL_HF_HFRCO);
    SetBits32(cmu::base + cmu::HFBUSCLKEN0, cmu::HFBUSCLKEN0_LE);
    Write32(cmu::base + cmu::LFACLKSEL, cmu::LFACLKSEL_LFA_LFXO);
    Write32(cmu::base + cmu::LFECLKSEL, cmu::LFECLKSEL_LFE_LFXO);

    // C++ allows no call of main from within the program, so the reset handler leaves for it by a
    // plain branch; main never returns, and SP is still the one the core loaded from word 0.
    asm volatile("b main");
    __builtin_unreachable();
}

// Every other exception and interrupt: stay here until the next reset.
extern "C" __attribute__((naked)) void Default_Handler() {
    asm volatile("b .");
}
