/*
 * Models a serial port in virtual time, with nothing run per cycle. Register accesses first call
 * advance(), which replays in time order the frame ends that have fallen due, each at its own
 * cycle. Outgoing bytes pass from a two-byte buffer through a shift slot to the journal. Incoming
 * bytes are put on the simulated line by paste(), sampled at this receiver's own bit time, and
 * buffered until software reads them. Changes bump version_, which voids the due time that
 * advance() keeps for its early return.
 */
#include "usart0.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace efr32sim {
namespace {

// Rounds up, so that an event is not handled before it has happened: time 100.2 falls due at cycle
// 101, time 100.0 at cycle 100.
uint64_t cycle_of(double time) {
    return static_cast<uint64_t>(std::ceil(time));
}

// Empty means no event. std::min on the optionals themselves would not do, since an empty optional
// compares less than any value and would hide the real event.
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

// Rebuilds the object in place, so every member not passed on here returns to its constructed
// value. The two references are copied out first because the members holding them end with the
// destructor.
void Usart0::reset(uint32_t terminal_baud) {
    Journal& journal = journal_;
    const Gpio& gpio = gpio_;
    this->~Usart0();
    new (this) Usart0(journal, gpio);
    line_.set_baud(terminal_baud);
}

double Usart0::baud() const {
    return static_cast<double>(kHfclkHz) / bit_time();
}

bool Usart0::rx_connected() const {
    return rx_enabled_ && gpio_.port_a_mode(kRxPin) == Gpio::kModeInput &&
           (routepen_ & RXPEN) != 0 && (routeloc0_ & 0x3F) == 0;
}

// Leaves tx_enabled_ out: finish_tx() asks this when a frame ends, so a frame already shifting
// when TXDIS is written is still delivered.
bool Usart0::tx_connected() const {
    return gpio_.port_a_mode(kTxPin) == Gpio::kModePushPull && (routepen_ & TXPEN) != 0 &&
           ((routeloc0_ >> 8) & 0x3F) == 0;
}

// TXBL and RXDATAV follow the buffers and are worked out on each look; the other flags stay set
// until IFC clears them. TXBL needs an empty buffer, so one waiting byte already clears it.
uint32_t Usart0::if_value() const {
    return if_sticky_ | (tx_buffer_.empty() ? IF_TXBL : 0) | (rx_buffer_.empty() ? 0 : IF_RXDATAV);
}

uint32_t Usart0::status_value() const {
    return (rx_enabled_ ? STATUS_RXENS : 0) | (tx_enabled_ ? STATUS_TXENS : 0) |
           (txc_status_ ? STATUS_TXC : 0) | (tx_buffer_.empty() ? STATUS_TXBL : 0) |
           (rx_buffer_.empty() ? 0 : STATUS_RXDATAV) |
           (rx_buffer_.size() >= 2 ? STATUS_RXFULL : 0) | (tx_busy() ? 0 : STATUS_TXIDLE);
}

uint32_t Usart0::rx_head_value(bool extended) const {
    if (rx_buffer_.empty()) {
        return 0;
    }
    const RxFrame& head = rx_buffer_.front();
    return head.byte | (extended && head.framing_error ? RXDATAX_FERR : 0);
}

// Changes nothing and does not advance time, so the value is as of the last advance(). RXDATA and
// RXDATAX show the head frame without removing it; read() does the removing.
std::optional<uint32_t> Usart0::peek(uint32_t offset) const {
    switch (offset) {
        case CTRL:
            return ctrl_;
        case FRAME:
            return frame_;
        case TRIGCTRL:
            return trigctrl_;
        case CMD:
        case TXDATAX:
        case TXDATA:
        case IFS:
        case IFC:
            return 0;
        case STATUS:
            return status_value();
        case CLKDIV:
            return clkdiv_;
        case RXDATAX:
        case RXDATAXP:
            return rx_head_value(true);
        case RXDATA:
            return rx_head_value(false);
        case IF:
            return if_value();
        case IEN:
            return ien_;
        case TIMING:
            return timing_;
        case ROUTEPEN:
            return routepen_;
        case ROUTELOC0:
            return routeloc0_;
        case ROUTELOC1:
            return routeloc1_;
        default:
            return std::nullopt;
    }
}

std::optional<uint32_t> Usart0::read(uint32_t offset, uint64_t now) {
    // Frames that ended by now must reach the buffer before the read looks at it.
    advance(now);
    if (offset == RXDATA || offset == RXDATAX) {
        return pop_rx(now, offset == RXDATAX);
    }
    return peek(offset);
}

bool Usart0::write(uint32_t offset, uint32_t value, uint64_t now) {
    // Everything due before the write has to play out under the old register values.
    advance(now);
    ++version_;
    switch (offset) {
        case CTRL:
            ctrl_ = value;
            break;
        case FRAME:
            frame_ = value;
            break;
        case TRIGCTRL:
            trigctrl_ = value;
            break;
        case CMD:
            // Each disable is applied before its enable, so a command with both bits set leaves
            // that side enabled.
            if (value & RXDIS) {
                rx_enabled_ = false;
            }
            if (value & RXEN) {
                rx_enabled_ = true;
            }
            if (value & TXDIS) {
                tx_enabled_ = false;
            }
            if (value & TXEN) {
                tx_enabled_ = true;
            }
            if (value & CLEARTX) {
                tx_buffer_.clear();
                tx_shift_.reset();
            }
            if (value & CLEARRX) {
                rx_buffer_.clear();
                rx_shift_.reset();
            }
            // Bytes may have been buffered while the transmitter was off; TXEN sets them going
            // here.
            if (tx_enabled_ && !tx_shift_ && !tx_buffer_.empty()) {
                start_tx(static_cast<double>(now));
            }
            break;
        case CLKDIV:
            clkdiv_ = value & 0x7FFFF8;
            // The sampling points depend on the bit time, so the next frame must be sampled anew.
            // A frame already being sent keeps the end time it was given at its start.
            receiver_moved();
            break;
        case TXDATAX:
        case TXDATA:
            push_tx(static_cast<uint8_t>(value), now);
            break;
        case IFS:
            // The level flags are masked out here and in IFC, as if_value() derives them from the
            // buffers.
            if_sticky_ |= value & kIfMask & ~kIfLevels;
            break;
        case IFC:
            if_sticky_ &= ~(value & kIfMask & ~kIfLevels);
            break;
        case IEN:
            ien_ = value & kIfMask;
            break;
        case TIMING:
            timing_ = value;
            break;
        case ROUTEPEN:
            routepen_ = value & (RXPEN | TXPEN | 0xC);
            break;
        case ROUTELOC0:
            routeloc0_ = value;
            break;
        case ROUTELOC1:
            routeloc1_ = value;
            break;
        case STATUS:
        case RXDATAX:
        case RXDATA:
        case RXDATAXP:
        case IF:
            break;  // read-only
        default:
            // Nothing changed, so the bump above is taken back.
            --version_;
            return false;
    }
    pins_changed(now);
    return true;
}

void Usart0::pins_changed(uint64_t now) {
    const bool connected = rx_connected();
    if (connected != rx_was_connected_) {
        // Frames that ended by now are settled under the old connection before it flips: received
        // if it was connected, dropped if not.
        advance(now);
        rx_was_connected_ = connected;
        // A receiver connected in mid-frame sees only the edges from here on, so it can take a
        // falling data bit for a start bit.
        search_from_ = static_cast<double>(now);
        receiver_moved();
        ++version_;
        last_event_ = now;
    }
}

void Usart0::push_tx(uint8_t byte, uint64_t now) {
    // With the transmitter enabled and idle, the first byte goes straight to the shift slot and
    // two more fit the buffer, so a fourth in a row is lost. Each loss is counted, but only the
    // first gives a diagnostic.
    if (tx_buffer_.size() >= 2) {
        if_sticky_ |= IF_TXOF;
        ++journal_.counters.tx_overflows;
        char line[160];
        std::snprintf(line, sizeof line,
                      "TX overflow: TXDATA written with the TX buffer full at cycle %llu (%s)",
                      static_cast<unsigned long long>(now), journal_.location().c_str());
        if (journal_.counters.tx_overflows == 1) {
            journal_.diagnostics.push_back(line);
        }
        return;
    }
    tx_buffer_.push_back(byte);
    txc_status_ = false;
    if (tx_enabled_ && !tx_shift_) {
        start_tx(static_cast<double>(now));
    }
}

void Usart0::start_tx(double at) {
    // Ten bits: start, eight data, stop. The buffer must not be empty. The end stays fractional
    // and is rounded only when compared with cycles.
    tx_shift_ = Shifting{tx_buffer_.front(), at + 10 * bit_time()};
    tx_buffer_.pop_front();
}

void Usart0::finish_tx(uint64_t cycle) {
    const Shifting done = *tx_shift_;
    tx_shift_.reset();
    last_event_ = cycle;
    if (tx_connected()) {
        journal_.received.push_back(static_cast<char>(done.byte));
        journal_.line_event(cycle, LineEvent::TxDelivered, done.byte, false);
    } else {
        ++journal_.counters.tx_dropped;
        char line[160];
        std::snprintf(line, sizeof line,
                      "TX dropped: frame 0x%02x sent with PA0 not push-pull or the TX route not "
                      "set, at cycle %llu",
                      done.byte, static_cast<unsigned long long>(cycle));
        journal_.diagnose("tx-dropped", line);
    }
    if (tx_enabled_ && !tx_buffer_.empty()) {
        // The next frame starts at the exact end, not the rounded cycle, so rounding does not add
        // up. With frames of 333.5 cycles from 0, the second ends at 667.0; started from cycle 334
        // it would end at 667.5.
        start_tx(done.end);
    } else {
        if_sticky_ |= IF_TXC;
        txc_status_ = true;
    }
    ++version_;
}

uint32_t Usart0::pop_rx(uint64_t now, bool extended) {
    ++version_;
    last_event_ = now;
    if (rx_buffer_.empty()) {
        if_sticky_ |= IF_RXUF;
        return 0;
    }
    const uint32_t value = rx_head_value(extended);
    rx_buffer_.pop_front();
    // The frame held back by a full buffer moves into the freed place, and is logged as arrived
    // now, when software can first reach it.
    if (rx_shift_) {
        rx_buffer_.push_back(*rx_shift_);
        journal_.line_event(now, LineEvent::RxArrived, rx_shift_->byte, rx_shift_->framing_error);
        rx_shift_.reset();
    }
    return value;
}

// sampled refers to the cache that next_sampled() refills, so that must not be called before the
// frame has been used. Two frames fit the buffer and a third waits in rx_shift_; a fourth is lost,
// and the older ones are kept.
void Usart0::finish_rx(const Sampled& sampled, uint64_t cycle) {
    // The search resumes in the middle of the stop bit, early enough to catch a start edge that
    // follows directly.
    search_from_ = sampled.done;
    receiver_moved();
    ++version_;
    last_event_ = cycle;
    const RxFrame& frame = sampled.frame;
    if (frame.framing_error) {
        ++journal_.counters.rx_framing_errors;
        if_sticky_ |= IF_FERR;
    }
    if (rx_buffer_.size() < 2) {
        rx_buffer_.push_back(frame);
        journal_.line_event(cycle, LineEvent::RxArrived, frame.byte, frame.framing_error);
        if (rx_buffer_.size() == 2) {
            if_sticky_ |= IF_RXFULL;
        }
    } else if (!rx_shift_) {
        rx_shift_ = frame;
    } else {
        if_sticky_ |= IF_RXOF;
        ++journal_.counters.rx_overruns;
        journal_.line_event(cycle, LineEvent::RxLost, frame.byte, frame.framing_error);
        if (journal_.counters.rx_overruns == 1) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "RX overrun: frame 0x%02x lost with the receive buffer full at cycle "
                          "%llu (core at %s)",
                          frame.byte, static_cast<unsigned long long>(cycle),
                          journal_.location().c_str());
            journal_.diagnostics.push_back(line);
        }
    }
}

