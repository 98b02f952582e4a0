// The chip's serial signals as a Value Change Dump, which sigrok, PulseView and GTKWave read:
// timescale 1 ns, scope efr32mg12p, wires PA0 (USART0 TX), PA1 (USART0 RX), TXBL and RXDATAV
// (USART0's IF flags). One line for each change, written as the chip tells it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "efr32sim/signals.hpp"

namespace efr32sim::session {

// HFCLK cycles as nanoseconds, rounded to the nearest.
uint64_t cycles_to_ns(double cycles);

class VcdWriter final : public SignalObserver {
  public:
    // Writes the header and the levels at reset at once.
    explicit VcdWriter(std::ostream& out);
    ~VcdWriter();  // writes out what is still buffered
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    void changed(Signal signal, double cycle, bool level) override;
    // The last timestamp, so a viewer shows the line up to the end of the session; then
    // everything buffered goes to the stream.
    void ended(double cycle) override;

    // Bytes given to the stream so far or buffered for it; whether the stream took them all.
    uint64_t bytes_written() const { return bytes_; }
    bool ok() const { return static_cast<bool>(out_); }
    void flush();

  private:
    void write(std::string_view text);
    void stamp(uint64_t ns);

    std::ostream& out_;
    std::string buffer_;
    std::optional<uint64_t> stamped_;  // the last timestamp written
    uint64_t bytes_ = 0;
};

}  // namespace efr32sim::session
