#include "efr32sim/session/vcd_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <numeric>
#include <string>

#include "efr32sim/chip.hpp"

namespace efr32sim::session {
namespace {

// One nanosecond is kNsPerCycleNum / kNsPerCycleDen cycles of HFCLK (1000 / 19 at 19 MHz).
constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kNsPerCycleNum = kNsPerSecond / std::gcd(kNsPerSecond, kHfclkHz);
constexpr uint64_t kNsPerCycleDen = kHfclkHz / std::gcd(kNsPerSecond, kHfclkHz);
constexpr double kNsPerCycle = static_cast<double>(kNsPerCycleNum) / kNsPerCycleDen;
constexpr double kOneProductBelow = 3600.0 * kHfclkHz;

// Changes gather here before they go to the stream in one write: a few bytes each, millions in a
// busy session.
constexpr size_t kBufferBytes = 64 * 1024;
// The most one change writes: a timestamp ('#', up to 20 digits, newline) and its value line.
// (Twenty digits: up to twelve copied whole from the kept text, and eight.)
constexpr size_t kChangeBytes = 22 + 3;

// Whole cycles in integers, so long sessions keep every nanosecond exact. Time is never negative,
// so truncation is the floor, and adding a half before it rounds to the nearest.
uint64_t exact_ns_of(double cycles) {
    const auto whole_cycles = static_cast<uint64_t>(cycles);
    const auto whole = static_cast<double>(whole_cycles);
    const uint64_t scaled = whole_cycles * kNsPerCycleNum;
    const double rest = static_cast<double>(scaled % kNsPerCycleDen) +
                        (cycles - whole) * static_cast<double>(kNsPerCycleNum);
    return scaled / kNsPerCycleDen +
           static_cast<uint64_t>(rest / static_cast<double>(kNsPerCycleDen) + 0.5);
}

// Below an hour of virtual time one product in doubles is close enough: its error (under 0.001
// ns) is far from the nearest half nanosecond a whole cycle can land on (1/38 ns off).
inline uint64_t ns_of(double cycles) {
    if (cycles < kOneProductBelow) [[likely]] {
        return static_cast<uint64_t>(cycles * kNsPerCycle + 0.5);
    }
    return exact_ns_of(cycles);
}

// "00" to "99", for writing a number two digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Four digits of n (below 10 000), leading zeros included.
void put_four_digits(char* out, uint32_t n) {
    std::memcpy(out, &kDigitPairs[2 * (n / 100)], 2);
    std::memcpy(out + 2, &kDigitPairs[2 * (n % 100)], 2);
}

// A timestamp's digits below its hundred millions (eight).
constexpr uint64_t kLowDigits = 100'000'000;

// The identifier codes of the wires, in Signal's order.
constexpr char kCodes[kSignalCount] = {'!', '"', '%', '&'};

}  // namespace

uint64_t cycles_to_ns(double cycles) {
    return ns_of(cycles);
}

VcdWriter::VcdWriter(std::ostream& out)
    : out_(out),
      buffer_(new char[kBufferBytes]),
      end_(buffer_.get()),
      limit_(buffer_.get() + kBufferBytes - kChangeBytes) {
    std::string header =
        "$version efr32sim $end\n"
        "$comment USART0 at location 0: PA0 TX driven by the chip, PA1 RX driven by the "
        "terminal, 8N1, idle high; TXBL and RXDATAV are USART0's IF flags. Time is the chip's "
        "virtual time (HFCLK 19 MHz). $end\n"
        "$timescale 1 ns $end\n"
        "$scope module efr32mg12p $end\n";
    for (size_t i = 0; i < kSignalCount; ++i) {
        header += std::string("$var wire 1 ") + kCodes[i] + " " +
                  to_string(static_cast<Signal>(i)) + " $end\n";
    }
    header += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (size_t i = 0; i < kSignalCount; ++i) {
        header += std::string(kSignalResetLevels[i] ? "1" : "0") + kCodes[i] + "\n";
    }
    header += "$end\n";
    write(header);
    flush();
}

void VcdWriter::changed(Signal signal, double cycle, bool level) {
    if (end_ > limit_) [[unlikely]] {
        flush();
    }
    char* out = stamp(end_, ns_of(cycle));
    out[0] = level ? '1' : '0';
    out[1] = kCodes[static_cast<size_t>(signal)];
    out[2] = '\n';
    end_ = out + 3;
}

void VcdWriter::ended(double cycle) {
    if (end_ > limit_) {
        flush();
    }
    end_ = stamp(end_, ns_of(cycle));
    flush();
}

VcdWriter::~VcdWriter() {
    if (end_ != buffer_.get()) {
        flush();
    }
}

void VcdWriter::flush() {
    const auto size = static_cast<size_t>(end_ - buffer_.get());
    out_.write(buffer_.get(), static_cast<std::streamsize>(size));
    out_.flush();
    given_ += size;
    end_ = buffer_.get();
}

// Only where time moved; there is room for it (see limit_). The lines go through out, not end_,
// which the stores of characters would make the compiler read again after each.
char* VcdWriter::stamp(char* out, uint64_t ns) {
    if (ns <= stamped_) {
        return out;
    }
    // A session's timestamps have ten to fourteen digits, and those above the last eight change
    // every tenth of a second: they are kept as text. Time moves a little from one change to the
    // next, so the last eight follow by addition more often than not.
    const uint64_t moved = ns - stamped_;
    stamped_ = ns;
    if (moved < kLowDigits) {
        low_ += static_cast<uint32_t>(moved);
        if (low_ >= kLowDigits) {
            low_ -= static_cast<uint32_t>(kLowDigits);
            keep_high(high_ + 1);
        }
    } else {
        low_ = static_cast<uint32_t>(ns % kLowDigits);
        keep_high(ns / kLowDigits);
    }
    *out++ = '#';
    if (high_ == 0) {
        out = std::to_chars(out, out + 8, low_).ptr;
    } else {
        std::memcpy(out, high_text_.data(), high_text_.size());  // room: see kChangeBytes
        out += high_size_;
        put_four_digits(out, low_ / 10'000);
        put_four_digits(out + 4, low_ % 10'000);
        out += 8;
    }
    *out++ = '\n';
    return out;
}

void VcdWriter::keep_high(uint64_t high) {
    high_ = high;
    const auto written =
        std::to_chars(high_text_.data(), high_text_.data() + high_text_.size(), high).ptr;
    high_size_ = static_cast<size_t>(written - high_text_.data());
}

// The header, which may be longer than the room left.
void VcdWriter::write(std::string_view text) {
    while (!text.empty()) {
        const size_t room = static_cast<size_t>(buffer_.get() + kBufferBytes - end_);
        const size_t part = std::min(room, text.size());
        std::copy_n(text.data(), part, end_);
        end_ += part;
        text.remove_prefix(part);
        if (!text.empty()) {
            flush();
        }
    }
}

}  // namespace efr32sim::session