void Usart0::drop_line_frame(uint64_t cycle) {
    const uint8_t byte = line_.frames().front().byte;
    line_.pop_front();
    receiver_moved();
    ++version_;
    last_event_ = cycle;
    ++journal_.counters.rx_dropped;
    journal_.line_event(cycle, LineEvent::RxLost, byte, false);
}

// Finds the next whole frame from search_from_ and caches the result, an empty one too. Samples
// are taken mid-bit, lowest data bit first. With a bit time of 100 and an edge at 1000, the start
// bit is checked at 1050, the data at 1150 to 1850 and the stop bit at 1950. If the line runs at
// another rate, these points drift off its bits and give wrong data or a framing error.
const std::optional<Usart0::Sampled>& Usart0::next_sampled() const {
    if (sampled_valid_) {
        return sampled_;
    }
    sampled_valid_ = true;
    sampled_.reset();
    const double bit = bit_time();
    double from = search_from_;
    while (auto edge = line_.next_falling_edge(from)) {
        const double start_middle = *edge + 0.5 * bit;
        if (line_.level(start_middle) != 0) {
            from = start_middle;  // too short to be a start bit
            continue;
        }
        Sampled sampled{*edge, *edge + 9.5 * bit, {}};
        for (int k = 1; k <= 8; ++k) {
            if (line_.level(*edge + (k + 0.5) * bit) != 0) {
                sampled.frame.byte |= static_cast<uint8_t>(1u << (k - 1));
            }
        }
        // The stop bit should be high; the frame is kept either way and carries the error with it.
        sampled.frame.framing_error = line_.level(sampled.done) == 0;
        sampled_ = sampled;
        break;
    }
    return sampled_;
}

