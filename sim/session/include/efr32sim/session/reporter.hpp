// efr32sim's own voice on stderr: the chip's diagnostics as they appear, the trace of register
// accesses and line events, the counters, and any other one-line message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "efr32sim/chip.hpp"

namespace efr32sim::session {

class Reporter {
  public:
    explicit Reporter(int fd) : fd_(fd) {}

    // "\r\n" while the same terminal is in raw mode, "\n" otherwise.
    void set_line_end(std::string_view line_end) { line_end_ = line_end; }

    // "efr32sim: " text, as one line.
    void line(std::string_view text);
    // The diagnostics that appeared since the last call, then the trace (cleared once printed).
    void flush(Chip& chip, bool trace);
    // The counters, one per line.
    void stats(const Chip& chip);

  private:
    void print_trace(Chip& chip);

    int fd_;
    std::string line_end_ = "\n";
    size_t diagnostics_shown_ = 0;
};

// "USART0+0x040" for an address inside a register block of the chip, else the bare address.
std::string describe_register(uint32_t address);

}  // namespace efr32sim::session
