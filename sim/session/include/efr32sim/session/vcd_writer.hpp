// The chip's serial signals as a Value Change Dump, which sigrok, PulseView and GTKWave read:
// timescale 1 ns, scope efr32mg12p, wires PA0 (USART0 TX), PA1 (USART0 RX), TXBL and RXDATAV
// (USART0's IF flags). One line for each change, written as the chip tells it; a timestamp only
// where time moved. The lines gather in one buffer that goes to the stream in large writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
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
    uint64_t bytes_written() const { return given_ + static_cast<uint64_t>(end_ - buffer_.get()); }
    bool ok() const { return static_cast<bool>(out_); }
    void flush();

  private:
    void write(std::string_view text);
    char* stamp(char* out, uint64_t ns);
    void keep_high(uint64_t high);

    std::ostream& out_;
    std::unique_ptr<char[]> buffer_;
    char* end_;             // where the next line goes in buffer_
    char* limit_;           // past it, a change's lines may not fit: the buffer goes out first
    uint64_t given_ = 0;    // bytes given to the stream
    uint64_t stamped_ = 0;  // the last timestamp written (the header's #0 first)
    // The last timestamp, split at its last eight digits; those above as text too.
    uint32_t low_ = 0;
    uint64_t high_ = 0;
    std::array<char, 12> high_text_{};
    size_t high_size_ = 0;
};

}  // namespace efr32sim::session
