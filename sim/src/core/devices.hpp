// The chip's register blocks: every register model, and the one table of where each block is
// mapped, its name in diagnostics, the model behind it and the clock that gates it. The bus, the
// memory map, the debug probe and the reporter all read this table.
#pragma once

#include <array>
#include <cstdint>

#include "peripherals/cmu.hpp"
#include "efr32sim/chip.hpp"
#include "peripherals/emu.hpp"
#include "peripherals/gpio.hpp"
#include "observe/journal.hpp"
#include "peripherals/peripheral.hpp"
#include "scs/scs.hpp"
#include "peripherals/serial_port.hpp"
#include "peripherals/usart0.hpp"

namespace efr32sim {

struct Models {
    Models(Journal& journal, const Config& config);
    Models(const Models&) = delete;
    Models& operator=(const Models&) = delete;

    Emu emu;
    Cmu cmu;
    Gpio gpio;
    Usart0 usart0;
    Scs scs;
};

struct Block {
    uint32_t base;
    uint32_t size;
    const char* name;
    ClockGate clock;
    Peripheral& (*model)(Models&);
    bool timed;  // changes by itself in time (has events), not only when the core acts
    std::array<int8_t, 2> irqs = {-1, -1};  // IRQ number of the model's interrupt lines 0 and 1
};

// clang-format off
inline constexpr std::array<Block, 5> kBlocks = {{
    // base       size        name      clock gate                  model                                               timed  IRQs
    {kEmuBase,    kBlockSize, "EMU",    ClockGate::None,            [](Models& m) -> Peripheral& { return m.emu; },    false},
    {kCmuBase,    kBlockSize, "CMU",    ClockGate::None,            [](Models& m) -> Peripheral& { return m.cmu; },    true},
    {kGpioBase,   kBlockSize, "GPIO",   ClockGate::HfbusclkGpio,    [](Models& m) -> Peripheral& { return m.gpio; },   false},
    {kUsart0Base, kBlockSize, "USART0", ClockGate::HfperclkUsart0,  [](Models& m) -> Peripheral& { return m.usart0; }, true,  {12, 13}},  // USART0_RX, USART0_TX
    {kScsBase,    kScsSize,   "SCS",    ClockGate::None,            [](Models& m) -> Peripheral& { return m.scs; },    true},
}};
// clang-format on

// Index in kBlocks of the block that holds address, or kBlocks.size().
size_t block_index(uint32_t address);

// The terminal's end of the chip, and the index of its block (whose clock it needs).
SerialPort& terminal_port(Models& models);
inline constexpr size_t kTerminalBlock = 3;
// The System Control Space, which the core itself consults.
Scs& system_control(Models& models);
// Whether a block's clock runs.
bool clock_on(const Models& models, const Block& block);

}  // namespace efr32sim
