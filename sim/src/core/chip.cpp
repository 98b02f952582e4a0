// efr32sim::Chip: the public face of the chip model.
#include "efr32sim/chip.hpp"

#include <algorithm>

#include "core/chip_impl.hpp"

namespace efr32sim {

Chip::Chip(const Image& image, Config config) : impl_(std::make_unique<Impl>(image, config)) {}
Chip::~Chip() = default;

void Chip::reset() {
    impl_->reset();
}
Stop Chip::run(uint64_t max_instructions) {
    return impl_->run(max_instructions);
}
Stop Chip::step() {
    return impl_->step();
}
void Chip::interrupt() {
    impl_->interrupt_requested.store(true, std::memory_order_relaxed);
}

std::optional<uint32_t> Chip::call(std::string_view symbol, std::span<const uint32_t> args,
                                   uint64_t max_instructions, Stop* why) {
    Impl& chip = *impl_;
    const auto address = chip.image.address_of(symbol);
    if (!address || args.size() > 4) {
        chip.journal.diagnose(Diagnostic::Call, "call-" + std::string(symbol), chip.now(),
                              "call: no routine " + std::string(symbol) +
                                  (address ? " taking that many arguments" : ""));
        if (why != nullptr) {
            *why = Stop::Stalled;
        }
        return std::nullopt;
    }
    chip.start_call(*address, args);
    const Stop stop = chip.run(max_instructions);
    if (why != nullptr) {
        *why = stop;
    }
    if (stop != Stop::Returned) {
        return std::nullopt;
    }
    return chip.read_reg(UC_ARM_REG_R0);
}

void Chip::paste(std::string_view bytes) {
    const uint64_t now = impl_->now();
    impl_->port.catch_up(now);
    impl_->recent.on = true;
    for (const char byte : bytes) {
        impl_->port.send(static_cast<uint8_t>(byte), now);
    }
}

void Chip::type(std::string_view bytes) {
    Impl::TerminalSide& terminal = impl_->terminal;
    if (terminal.typed.empty()) {
        // Keys already queued were there before; these are there from now on.
        terminal.typed_since = impl_->now();
    }
    terminal.typed.insert(terminal.typed.end(), bytes.begin(), bytes.end());
}

bool Chip::input_pending() const {
    return !impl_->terminal.typed.empty() || !impl_->port.line_idle(impl_->now());
}

size_t Chip::input_queued() const {
    return impl_->terminal.typed.size() + impl_->port.frames_on_line(impl_->now());
}

const std::string& Chip::received() const {
    return impl_->journal.received;
}

std::string Chip::take_received() {
    Journal& journal = impl_->journal;
    std::string fresh = journal.received.substr(journal.taken);
    journal.taken = journal.received.size();
    return fresh;
}

void Chip::forget_taken() {
    Journal& journal = impl_->journal;
    journal.received.erase(0, journal.taken);
    journal.received_cycles.erase(
        journal.received_cycles.begin(),
        journal.received_cycles.begin() + static_cast<ptrdiff_t>(journal.taken));
    journal.taken = 0;
}

TimedBytes Chip::untaken() const {
    const Journal& journal = impl_->journal;
    return {std::string_view(journal.received).substr(journal.taken),
            std::span<const uint64_t>(journal.received_cycles).subspan(journal.taken)};
}

void Chip::drop_untaken() {
    Journal& journal = impl_->journal;
    journal.taken = journal.received.size();
    forget_taken();
}

TimedBytes Chip::itm_written() const {
    return {impl_->journal.itm, impl_->journal.itm_cycles};
}

void Chip::drop_itm_written() {
    impl_->journal.itm.clear();
    impl_->journal.itm_cycles.clear();
}

void Chip::catch_up() {
    impl_->port.catch_up(impl_->now());
}

void Chip::set_terminal_baud(uint32_t baud) {
    impl_->config.terminal_baud = baud;
    impl_->port.set_terminal_baud(baud);
}

bool Chip::read_memory(uint32_t address, std::span<uint8_t> out) const {
    Impl& chip = *impl_;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        if (const uint8_t* byte = chip.host(at, 1)) {
            out[i] = *byte;
        } else if (const auto word = chip.peripheral_peek(at & ~3u)) {
            out[i] = static_cast<uint8_t>(*word >> ((at & 3) * 8));
        } else {
            return false;
        }
    }
    return true;
}

