// The terminal's bytes onto USART0's line, typed or at line rate, read from the link only as fast
// as the line or the firmware takes them: what waits in memory stays a few kilobytes, whatever the
// input (the rest waits with the peer, in a pipe, a file or a terminal).
#pragma once

#include <cstddef>
#include <cstdint>

#include "efr32sim/chip.hpp"
#include "efr32sim/session/terminal_link.hpp"

namespace efr32sim::session {

enum class Pacing {
    Typed,     // each byte when the firmware is ready for it (Chip::type): none is lost
    LineRate,  // back to back at the terminal's baud as they come (Chip::paste), as a board gets
               // them: a firmware that does not read in time loses frames
};

// Bytes handed to the chip ahead of the line, at most.
inline constexpr size_t kReadAhead = 4096;
// Instructions a run may take while line-rate input is queued: a firmware spends instructions on
// every frame that reaches it (a bare echo about 16, radix more), so the queue outlasts a run and
// the next top-up keeps the frames back to back.
inline constexpr uint64_t kLineRateChunk = 16384;

class TerminalFeed {
  public:
    TerminalFeed(Chip& chip, TerminalLink& link, Pacing pacing)
        : chip_(chip), link_(link), pacing_(pacing) {}

    // The chip has room for more of the link's bytes.
    bool wants_input() const { return chip_.input_queued() < kReadAhead; }
    // Hands the bytes the link has now to the chip, as many as there is room for; true if any.
    bool take();
    // The instructions the next run may take, at most `wanted`.
    uint64_t chunk(uint64_t wanted) const;

  private:
    Chip& chip_;
    TerminalLink& link_;
    Pacing pacing_;
};

// Frames from the terminal that never reached the firmware: overruns, and frames that came while
// the receiver was off or its pin or route not set.
uint32_t frames_lost(const Counters& counters);

}  // namespace efr32sim::session