void Usart0::advance(uint64_t now) {
    advanced_to_ = std::max(advanced_to_, now);
    if (due_version_ == version_ && now < due_) {
        return;  // nothing falls due before the next event
    }
    // Handlers can create new events, such as the next queued frame, so both times are worked out
    // again on each pass. The earlier goes first, and transmit wins a tie.
    for (;;) {
        const std::optional<uint64_t> tx_at =
            tx_shift_ ? std::optional<uint64_t>(cycle_of(tx_shift_->end)) : std::nullopt;
        std::optional<uint64_t> rx_at;
        if (rx_was_connected_) {
            if (const auto& sampled = next_sampled()) {
                rx_at = cycle_of(sampled->done);
            }
        } else if (!line_.frames().empty()) {
            rx_at = cycle_of(line_.frames().front().end());
        }
        if (tx_at && *tx_at <= now && (!rx_at || *tx_at <= *rx_at)) {
            finish_tx(*tx_at);
        } else if (rx_at && *rx_at <= now) {
            if (rx_was_connected_) {
                finish_rx(*next_sampled(), *rx_at);
            } else {
                drop_line_frame(*rx_at);
            }
        } else {
            break;
        }
    }
    if (rx_was_connected_ && !line_.frames().empty()) {
        // Line history is dropped only up to the start edge of a frame not yet finished, as its
        // levels may have to be sampled again.
        double keep = static_cast<double>(now);
        if (const auto& sampled = next_sampled()) {
            keep = std::min(keep, sampled->edge);
        }
        if (line_.frames().front().end() <= keep) {
            line_.forget_until(keep);
            receiver_moved();
        }
    }
    // Taken after the loop, since the handlers bump version_. With no event ahead, the early
    // return holds until something changes.
    due_ = next_event().value_or(UINT64_MAX);
    due_version_ = version_;
}

