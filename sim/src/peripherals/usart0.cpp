#include "peripherals/usart0.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace efr32sim {
namespace {

uint64_t cycle_of(double time) {
    return static_cast<uint64_t>(std::ceil(time));
}

std::optional<uint64_t> earliest(std::optional<uint64_t> a, std::optional<uint64_t> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

}  // namespace

void Usart0::reset() {
    state_ = State{};
    line_ = TerminalLine(terminal_baud_);
    receiver_moved();
    due_version_ = UINT64_MAX;
    ++version_;
}

void Usart0::set_terminal_baud(uint32_t baud) {
    terminal_baud_ = baud;
    line_.set_baud(baud);
}

double Usart0::bit_time() const {
    // baud = HFPERCLK / (16 x (1 + CLKDIV / 256)): CLKDIV's fraction is in 1/256ths
    return kOversampling * (1.0 + state_.clkdiv / 256.0);
}

double Usart0::baud() const {
    if (state_.clkdiv == 0) {
        return 0;
    }
    return static_cast<double>(kHfclkHz) / bit_time();
}

bool Usart0::rx_connected() const {
    return state_.rx_enabled && gpio_.port_a_mode(kRxPin) == Gpio::kModeInput &&
           (state_.routepen & ROUTEPEN_RXPEN) != 0 &&
           (state_.routeloc0 & ROUTELOC0_RXLOC_MASK) == 0;
}

bool Usart0::tx_connected() const {
    return gpio_.port_a_mode(kTxPin) == Gpio::kModePushPull &&
           (state_.routepen & ROUTEPEN_TXPEN) != 0 &&
           (state_.routeloc0 & ROUTELOC0_TXLOC_MASK) == 0;
}

uint32_t Usart0::if_value() const {
    return state_.if_sticky | (state_.tx_buffer.empty() ? IF_TXBL : 0) |
           (state_.rx_buffer.empty() ? 0 : IF_RXDATAV);
}

uint32_t Usart0::status_value() const {
    return (state_.rx_enabled ? STATUS_RXENS : 0) | (state_.tx_enabled ? STATUS_TXENS : 0) |
           (state_.txc_status ? STATUS_TXC : 0) | (state_.tx_buffer.empty() ? STATUS_TXBL : 0) |
           (state_.rx_buffer.empty() ? 0 : STATUS_RXDATAV) |
           (state_.rx_buffer.full() ? STATUS_RXFULL : 0) | (tx_busy() ? 0 : STATUS_TXIDLE);
}

uint32_t Usart0::rx_head_value(bool extended) const {
    if (state_.rx_buffer.empty()) {
        return 0;
    }
    const RxFrame& head = state_.rx_buffer.front();
    return head.byte | (extended && head.framing_error ? RXDATAX_FERR : 0);
}

std::optional<uint32_t> Usart0::peek(uint32_t offset, uint64_t now) {
    advance(now);
    return value_of(offset);
}

std::optional<uint32_t> Usart0::value_of(uint32_t offset) const {
    switch (offset) {
        case CTRL:
            return state_.ctrl;
        case FRAME:
            return state_.frame;
        case TRIGCTRL:
            return state_.trigctrl;
        case CMD:
        case TXDATAX:
        case TXDATA:
        case IFS:
        case IFC:
            return 0;
        case STATUS:
            return status_value();
        case CLKDIV:
            return state_.clkdiv;
        case RXDATAX:
        case RXDATAXP:
            return rx_head_value(true);
        case RXDATA:
            return rx_head_value(false);
        case IF:
            return if_value();
        case IEN:
            return state_.ien;
        case TIMING:
            return state_.timing;
        case ROUTEPEN:
            return state_.routepen;
        case ROUTELOC0:
            return state_.routeloc0;
        case ROUTELOC1:
            return state_.routeloc1;
        default:
            return std::nullopt;
    }
}

std::optional<uint32_t> Usart0::read(uint32_t offset, uint64_t now) {
    advance(now);
    if (offset == RXDATA || offset == RXDATAX) {
        return pop_rx(now, offset == RXDATAX);
    }
    return value_of(offset);
}

uint32_t Usart0::interrupt_lines(uint64_t now) {
    advance(now);
    const uint32_t raised = if_value() & state_.ien;
    return ((raised & ~kIfTxLine) != 0 ? 1u : 0u) | ((raised & kIfTxLine) != 0 ? 2u : 0u);
}

Poll Usart0::poll(uint32_t offset, uint32_t value, uint64_t) const {
    switch (offset) {
        case RXDATA:
        case RXDATAX:
            return Poll::NotAPoll;
        case IF:
            return (value & IF_TXBL) && !(value & IF_RXDATAV) ? Poll::Input : Poll::Event;
        case STATUS:
            return (value & STATUS_TXBL) && !(value & STATUS_RXDATAV) ? Poll::Input : Poll::Event;
        default:
            return Poll::Event;
    }
}

bool Usart0::write(uint32_t offset, uint32_t value, uint64_t now) {
    advance(now);
    ++version_;
    switch (offset) {
        case CTRL:
            state_.ctrl = value;
            break;
        case FRAME:
            state_.frame = value;
            break;
        case TRIGCTRL:
            state_.trigctrl = value;
            break;
        case CMD:
            command(value, now);
            break;
        case CLKDIV:
            state_.clkdiv = value & CLKDIV_DIV_MASK;
            receiver_moved();
            break;
        case TXDATAX:
        case TXDATA:
            push_tx(static_cast<uint8_t>(value), now);
            break;
        case IFS:
            state_.if_sticky |= value & IF_MASK & ~kIfLevels;
            break;
        case IFC:
            state_.if_sticky &= ~(value & IF_MASK & ~kIfLevels);
            break;
        case IEN:
            state_.ien = value & IF_MASK;
            break;
        case TIMING:
            state_.timing = value;
            break;
        case ROUTEPEN:
            state_.routepen =
                value & (ROUTEPEN_RXPEN | ROUTEPEN_TXPEN | ROUTEPEN_CSPEN | ROUTEPEN_CLKPEN);
            break;
        case ROUTELOC0:
            state_.routeloc0 = value;
            break;
        case ROUTELOC1:
            state_.routeloc1 = value;
            break;
        case STATUS:
        case RXDATAX:
        case RXDATA:
        case RXDATAXP:
        case IF:
            break;  // read-only
        default:
            --version_;
            return false;
    }
    pins_changed(now);
    show_flags(static_cast<double>(now));
    return true;
}

// CMD: the receiver's and transmitter's enables and disables, and the clears of each side's buffer
// and shift register; a transmitter just enabled starts on what its buffer holds.
void Usart0::command(uint32_t value, uint64_t now) {
    if (value & CMD_RXDIS) {
        state_.rx_enabled = false;
    }
    if (value & CMD_RXEN) {
        state_.rx_enabled = true;
    }
    if (value & CMD_TXDIS) {
        state_.tx_enabled = false;
    }
    if (value & CMD_TXEN) {
        state_.tx_enabled = true;
    }
    if (value & CMD_CLEARTX) {
        state_.tx_buffer.clear();
        state_.tx_shift.reset();
        journal_.signals.cut(Signal::PA0, static_cast<double>(now));
    }
    if (value & CMD_CLEARRX) {
        state_.rx_buffer.clear();
        state_.rx_shift.reset();
    }
    if (state_.tx_enabled && !state_.tx_shift && !state_.tx_buffer.empty()) {
        start_tx(static_cast<double>(now));
    }
}

void Usart0::pins_changed(uint64_t now) {
    const bool connected = rx_connected();
    if (connected != state_.rx_was_connected) {
        advance(now);
        state_.rx_was_connected = connected;
        state_.search_from = static_cast<double>(now);
        receiver_moved();
        ++version_;
        state_.last_event = now;
    }
}

void Usart0::push_tx(uint8_t byte, uint64_t now) {
    if (state_.tx_buffer.full()) {
        state_.if_sticky |= IF_TXOF;
        ++journal_.counters.tx_overflows;
        char line[160];
        std::snprintf(line, sizeof line,
                      "TX overflow: TXDATA written with the TX buffer full at cycle %llu (%s)",
                      static_cast<unsigned long long>(now), journal_.location().c_str());
        journal_.diagnose(Diagnostic::TxOverflow, "tx-overflow", now, line);
        return;
    }
    state_.tx_buffer.push_back(byte);
    state_.txc_status = false;
    if (state_.tx_enabled && !state_.tx_shift) {
        start_tx(static_cast<double>(now));
    }
}

void Usart0::start_tx(double at) {
    state_.tx_shift = Shifting{state_.tx_buffer.front(), at + kFrameBits * bit_time()};
    state_.tx_buffer.pop_front();
    if (journal_.signals.on() && tx_connected()) {
        journal_.signals.frame(Signal::PA0, at, bit_time(), state_.tx_shift->byte);
    }
}

void Usart0::show_flags(double at) {
    if (journal_.signals.on()) {
        journal_.signals.level(Signal::TXBL, at, state_.tx_buffer.empty());
        journal_.signals.level(Signal::RXDATAV, at, !state_.rx_buffer.empty());
        journal_.signals.settle(static_cast<double>(state_.last_event));
    }
}

void Usart0::finish_tx(uint64_t cycle) {
    const Shifting done = *state_.tx_shift;
    state_.tx_shift.reset();
    state_.last_event = cycle;
    if (tx_connected()) {
        journal_.deliver(done.byte, cycle);
        journal_.line_event(cycle, LineEvent::TxDelivered, done.byte, false);
    } else {
        ++journal_.counters.tx_dropped;
        char line[160];
        std::snprintf(line, sizeof line,
                      "TX dropped: frame 0x%02x sent with PA0 not push-pull or the TX route not "
                      "set, at cycle %llu",
                      done.byte, static_cast<unsigned long long>(cycle));
        journal_.diagnose(Diagnostic::TxDropped, "tx-dropped", cycle, line);
    }
    if (state_.tx_enabled && !state_.tx_buffer.empty()) {
        start_tx(done.end);
    } else {
        state_.if_sticky |= IF_TXC;
        state_.txc_status = true;
    }
    ++version_;
    show_flags(static_cast<double>(cycle));
}

uint32_t Usart0::pop_rx(uint64_t now, bool extended) {
    ++version_;
    state_.last_event = now;
    if (state_.rx_buffer.empty()) {
        state_.if_sticky |= IF_RXUF;
        return 0;
    }
    const uint32_t value = rx_head_value(extended);
    state_.rx_buffer.pop_front();
    if (state_.rx_shift) {
        state_.rx_buffer.push_back(*state_.rx_shift);
        journal_.line_event(now, LineEvent::RxArrived, state_.rx_shift->byte,
                            state_.rx_shift->framing_error);
        state_.rx_shift.reset();
    }
    show_flags(static_cast<double>(now));
    return value;
}

void Usart0::finish_rx(const Sampled& sampled, uint64_t cycle) {
    state_.search_from = sampled.done;
    receiver_moved();
    ++version_;
    state_.last_event = cycle;
    const RxFrame& frame = sampled.frame;
    if (frame.framing_error) {
        ++journal_.counters.rx_framing_errors;
        state_.if_sticky |= IF_FERR;
    }
    if (!state_.rx_buffer.full()) {
        state_.rx_buffer.push_back(frame);
        journal_.line_event(cycle, LineEvent::RxArrived, frame.byte, frame.framing_error);
        if (state_.rx_buffer.full()) {
            state_.if_sticky |= IF_RXFULL;
        }
    } else if (!state_.rx_shift) {
        state_.rx_shift = frame;
    } else {
        // The buffer and the shift register are full: the frame that waited in the shift
        // register is lost, and the one arriving takes its place.
        const RxFrame lost = *state_.rx_shift;
        state_.rx_shift = frame;
        state_.if_sticky |= IF_RXOF;
        ++journal_.counters.rx_overruns;
        journal_.line_event(cycle, LineEvent::RxLost, lost.byte, lost.framing_error);
        char line[256];
        std::snprintf(line, sizeof line,
                      "RX overrun: frame 0x%02x lost at cycle %llu (core at %s): a frame arrived "
                      "while the receiver held %zu, %zu in its RX buffer and the lost one in its "
                      "shift register",
                      lost.byte, static_cast<unsigned long long>(cycle),
                      journal_.location_at(cycle).c_str(), kBufferDepth + 1, kBufferDepth);
        journal_.diagnose(Diagnostic::RxOverrun, "rx-overrun", cycle, line);
    }
    show_flags(static_cast<double>(cycle));
}

void Usart0::drop_line_frame(uint64_t cycle) {
    const uint8_t byte = line_.frames().front().byte;
    line_.pop_front();
    receiver_moved();
    ++version_;
    state_.last_event = cycle;
    ++journal_.counters.rx_dropped;
    journal_.line_event(cycle, LineEvent::RxLost, byte, false);
}

const std::optional<Usart0::Sampled>& Usart0::next_sampled() const {
    if (sampled_valid_) {
        return sampled_;
    }
    sampled_valid_ = true;
    sampled_.reset();
    const double bit = bit_time();
    double from = state_.search_from;
    while (auto edge = line_.next_falling_edge(from)) {
        const double start_middle = *edge + 0.5 * bit;
        if (line_.level(start_middle) != 0) {
            from = start_middle;  // too short to be a start bit
            continue;
        }
        Sampled sampled{*edge, *edge + (kFrameBits - 0.5) * bit, {}};
        for (int k = 1; k <= 8; ++k) {
            if (line_.level(*edge + (k + 0.5) * bit) != 0) {
                sampled.frame.byte |= static_cast<uint8_t>(1u << (k - 1));
            }
        }
        sampled.frame.framing_error = line_.level(sampled.done) == 0;
        sampled_ = sampled;
        break;
    }
    return sampled_;
}

void Usart0::advance(uint64_t now) {
    state_.advanced_to = std::max(state_.advanced_to, now);
    if (due_version_ == version_ && now < due_) {
        return;  // nothing falls due before the next event
    }
    for (;;) {
        const std::optional<uint64_t> tx_at =
            state_.tx_shift ? std::optional<uint64_t>(cycle_of(state_.tx_shift->end))
                            : std::nullopt;
        std::optional<uint64_t> rx_at;
        if (state_.rx_was_connected) {
            if (const auto& sampled = next_sampled()) {
                rx_at = cycle_of(sampled->done);
            }
        } else if (!line_.frames().empty()) {
            rx_at = cycle_of(line_.frames().front().end());
        }
        if (tx_at && *tx_at <= now && (!rx_at || *tx_at <= *rx_at)) {
            finish_tx(*tx_at);
        } else if (rx_at && *rx_at <= now) {
            if (state_.rx_was_connected) {
                finish_rx(*next_sampled(), *rx_at);
            } else {
                drop_line_frame(*rx_at);
            }
        } else {
            break;
        }
    }
    if (state_.rx_was_connected && !line_.frames().empty()) {
        double keep = static_cast<double>(now);
        if (const auto& sampled = next_sampled()) {
            keep = std::min(keep, sampled->edge);
        }
        if (line_.frames().front().end() <= keep) {
            line_.forget_until(keep);
            receiver_moved();
        }
    }
    due_ = next_event(now).value_or(UINT64_MAX);
    due_version_ = version_;
    if (journal_.signals.on()) {
        journal_.signals.settle(static_cast<double>(state_.last_event));
    }
}

std::optional<uint64_t> Usart0::next_event(uint64_t) const {
    std::optional<uint64_t> at;
    if (state_.tx_shift) {
        at = cycle_of(state_.tx_shift->end);
    }
    if (state_.rx_was_connected) {
        if (const auto& sampled = next_sampled()) {
            at = earliest(at, cycle_of(sampled->done));
        }
        // The line falling idle is an event too: the firmware may be waiting for it.
        if (!line_.frames().empty() && cycle_of(line_.frames().back().end()) > state_.advanced_to) {
            at = earliest(at, cycle_of(line_.frames().back().end()));
        }
    } else if (!line_.frames().empty()) {
        at = earliest(at, cycle_of(line_.frames().front().end()));
    }
    return at;
}

void Usart0::send(uint8_t byte, uint64_t earliest) {
    line_.send(byte, static_cast<double>(earliest));
    if (journal_.signals.on()) {
        const TerminalLine::Frame& sent = line_.frames().back();
        journal_.signals.frame(Signal::PA1, sent.start, sent.bit_time, byte);
    }
    receiver_moved();
    ++version_;
}

bool Usart0::line_idle(uint64_t now) const {
    if (line_.busy_after(static_cast<double>(now))) {
        return false;
    }
    if (state_.rx_was_connected) {
        const auto& sampled = next_sampled();
        return !sampled || sampled->edge > static_cast<double>(now);
    }
    return true;
}

}  // namespace efr32sim
