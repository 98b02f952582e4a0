// The one face every register block shows the bus: word reads with and without side effects,
// writes, a reset that sets every register, the time of its next event, a change counter, and the
// model's own answer to "is this read a poll, and a wait for what".
#pragma once

#include <cstdint>
#include <optional>

namespace efr32sim {

// What a read that repeats is waiting for, as the register's own model knows it.
enum class Poll : uint8_t {
    NotAPoll,  // the read changes state (a receive buffer pop), or the register never changes
               // (an ID, a constant): never a busy-wait
    Event,     // waits for the model's next event; with none to come the core is stalled
    Input,     // waits for a byte from the terminal, and none is on the line
    ClockOff,  // a read of a block whose clock is off: 0 until the firmware turns the clock on
};

class Peripheral {
  public:
    virtual ~Peripheral() = default;

    // Every register to its reset value; what lies outside the chip (the terminal) is kept.
    virtual void reset() = 0;
    // The word at a word-aligned offset, as the core reads it at virtual time now (reads may have
    // side effects). nullopt: no register is modelled there.
    virtual std::optional<uint32_t> read(uint32_t offset, uint64_t now) = 0;
    // The same word as a debugger sees it: the registers are left as they are.
    virtual std::optional<uint32_t> peek(uint32_t offset, uint64_t now) = 0;
    // A word written by the core at virtual time now. false: no register is modelled there.
    virtual bool write(uint32_t offset, uint32_t value, uint64_t now) = 0;
    // A write of size bytes (1, 2 or 4, within one word) at any offset, value in its low bytes.
    // By default the bytes land in place in a word whose other bytes are 0; a model whose
    // registers keep their other bytes on a narrow write says so here.
    virtual bool write_bytes(uint32_t offset, uint32_t value, unsigned size, uint64_t now) {
        const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (size * 8)) - 1;
        return write(offset & ~3u, (value & mask) << ((offset & 3) * 8), now);
    }

    // When the model next changes by itself (nullopt: not until the core acts).
    virtual std::optional<uint64_t> next_event(uint64_t) const { return std::nullopt; }
    // Changes whenever the model's state changes; equal versions mean nothing moved. Kept here,
    // not behind a virtual call: the bus sums it over the blocks at every poll.
    uint64_t version() const { return version_; }
    // The interrupt requests it raises at virtual time now: bit n for its n-th line, whose IRQ
    // number the block table gives.
    virtual uint32_t interrupt_lines(uint64_t) { return 0; }
    // What a read of this register that gave value waits for.
    virtual Poll poll(uint32_t, uint32_t, uint64_t) const { return Poll::Event; }

  protected:
    uint64_t version_ = 0;  // each model counts its own changes
};

}  // namespace efr32sim