std::optional<uint64_t> Usart0::next_event() const {
    std::optional<uint64_t> at;
    if (tx_shift_) {
        at = cycle_of(tx_shift_->end);
    }
    if (rx_was_connected_) {
        if (const auto& sampled = next_sampled()) {
            at = earliest(at, cycle_of(sampled->done));
        }
        // The line falling idle is an event too: the firmware may be waiting for it.
        if (!line_.frames().empty() && cycle_of(line_.frames().back().end()) > advanced_to_) {
            // No handler removes this event, so the test against advanced_to_ is what retires it
            // once its time is reached.
            at = earliest(at, cycle_of(line_.frames().back().end()));
        }
    } else if (!line_.frames().empty()) {
        at = earliest(at, cycle_of(line_.frames().front().end()));
    }
    return at;
}

void Usart0::paste(uint8_t byte, uint64_t now) {
    line_.send(byte, static_cast<double>(now));
    receiver_moved();
    ++version_;
}

// A receiver slower than the line can still be sampling a frame after the line has gone quiet, so
// a start edge at or before now also counts as busy.
bool Usart0::line_idle(uint64_t now) const {
    if (line_.busy_after(static_cast<double>(now))) {
        return false;
    }
    if (rx_was_connected_) {
        const auto& sampled = next_sampled();
        return !sampled || sampled->edge > static_cast<double>(now);
    }
    return true;
}

}  // namespace efr32sim
