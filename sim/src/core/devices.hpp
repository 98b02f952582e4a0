// The chip's devices (its register blocks): every register model, and the one table of where each
// device is mapped, its name in diagnostics, the model behind it and the clock that gates it. The
// bus, the memory map, the debug probe and the reporter all read this table.
#pragma once

#include <array>
#include <cstdint>

#include "efr32sim/chip.hpp"
#include "observe/journal.hpp"
#include "peripherals/cmu.hpp"
#include "peripherals/emu.hpp"
#include "peripherals/gpio.hpp"
#include "peripherals/peripheral.hpp"
#include "peripherals/serial_port.hpp"
#include "peripherals/usart0.hpp"
#include "scs/itm.hpp"
#include "scs/scs.hpp"

namespace efr32sim {

struct Models {
    Models(Journal& journal, const Config& config);
    Models(const Models&) = delete;
    Models& operator=(const Models&) = delete;

    Emu emu;
    Cmu cmu;
    Gpio gpio;
    Usart0 usart0;
    Dwt dwt;
    Itm itm;  // after the DWT, whose TRCENA it follows
    Scs scs;
};

struct Device {
    uint32_t base;
    uint32_t size;
    const char* name;
    ClockGate clock;
    Peripheral& (*model)(Models&);
    bool timed;  // changes by itself in time (has events), not only when the core acts
    std::array<int8_t, 2> irqs = {-1, -1};  // IRQ number of the model's interrupt lines 0 and 1
};

// clang-format off
inline constexpr std::array<Device, 7> kDevices = {{
    // base       size        name      clock gate                  model                                               timed  IRQs
    {kEmuBase,    kPeripheralSize, "EMU",    ClockGate::None,            [](Models& m) -> Peripheral& { return m.emu; },    false},
    {kCmuBase,    kPeripheralSize, "CMU",    ClockGate::None,            [](Models& m) -> Peripheral& { return m.cmu; },    true},
    {kGpioBase,   kPeripheralSize, "GPIO",   ClockGate::HfbusclkGpio,    [](Models& m) -> Peripheral& { return m.gpio; },   false},
    {kUsart0Base, kPeripheralSize, "USART0", ClockGate::HfperclkUsart0,  [](Models& m) -> Peripheral& { return m.usart0; }, true,  {12, 13}},  // USART0_RX, USART0_TX
    {kItmBase,    kItmSize,   "ITM",    ClockGate::None,            [](Models& m) -> Peripheral& { return m.itm; },    false},
    {kDwtBase,    kDwtSize,   "DWT",    ClockGate::None,            [](Models& m) -> Peripheral& { return m.dwt; },    false},
    {kScsBase,    kScsSize,   "SCS",    ClockGate::None,            [](Models& m) -> Peripheral& { return m.scs; },    true},
}};
// clang-format on

// Index in kDevices of the device that holds address, or kDevices.size().
size_t device_index(uint32_t address);

// The terminal's end of the chip, and the index of its device (whose clock it needs).
SerialPort& terminal_port(Models& models);
inline constexpr size_t kTerminalDevice = 3;
// The System Control Space, which the core itself consults.
Scs& system_control(Models& models);
// Whether a device's clock runs.
bool clock_on(const Models& models, const Device& device);

}  // namespace efr32sim
