// USART0 in asynchronous mode: a two-entry TX buffer in front of the shift register, a two-entry RX
// buffer with one more frame held in the shift register, and a receiver that samples the terminal's
// waveform at its own baud. State advances lazily to the virtual time of each access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "observe/journal.hpp"
#include "peripherals/fifo.hpp"
#include "peripherals/gpio.hpp"
#include "peripherals/peripheral.hpp"
#include "peripherals/serial_port.hpp"
#include "peripherals/terminal_line.hpp"

namespace efr32sim {

class Usart0 final : public Peripheral, public PinListener, public SerialPort {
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
    static constexpr uint32_t CMD_RXEN = 1u << 0;
    static constexpr uint32_t CMD_RXDIS = 1u << 1;
    static constexpr uint32_t CMD_TXEN = 1u << 2;
    static constexpr uint32_t CMD_TXDIS = 1u << 3;
    static constexpr uint32_t CMD_CLEARTX = 1u << 10;
    static constexpr uint32_t CMD_CLEARRX = 1u << 11;
    // STATUS
    static constexpr uint32_t STATUS_RXENS = 1u << 0;
    static constexpr uint32_t STATUS_TXENS = 1u << 1;
    static constexpr uint32_t STATUS_TXC = 1u << 5;
    static constexpr uint32_t STATUS_TXBL = 1u << 6;
    static constexpr uint32_t STATUS_RXDATAV = 1u << 7;
    static constexpr uint32_t STATUS_RXFULL = 1u << 8;
    static constexpr uint32_t STATUS_TXIDLE = 1u << 13;
    // CLKDIV
    static constexpr uint32_t CLKDIV_DIV_SHIFT = 3;
    static constexpr uint32_t CLKDIV_DIV_MASK = 0xFFFFFu << CLKDIV_DIV_SHIFT;  // bits 22:3
    // IF, IFS, IFC, IEN
    static constexpr uint32_t IF_TXC = 1u << 0;
    static constexpr uint32_t IF_TXBL = 1u << 1;
    static constexpr uint32_t IF_RXDATAV = 1u << 2;
    static constexpr uint32_t IF_RXFULL = 1u << 3;
    static constexpr uint32_t IF_RXOF = 1u << 4;
    static constexpr uint32_t IF_RXUF = 1u << 5;
    static constexpr uint32_t IF_TXOF = 1u << 6;
    static constexpr uint32_t IF_TXUF = 1u << 7;
    static constexpr uint32_t IF_PERR = 1u << 8;
    static constexpr uint32_t IF_FERR = 1u << 9;
    static constexpr uint32_t IF_TXIDLE = 1u << 13;
    static constexpr uint32_t IF_MASK = 0x1FFFF;                 // the flags, bits 16:0
    static constexpr uint32_t kIfLevels = IF_TXBL | IF_RXDATAV;  // follow the buffers, not IFS/IFC
    // The flags that drive the TX interrupt line (USART0_TX); the others drive USART0_RX.
    static constexpr uint32_t kIfTxLine = IF_TXC | IF_TXBL | IF_TXOF | IF_TXUF | IF_TXIDLE;
    // RXDATAX
    static constexpr uint32_t RXDATAX_FERR = 1u << 15;
    // ROUTEPEN
    static constexpr uint32_t ROUTEPEN_RXPEN = 1u << 0;
    static constexpr uint32_t ROUTEPEN_TXPEN = 1u << 1;
    static constexpr uint32_t ROUTEPEN_CSPEN = 1u << 2;
    static constexpr uint32_t ROUTEPEN_CLKPEN = 1u << 3;
    // ROUTELOC0
    static constexpr uint32_t ROUTELOC0_RXLOC_SHIFT = 0;
    static constexpr uint32_t ROUTELOC0_RXLOC_MASK = 0x3Fu << ROUTELOC0_RXLOC_SHIFT;
    static constexpr uint32_t ROUTELOC0_TXLOC_SHIFT = 8;
    static constexpr uint32_t ROUTELOC0_TXLOC_MASK = 0x3Fu << ROUTELOC0_TXLOC_SHIFT;

    static constexpr uint32_t kTxPin = 0;  // PA0 at location 0
    static constexpr uint32_t kRxPin = 1;  // PA1 at location 0
    // Frames each of the TX and RX buffers holds, besides the shift register.
    static constexpr size_t kBufferDepth = 2;
    static constexpr double kOversampling = 16;  // receiver clocks per bit
    static constexpr int kFrameBits = 10;        // start, 8 data, stop (8N1)

