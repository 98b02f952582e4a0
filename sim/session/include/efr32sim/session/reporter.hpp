// efr32sim's own voice on stderr: the chip's diagnostics as they appear, the trace of register
// accesses and line events, the counters, and any other one-line message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "efr32sim/chip.hpp"

namespace efr32sim::session {

class Reporter {
  public:
    explicit Reporter(int fd) : fd_(fd) {}

    // "\r\n" while the same terminal is in raw mode, "\n" otherwise.
    void set_line_end(std::string_view line_end) { line_end_ = line_end; }
    std::string_view line_end() const { return line_end_; }
    // The firmware's bytes go to the same terminal (or file) as these lines, so a line must not
    // start in the middle of the firmware's.
    void set_shares_output(bool shares) { shares_output_ = shares; }
    // The firmware's bytes, as they were shown.
    void output_shown(std::string_view bytes);
    // Other bytes written to this reporter's own stream (the ITM's, with --itm -).
    void bytes_shown(std::string_view bytes);
    // Nothing of the firmware's stands open on the last line (any line of efr32sim's on the same
    // terminal ended it).
    bool at_line_start() const { return !mid_line_; }
    // Said after the chip's own line on an RX overrun: why frames are lost on this line.
    void set_overrun_advice(std::string advice) { overrun_advice_ = std::move(advice); }

    // "efr32sim: " text, as one line, on a fresh line of the terminal.
    void line(std::string_view text);
    // The diagnostics that appeared since the last call and, with trace, the register accesses and
    // line events among them in time order (the trace is cleared once printed).
    void flush(Chip& chip, bool trace);
    // The same, only as far as the lines of virtual time up to cycle, so that bytes of the
    // firmware's that left after cycle can follow them; flush() says the rest.
    void flush_until(Chip& chip, bool trace, uint64_t cycle);
    // The virtual time of the next line flush_until() would say (UINT64_MAX: none).
    uint64_t next_line_cycle(const Chip& chip, bool trace);
    // The counters, one per line.
    void stats(const Chip& chip);

  private:
    enum class Source : uint8_t { None, Access, LineEvent, Sleep, Diagnostic };
    struct NextLine {
        Source source = Source::None;
        uint64_t cycle = UINT64_MAX;
    };
    NextLine next_line(const Chip& chip, bool trace) const;
    void show_diagnostic(const std::string& text);

    int fd_;
    std::string line_end_ = "\n";
    bool shares_output_ = false;
    bool mid_line_ = false;         // the firmware's last byte shown was not a line end
    bool stream_mid_line_ = false;  // nor the last byte on this reporter's own stream
    std::string overrun_advice_;
    size_t diagnostics_shown_ = 0;
    // Of the chip's trace, said so far in this flush.
    size_t accesses_shown_ = 0;
    size_t events_shown_ = 0;
    size_t sleeps_shown_ = 0;
};

// "USART0+0x040" for an address inside a register block of the chip, else the bare address.
std::string describe_register(uint32_t address);

}  // namespace efr32sim::session
