// Figures read from efr32sim's record of register accesses and line events.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "efr32sim/chip.hpp"

namespace bench {

inline constexpr uint32_t kUsart0Txdata = efr32sim::kUsart0Base + 0x34;
inline constexpr uint32_t kUsart0If = efr32sim::kUsart0Base + 0x40;
inline constexpr uint32_t kUsart0IfTxbl = 1u << 1;
inline constexpr uint32_t kCmuOscencmd = efr32sim::kCmuBase + 0x60;
inline constexpr uint32_t kCmuStatus = efr32sim::kCmuBase + 0x90;
inline constexpr uint32_t kCmuStatusLfxordy = 1u << 9;

// Cycles from each received byte other than CR and LF (RxArrived) to the write of its echo to
// USART0 TXDATA; bytes whose echo is not found are left out.
std::vector<uint64_t> echo_latencies(const std::vector<efr32sim::Access>& trace,
                                     const std::vector<efr32sim::LineEvent>& events);

struct ResultLatency {
    uint64_t cycles = 0;      // last CR's arrival to the first digit's write to TXDATA
    uint64_t txbl_wait = 0;   // of which the core polled IF with TXBL clear (approximate)
    uint8_t first_digit = 0;  // the byte written
};

// For a trace that holds a base entry ended by CR: the time to the first result digit, the
// third TXDATA write after that CR arrived (after the CR LF that ends the entry).
std::optional<ResultLatency> result_latency(const std::vector<efr32sim::Access>& trace,
                                            const std::vector<efr32sim::LineEvent>& events);

// The cycle of the first write to TXDATA, and the byte written.
std::optional<efr32sim::Access> first_transmit(const std::vector<efr32sim::Access>& trace);

}  // namespace bench