    Usart0(Journal& journal, const Gpio& gpio, uint32_t terminal_baud)
        : journal_(journal), gpio_(gpio), terminal_baud_(terminal_baud), line_(terminal_baud) {}

    // Register access at virtual time now (the model first catches up to now).
    void reset() override;
    std::optional<uint32_t> read(uint32_t offset, uint64_t now) override;
    std::optional<uint32_t> peek(uint32_t offset, uint64_t now) override;
    bool write(uint32_t offset, uint32_t value, uint64_t now) override;
    std::optional<uint64_t> next_event(uint64_t now) const override;
    // RXDATA pops the receive buffer; IF or STATUS with TXBL set and RXDATAV clear is a wait for
    // the terminal; any other flag waits for the line.
    Poll poll(uint32_t offset, uint32_t value, uint64_t now) const override;
    // Line 0 USART0_RX, line 1 USART0_TX: IF & IEN over the flags of each.
    uint32_t interrupt_lines(uint64_t now) override;

    // Pin modes or routing changed in the GPIO: re-evaluate the receiver's connection.
    void pins_changed(uint64_t now) override;

    // The terminal's side.
    void catch_up(uint64_t now) override { advance(now); }
    // Frames accepted for sending (in the TX buffer or the shift register) have yet to go out.
    bool transmitting() const { return tx_busy(); }
    void send(uint8_t byte, uint64_t earliest) override;
    bool line_idle(uint64_t now) const override;
    size_t frames_on_line(uint64_t now) const override { return line_.frames_after(now); }
    bool ready_for_input(uint64_t now) const override { return rx_empty() && line_idle(now); }
    uint64_t last_event() const override { return state_.last_event; }
    void set_terminal_baud(uint32_t baud) override;
    double baud() const override;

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
    // Everything the USART's reset sets, at its reset value.
    struct State {
        uint32_t ctrl = 0;
        uint32_t frame = 0x1005;  // 8 data bits, no parity, 1 stop bit
        uint32_t trigctrl = 0;
        uint32_t clkdiv = 0;
        uint32_t ien = 0;
        uint32_t timing = 0;
        uint32_t routepen = 0;
        uint32_t routeloc0 = 0;
        uint32_t routeloc1 = 0;
        uint32_t if_sticky = 0;
        bool tx_enabled = false;
        bool rx_enabled = false;
        bool txc_status = false;

        Fifo<uint8_t, kBufferDepth> tx_buffer;
        std::optional<Shifting> tx_shift;
        Fifo<RxFrame, kBufferDepth> rx_buffer;
        std::optional<RxFrame> rx_shift;

        bool rx_was_connected = false;
        double search_from = 0;  // the receiver looks for a start bit from here
        uint64_t last_event = 0;
        uint64_t advanced_to = 0;  // virtual time the model has caught up to
    };

    double bit_time() const;
    bool rx_empty() const { return state_.rx_buffer.empty() && !state_.rx_shift; }
    bool tx_busy() const { return state_.tx_shift.has_value() || !state_.tx_buffer.empty(); }
    bool rx_connected() const;
    bool tx_connected() const;
    std::optional<uint32_t> value_of(uint32_t offset) const;  // the register as it stands
    uint32_t if_value() const;
    uint32_t status_value() const;
    uint32_t rx_head_value(bool extended) const;
    uint32_t pop_rx(uint64_t now, bool extended);
    void advance(uint64_t now);
    void push_tx(uint8_t byte, uint64_t now);
    void command(uint32_t value, uint64_t now);
    void start_tx(double at);
    void finish_tx(uint64_t cycle);
    // TXBL and RXDATAV as they stand now, at time at, for the signal observer.
    void show_flags(double at);
    void finish_rx(const Sampled& sampled, uint64_t cycle);
    void drop_line_frame(uint64_t cycle);
    const std::optional<Sampled>& next_sampled() const;
    void receiver_moved() { sampled_valid_ = false; }

    Journal& journal_;
    const Gpio& gpio_;
    uint32_t terminal_baud_;
    TerminalLine line_;
    State state_;

    // Caches, valid while nothing moved.
    mutable bool sampled_valid_ = false;
    mutable std::optional<Sampled> sampled_;
    uint64_t due_ = 0;  // next event, valid while due_version_ == version_
    uint64_t due_version_ = UINT64_MAX;
};

}  // namespace efr32sim
