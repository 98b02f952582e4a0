// The Instrumentation Trace Macrocell (0xE0000000-0xE0000FFF) as firmware uses it for printf
// without a UART: the stimulus ports, their enables (ITM_TER), the control register (ITM_TCR) and
// the software lock (ITM_LAR, ITM_LSR) (Armv7-M ARM C1.7). What is written to stimulus port 0
// while ITM_TCR.ITMENA and ITM_TER bit 0 are set goes to the journal, byte by byte as a SWO viewer
// shows it; the other ports' writes go nowhere. The ITM works only while DEMCR.TRCENA is set: with
// it clear every write is ignored. While the lock is set (as at reset, until ITM_LAR is written
// with its key) the writes to TER, TPR and TCR are ignored; the stimulus ports do not lock.
#pragma once

#include <cstdint>
#include <optional>

#include "observe/journal.hpp"
#include "peripherals/peripheral.hpp"
#include "scs/dwt.hpp"

namespace efr32sim {

class Itm final : public Peripheral {
  public:
    // Offsets from 0xE0000000.
    static constexpr uint32_t ITM_STIM0 = 0x000;  // ITM_STIM0-31, a word each
    static constexpr uint32_t kStimulusPorts = 32;
    static constexpr uint32_t ITM_TER = 0xE00;
    static constexpr uint32_t ITM_TPR = 0xE40;
    static constexpr uint32_t ITM_TCR = 0xE80;
    static constexpr uint32_t ITM_LAR = 0xFB0;
    static constexpr uint32_t ITM_LSR = 0xFB4;

    // ITM_STIMx, read: the port's FIFO can take a write.
    static constexpr uint32_t ITM_STIM_FIFOREADY = 1u << 0;
    // ITM_TCR
    static constexpr uint32_t ITM_TCR_ITMENA = 1u << 0;
    // ITMENA, TSENA, SYNCENA, TXENA, SWOENA (4:0), TSPrescale and GTSFREQ (11:8), TraceBusID
    // (22:16); BUSY (bit 23) reads 0: nothing waits to go out here.
    static constexpr uint32_t ITM_TCR_WRITABLE = 0x007F0F1F;
    static constexpr uint32_t ITM_TPR_WRITABLE = 0xF;  // one bit for each eight ports
    // ITM_LAR's key, and ITM_LSR: SLI (the lock is there) and SLK (it is set).
    static constexpr uint32_t kLarKey = 0xC5ACCE55;
    static constexpr uint32_t ITM_LSR_SLI = 1u << 0;
    static constexpr uint32_t ITM_LSR_SLK = 1u << 1;

    Itm(Journal& journal, const Dwt& dwt) : journal_(journal), dwt_(dwt) {}

    void reset() override;
    std::optional<uint32_t> read(uint32_t offset, uint64_t now) override;
    std::optional<uint32_t> peek(uint32_t offset, uint64_t now) override;
    bool write(uint32_t offset, uint32_t value, uint64_t now) override;
    // A stimulus port takes the bytes written, byte, halfword or word.
    bool write_bytes(uint32_t offset, uint32_t value, unsigned size, uint64_t now) override;
    // The stimulus ports are always ready: no read of them waits.
    Poll poll(uint32_t, uint32_t, uint64_t) const override { return Poll::NotAPoll; }

  private:
    bool stimulus(uint32_t offset) const { return offset < kStimulusPorts * 4; }

    struct State {
        uint32_t ter = 0;
        uint32_t tpr = 0;
        uint32_t tcr = 0;
        bool locked = true;
    };
    Journal& journal_;
    const Dwt& dwt_;
    State state_;
};

}  // namespace efr32sim
