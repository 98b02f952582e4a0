// USART0 in asynchronous mode: a two-entry TX buffer in front of the shift register, a two-entry RX
// buffer with one more frame held in the shift register, and a receiver that samples the terminal's
// waveform at its own baud. State advances lazily to the virtual time of each access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fifo.hpp"
#include "gpio.hpp"
#include "journal.hpp"
#include "terminal_line.hpp"

namespace efr32sim {

class Usart0 {
  public:
    static constexpr uint32_t CTRL = 0x00;
    static constexpr uint32_t FRAME = 0x04;
    static constexpr uint32_t TRIGCTRL = 0x08;
    static constexpr uint32_t CMD = 0x0C;
    static constexpr uint32_t STATUS = 0x10;
    static constexpr uint32_t CLKDIV = 0x14;
    static constexpr uint32_t RXDATAX = 0x18;
    static constexpr uint32_t RXDATA = 0x1C;
    static constexpr uint32_t RXDATAXP = 0x28;
    static constexpr uint32_t TXDATAX = 0x30;
    static constexpr uint32_t TXDATA = 0x34;
    static constexpr uint32_t IF = 0x40;
    static constexpr uint32_t IFS = 0x44;
    static constexpr uint32_t IFC = 0x48;
    static constexpr uint32_t IEN = 0x4C;
    static constexpr uint32_t TIMING = 0x60;
    static constexpr uint32_t ROUTEPEN = 0x74;
    static constexpr uint32_t ROUTELOC0 = 0x78;
    static constexpr uint32_t ROUTELOC1 = 0x7C;

    // CMD
    static constexpr uint32_t RXEN = 1u << 0;
    static constexpr uint32_t RXDIS = 1u << 1;
    static constexpr uint32_t TXEN = 1u << 2;
    static constexpr uint32_t TXDIS = 1u << 3;
    static constexpr uint32_t CLEARTX = 1u << 10;
    static constexpr uint32_t CLEARRX = 1u << 11;
    // STATUS
    static constexpr uint32_t STATUS_RXENS = 1u << 0;
    static constexpr uint32_t STATUS_TXENS = 1u << 1;
    static constexpr uint32_t STATUS_TXC = 1u << 5;
    static constexpr uint32_t STATUS_TXBL = 1u << 6;
    static constexpr uint32_t STATUS_RXDATAV = 1u << 7;
    static constexpr uint32_t STATUS_RXFULL = 1u << 8;
    static constexpr uint32_t STATUS_TXIDLE = 1u << 13;
    // IF, IFS, IFC, IEN
    static constexpr uint32_t IF_TXC = 1u << 0;
    static constexpr uint32_t IF_TXBL = 1u << 1;
    static constexpr uint32_t IF_RXDATAV = 1u << 2;
    static constexpr uint32_t IF_RXFULL = 1u << 3;
    static constexpr uint32_t IF_RXOF = 1u << 4;
    static constexpr uint32_t IF_RXUF = 1u << 5;
    static constexpr uint32_t IF_TXOF = 1u << 6;
    static constexpr uint32_t IF_FERR = 1u << 8;
    static constexpr uint32_t kIfLevels = IF_TXBL | IF_RXDATAV;
    static constexpr uint32_t kIfMask = 0x1FFFF;
    // RXDATAX
    static constexpr uint32_t RXDATAX_FERR = 1u << 15;
    // ROUTEPEN
    static constexpr uint32_t RXPEN = 1u << 0;
    static constexpr uint32_t TXPEN = 1u << 1;

    static constexpr uint32_t kTxPin = 0;  // PA0 at location 0
    static constexpr uint32_t kRxPin = 1;  // PA1 at location 0

    Usart0(Journal& journal, const Gpio& gpio) : journal_(journal), gpio_(gpio) {}
    void reset(uint32_t terminal_baud);

    // Register access at virtual time now (advance(now) first). nullopt / false: not modelled.
    std::optional<uint32_t> read(uint32_t offset, uint64_t now);
    std::optional<uint32_t> peek(uint32_t offset) const;
    bool write(uint32_t offset, uint32_t value, uint64_t now);
    // Pin modes or routing changed elsewhere (GPIO): re-evaluate the receiver's connection.
    void pins_changed(uint64_t now);

    void advance(uint64_t now);
    std::optional<uint64_t> next_event() const;
    uint64_t version() const { return version_; }
    // When the model last changed state by itself or by a read (not counting register writes).
    uint64_t last_event() const { return last_event_; }

    // Terminal side.
    void paste(uint8_t byte, uint64_t now);
    bool line_idle(uint64_t now) const;
    bool rx_empty() const { return rx_buffer_.empty() && !rx_shift_; }
    bool tx_busy() const { return tx_shift_.has_value() || !tx_buffer_.empty(); }
    void set_terminal_baud(uint32_t baud) { line_.set_baud(baud); }
    double baud() const;

  private:
    struct RxFrame {
        uint8_t byte = 0;
        bool framing_error = false;
    };
    struct Sampled {
        double edge = 0;
        double done = 0;  // middle of the stop bit
        RxFrame frame;
    };
    struct Shifting {
        uint8_t byte = 0;
        double end = 0;
    };

    double bit_time() const { return 16.0 * (1.0 + (clkdiv_ & 0x7FFFF8) / 256.0); }
    bool rx_connected() const;
    bool tx_connected() const;
    uint32_t if_value() const;
    uint32_t status_value() const;
    uint32_t rx_head_value(bool extended) const;
    uint32_t pop_rx(uint64_t now, bool extended);
    void push_tx(uint8_t byte, uint64_t now);
    void start_tx(double at);
    void finish_tx(uint64_t cycle);
    void finish_rx(const Sampled& sampled, uint64_t cycle);
    void drop_line_frame(uint64_t cycle);
    const std::optional<Sampled>& next_sampled() const;
    void receiver_moved() { sampled_valid_ = false; }

    Journal& journal_;
    const Gpio& gpio_;
    TerminalLine line_;

    uint32_t ctrl_ = 0;
    uint32_t frame_ = 0x1005;
    uint32_t trigctrl_ = 0;
    uint32_t clkdiv_ = 0;
    uint32_t ien_ = 0;
    uint32_t timing_ = 0;
    uint32_t routepen_ = 0;
    uint32_t routeloc0_ = 0;
    uint32_t routeloc1_ = 0;
    uint32_t if_sticky_ = 0;
    bool tx_enabled_ = false;
    bool rx_enabled_ = false;
    bool txc_status_ = false;

    Fifo<uint8_t, 2> tx_buffer_;
    std::optional<Shifting> tx_shift_;
    Fifo<RxFrame, 2> rx_buffer_;
    std::optional<RxFrame> rx_shift_;

    bool rx_was_connected_ = false;
    double search_from_ = 0;  // the receiver looks for a start bit from here
    mutable bool sampled_valid_ = false;
    mutable std::optional<Sampled> sampled_;

    uint64_t last_event_ = 0;
    uint64_t due_ = 0;  // next event, valid while due_version_ == version_
    uint64_t due_version_ = UINT64_MAX;
    uint64_t advanced_to_ = 0;  // virtual time the model has caught up to
    uint64_t version_ = 0;
};

}  // namespace efr32sim
