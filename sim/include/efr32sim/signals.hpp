// The serial pins and USART0's buffer flags as levels in virtual time, for an observer that draws
// them: a waveform file, or a test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace efr32sim {

enum class Signal : uint8_t {
    PA0,      // USART0 TX, driven by the chip; each frame as the pin carries it at CLKDIV's baud
    PA1,      // USART0 RX, driven by the terminal at the terminal's own baud
    TXBL,     // USART0 IF.TXBL: the TX buffer is empty
    RXDATAV,  // USART0 IF.RXDATAV: the RX buffer holds a frame
};
inline constexpr size_t kSignalCount = 4;
const char* to_string(Signal signal);  // "PA0", "PA1", "TXBL", "RXDATAV"

// The levels from power-on reset on: both lines idle high, the TX buffer empty, nothing received.
inline constexpr std::array<bool, kSignalCount> kSignalResetLevels = {true, true, true, false};

class SignalObserver {
  public:
    // A change of level, at HFCLK cycles since the chip was made (fractional where a bit edge
    // falls between two cycles). Changes come in time order, each told once the chip knows that
    // no earlier one can follow, which may be a while after it happened. A power-on reset does
    // not turn the time back: every signal returns to its reset level, and time goes on.
    virtual void changed(Signal signal, double cycle, bool level) = 0;
    // The chip is gone: its virtual time ended at cycle, and nothing more will change.
    virtual void ended(double cycle) = 0;

  protected:
    ~SignalObserver() = default;
};

}  // namespace efr32sim