bool Chip::write_memory(uint32_t address, std::span<const uint8_t> bytes) {
    Impl& chip = *impl_;
    if (uint8_t* target = chip.host(address, static_cast<uint32_t>(bytes.size()))) {
        std::copy(bytes.begin(), bytes.end(), target);
        uc_ctl_remove_cache(chip.uc, address, address + bytes.size());
        std::fill(chip.code_blocks.begin(), chip.code_blocks.end(), Impl::CodeBlock{});
        return true;
    }
    if (bytes.size() == 4 && address % 4 == 0) {
        const uint32_t word =
            bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        return chip.peripheral_poke(address, 4, word);
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!chip.peripheral_poke(address + static_cast<uint32_t>(i), 1, bytes[i])) {
            return false;
        }
    }
    return true;
}

bool Chip::debugger_write(uint32_t address, std::span<const uint8_t> bytes, bool& unmodelled) {
    Journal& journal = impl_->journal;
    journal.debugger_writing = true;
    journal.debugger_met_diagnostic = false;
    const bool written = write_memory(address, bytes);
    journal.debugger_writing = false;
    unmodelled = journal.debugger_met_diagnostic;
    return written;
}

const CoverageMarks& Chip::coverage() const {
    return impl_->coverage.marks;
}

std::optional<uint32_t> Chip::read_word(uint32_t address) const {
    uint8_t bytes[4];
    if (!read_memory(address, bytes)) {
        return std::nullopt;
    }
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint32_t Chip::reg(int index) const {
    if (index < 0 || index >= kRegCount) {
        return 0;
    }
    return impl_->read_reg(core_reg_id(index));
}

void Chip::set_reg(int index, uint32_t value) {
    if (index < 0 || index >= kRegCount) {
        return;
    }
    if (index == kPc) {
        impl_->write_reg(UC_ARM_REG_PC, value | 1);
    } else if (index == kXpsr) {
        impl_->write_xpsr(value);
    } else {
        impl_->write_reg(core_reg_id(index), value);
    }
}

void Chip::set_debugger_attached(bool attached) {
    impl_->scs.set_debugger_attached(attached);
}

void Chip::add_breakpoint(uint32_t address) {
    impl_->add_breakpoint(address);
}

void Chip::remove_breakpoint(uint32_t address) {
    impl_->remove_breakpoint(address);
}

void Chip::add_watchpoint(uint32_t address, uint32_t length, Watch kind) {
    impl_->add_watchpoint(address, length, kind);
}

void Chip::remove_watchpoint(uint32_t address, uint32_t length, Watch kind) {
    impl_->remove_watchpoint(address, length, kind);
}

Chip::WatchHit Chip::last_watch() const {
    return impl_->debug.last_watch;
}

const Image& Chip::image() const {
    return impl_->image;
}
uint64_t Chip::now() const {
    return impl_->now();
}

Counters Chip::counters() const {
    const Impl& chip = *impl_;
    Counters counters = chip.journal.counters;
    counters.instructions = chip.time.committed;
    counters.cycles = chip.now();
    counters.skipped_cycles = chip.time.skipped;
    // The lowest word below the initial SP that differs from reset: a word, since a pushed word
    // whose low bytes match the paint is pushed all the same.
    const uint32_t initial_sp = Impl::read_word(chip.flash, 0) & ~3u;
    counters.stack_low_water = initial_sp;
    if (initial_sp > kRamBase) {
        const auto end = chip.ram.begin() + std::min(initial_sp - kRamBase, kRamSize);
        const auto differs = std::mismatch(chip.ram.begin(), end, chip.ram_at_reset.begin());
        if (differs.first != end) {
            counters.stack_low_water =
                kRamBase + (static_cast<uint32_t>(differs.first - chip.ram.begin()) & ~3u);
        }
    }
    return counters;
}

const std::vector<Access>& Chip::trace() const {
    return impl_->journal.accesses;
}
const std::vector<LineEvent>& Chip::line_events() const {
    return impl_->journal.line_events;
}
const std::vector<SleepEvent>& Chip::sleep_events() const {
    return impl_->journal.sleeps;
}
void Chip::clear_trace() {
    impl_->journal.accesses.clear();
    impl_->journal.line_events.clear();
    impl_->journal.sleeps.clear();
}
const std::vector<std::string>& Chip::diagnostics() const {
    return impl_->journal.diagnostics;
}
const std::vector<uint64_t>& Chip::diagnostic_cycles() const {
    return impl_->journal.diagnostic_cycles;
}
std::optional<HeldReport> Chip::held_report() const {
    return impl_->faults.held;
}

double Chip::usart_baud() const {
    const Impl& chip = *impl_;
    return clock_on(chip.models, kDevices[kTerminalDevice]) ? chip.port.baud() : 0;
}

}  // namespace efr32sim
