// An idle firmware for timing sleep: SysTick every millisecond of the 19 MHz core clock, a handler
// that counts the ticks, and a thread that sleeps in WFI. After one virtual minute of ticks the
// handler stops SysTick, and the core sleeps with nothing to wake it.
#include <cstdint>

extern "C" {
[[noreturn]] void Reset_Handler();
void SysTick_Handler();
}

namespace {

constexpr uint32_t SYST_CSR = 0xE000E010;
constexpr uint32_t SYST_RVR = 0xE000E014;
constexpr uint32_t SYST_CVR = 0xE000E018;
constexpr uint32_t SYST_CSR_ENABLE_TICKINT_CORE_CLOCK = 0b111;
constexpr uint32_t kCyclesPerMillisecond = 19'000;
constexpr uint32_t kTicksPerMinute = 60'000;

volatile uint32_t& reg(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(address);
}

volatile uint32_t ticks;

}  // namespace

using Handler = void (*)();

[[gnu::section(".vectors"), gnu::used]] const Handler vector_table[16] = {
    reinterpret_cast<Handler>(0x20002000),
    Reset_Handler,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    SysTick_Handler,
};

extern "C" void SysTick_Handler() {
    ticks = ticks + 1;
    if (ticks == kTicksPerMinute) {
        reg(SYST_CSR) = 0;
    }
}

extern "C" [[noreturn]] void Reset_Handler() {
    ticks = 0;
    reg(SYST_RVR) = kCyclesPerMillisecond - 1;
    reg(SYST_CVR) = 0;
    reg(SYST_CSR) = SYST_CSR_ENABLE_TICKINT_CORE_CLOCK;
    for (;;) {
        asm volatile("wfi" ::: "memory");
    }
}
