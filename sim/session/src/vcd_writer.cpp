#include "efr32sim/session/vcd_writer.hpp"

#include <charconv>
#include <numeric>
#include <string>

#include "efr32sim/chip.hpp"

namespace efr32sim::session {
namespace {

// One nanosecond is kNsPerCycleNum / kNsPerCycleDen cycles of HFCLK (1000 / 19 at 19 MHz).
constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kNsPerCycleNum = kNsPerSecond / std::gcd(kNsPerSecond, kHfclkHz);
constexpr uint64_t kNsPerCycleDen = kHfclkHz / std::gcd(kNsPerSecond, kHfclkHz);

// Changes gather here before they go to the stream in one write: a few bytes each, thousands a
// second of virtual time.
constexpr size_t kBufferBytes = 64 * 1024;

// The identifier codes of the wires, in Signal's order.
constexpr char kCodes[kSignalCount] = {'!', '"', '%', '&'};

}  // namespace

uint64_t cycles_to_ns(double cycles) {
    // Whole cycles in integers, so long sessions keep every nanosecond exact. Time is never
    // negative, so truncation is the floor, and adding a half before it rounds to the nearest.
    const auto whole_cycles = static_cast<uint64_t>(cycles);
    const auto whole = static_cast<double>(whole_cycles);
    const uint64_t scaled = whole_cycles * kNsPerCycleNum;
    const double rest = static_cast<double>(scaled % kNsPerCycleDen) +
                        (cycles - whole) * static_cast<double>(kNsPerCycleNum);
    return scaled / kNsPerCycleDen +
           static_cast<uint64_t>(rest / static_cast<double>(kNsPerCycleDen) + 0.5);
}

VcdWriter::VcdWriter(std::ostream& out) : out_(out) {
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
    buffer_.reserve(kBufferBytes + header.size());
    write(header);
    flush();
    stamped_ = 0;
}

void VcdWriter::changed(Signal signal, double cycle, bool level) {
    stamp(cycles_to_ns(cycle));
    buffer_ += level ? '1' : '0';
    buffer_ += kCodes[static_cast<size_t>(signal)];
    buffer_ += '\n';
    bytes_ += 3;
    if (buffer_.size() >= kBufferBytes) {
        flush();
    }
}

void VcdWriter::ended(double cycle) {
    stamp(cycles_to_ns(cycle));
    flush();
}

VcdWriter::~VcdWriter() {
    if (!buffer_.empty()) {
        flush();
    }
}

void VcdWriter::flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    out_.flush();
    buffer_.clear();
}

void VcdWriter::stamp(uint64_t ns) {
    if (!stamped_ || ns > *stamped_) {
        char line[24] = {'#'};
        char* end = std::to_chars(line + 1, line + sizeof line - 1, ns).ptr;
        *end++ = '\n';
        write(std::string_view(line, static_cast<size_t>(end - line)));
        stamped_ = ns;
    }
}

void VcdWriter::write(std::string_view text) {
    buffer_.append(text);
    bytes_ += text.size();
    if (buffer_.size() >= kBufferBytes) {
        flush();
    }
}

}  // namespace efr32sim::session
