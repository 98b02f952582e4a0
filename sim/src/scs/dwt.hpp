// The Data Watchpoint and Trace unit (0xE0001000-0xE0001FFF) as far as firmware uses it: DWT_CTRL
// and the cycle counter, DWT_CYCCNT, which counts the core's virtual cycles while DEMCR.TRCENA and
// DWT_CTRL.CYCCNTENA are both set (Armv7-M ARM C1.8.8). DEMCR itself lies in the System Control
// Space, which hands its TRCENA here. The profiling counters (CPI, exception, sleep, LSU, fold)
// count the cycles an instruction takes beyond its first, which this time model never has: they
// read 0. The comparators are not modelled.
#pragma once

#include <cstdint>
#include <optional>

#include "peripherals/peripheral.hpp"

namespace efr32sim {

class Dwt final : public Peripheral {
  public:
    // Offsets from 0xE0001000.
    static constexpr uint32_t DWT_CTRL = 0x000;
    static constexpr uint32_t DWT_CYCCNT = 0x004;
    static constexpr uint32_t DWT_CPICNT = 0x008;
    static constexpr uint32_t DWT_EXCCNT = 0x00C;
    static constexpr uint32_t DWT_SLEEPCNT = 0x010;
    static constexpr uint32_t DWT_LSUCNT = 0x014;
    static constexpr uint32_t DWT_FOLDCNT = 0x018;

    // DWT_CTRL
    static constexpr uint32_t DWT_CTRL_CYCCNTENA = 1u << 0;
    static constexpr uint32_t DWT_CTRL_NUMCOMP_SHIFT = 28;
    static constexpr uint32_t DWT_CTRL_NUMCOMP_MASK = 0xFu << DWT_CTRL_NUMCOMP_SHIFT;
    // The enables and tap settings software may write: CYCCNTENA up to CYCEVTENA (bits 22:0).
    static constexpr uint32_t DWT_CTRL_WRITABLE = 0x007FFFFF;
    static constexpr uint32_t kNumcomp = 4;  // the Cortex-M4's four comparators

    void reset() override;
    std::optional<uint32_t> read(uint32_t offset, uint64_t now) override;
    std::optional<uint32_t> peek(uint32_t offset, uint64_t now) override;
    bool write(uint32_t offset, uint32_t value, uint64_t now) override;
    // CYCCNT changes every cycle: a loop that reads it waits for time, never for an event.
    Poll poll(uint32_t, uint32_t, uint64_t) const override { return Poll::NotAPoll; }

    // DEMCR.TRCENA, as the System Control Space's DEMCR is written (at virtual time now).
    void set_trace_enabled(bool on, uint64_t now);
    // DEMCR.TRCENA as last written: the DWT and the ITM work while it is set.
    bool trace_enabled() const { return state_.trace_enabled; }

  private:
    bool counting() const;
    uint32_t cyccnt(uint64_t now) const;
    void rebase(uint64_t now);

    // CYCCNT, counted lazily: it held base_value at base_time and has counted every cycle since,
    // if it counts at all.
    struct State {
        uint32_t ctrl = 0;  // the writable bits
        bool trace_enabled = false;
        uint32_t base_value = 0;
        uint64_t base_time = 0;
    };
    State state_;
};

}  // namespace efr32sim
