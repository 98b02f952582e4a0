/*
 * Carries the protocol's register, memory, breakpoint and watchpoint requests to the simulated
 * chip, and turns the way a run ended into the signal gdb is told. When a fault left a held
 * report, stop_event fills fault_view_ with the registers as they stood at the faulting
 * instruction; reg then answers from that copy and both register setters refuse, until the next
 * stop_event or a reset drops it. Breakpoints and watchpoints are recorded here as well as in the
 * chip, so a repeated insert reaches the chip once and clear_points can take out what is left.
 */
#include "efr32sim/gdb/chip_target.hpp"

#include "efr32sim/armv7m.hpp"
#include "efr32sim/gdb/system_registers.hpp"
#include "efr32sim/session/reporter.hpp"

namespace efr32sim::gdb {
namespace {

// How far above the handler's sp the frame may sit (the handler may have pushed registers).
constexpr uint32_t kFrameSearchWords = 32;

}  // namespace

// The first match wins, so a cfsr of 0x02010000 (divide by zero and undefined instruction) gives
// kSigIll, while 0x02000000 alone gives kSigFpe.
int signal_for_fault(uint32_t cfsr, uint32_t hfsr) {
    constexpr uint32_t kNotRun = 0xF0000;  // UFSR: UNDEFINSTR, INVSTATE, INVPC, NOCP
    constexpr uint32_t kUnaligned = 1u << 24;
    constexpr uint32_t kDivByZero = 1u << 25;
    constexpr uint32_t kDebugEvent = 1u << 31;
    if (cfsr & kNotRun) {
        return kSigIll;
    }
    if (cfsr & kUnaligned) {
        return kSigBus;
    }
    if (cfsr & kDivByZero) {
        return kSigFpe;
    }
    // Memory and bus faults set none of the bits tested above and end here as kSigSegv, as does a
    // fault whose registers both read zero.
    return (hfsr & kDebugEvent) != 0 ? kSigTrap : kSigSegv;
}

uint32_t ChipTarget::reg(int index) const {
    if (fault_view_) {
        return (*fault_view_)[size_t(index)];
    }
    return chip_.reg(index);
}

bool ChipTarget::set_reg(int index, uint32_t value) {
    if (fault_view_) {
        // The client is looking at the faulting instruction's registers, while a write would land
        // in the live core, which has already moved on to the handler.
        return false;
    }
    chip_.set_reg(index, value);
    return true;
}

bool ChipTarget::read_memory(uint32_t address, std::span<uint8_t> out) const {
    return chip_.read_memory(address, out);
}

bool ChipTarget::write_memory(uint32_t address, std::span<const uint8_t> bytes) {
    bool unmodelled = false;
    const bool written = chip_.debugger_write(address, bytes, unmodelled);
    // The insert stands last because it marks the address as reported: it must run only when a
    // note is really sent. Later writes to that address are then quiet.
    if (unmodelled && note_ && unmodelled_said_.insert(address).second) {
        note_("gdb wrote " + std::to_string(bytes.size()) + " bytes at " +
              session::describe_register(address) + ", some to registers efr32sim does not model");
    }
    return written;
}

void ChipTarget::add_breakpoint(uint32_t address) {
    // A set, not a count: a breakpoint inserted twice is gone after one remove, unlike a
    // watchpoint.
    if (breakpoints_.insert(address).second) {
        chip_.add_breakpoint(address);
    }
}

void ChipTarget::remove_breakpoint(uint32_t address) {
    if (breakpoints_.erase(address) != 0) {
        chip_.remove_breakpoint(address);
    }
}

bool ChipTarget::add_watchpoint(uint32_t address, uint32_t length, Chip::Watch kind) {
    const WatchKey key{address, length, kind};
    // The limit counts distinct address, length and kind triples, so one already held can be added
    // again when all comparators are taken. Its count goes to 2, and two removes are then needed
    // to free it.
    if (!watchpoints_.contains(key) && watchpoints_.size() >= kWatchComparators) {
        return false;
    }
    if (watchpoints_[key]++ == 0) {
        chip_.add_watchpoint(address, length, kind);
    }
    return true;
}

void ChipTarget::remove_watchpoint(uint32_t address, uint32_t length, Chip::Watch kind) {
    auto found = watchpoints_.find({address, length, kind});
    if (found != watchpoints_.end() && --found->second == 0) {
        watchpoints_.erase(found);
        chip_.remove_watchpoint(address, length, kind);
    }
}

// Reads the live core even while fault_view_ is set, since that copy holds only r0 to xpsr.
std::optional<uint64_t> ChipTarget::extra_reg(int regnum) const {
    if (regnum >= kMspRegnum && regnum < kD0Regnum) {
        // The cast needs Chip::SpecialReg to list these six in regnum order: 17 becomes 0 and 22
        // becomes 5.
        return chip_.special_reg(static_cast<Chip::SpecialReg>(regnum - kMspRegnum));
    }
    if (regnum >= kD0Regnum && regnum < kFpscrRegnum) {
        // Each double overlays two single registers, the even one holding the low word: d1 is
        // regnum 24, so low is 2 and the value is s3:s2.
        const int low = 2 * (regnum - kD0Regnum);
        return uint64_t{chip_.fp_reg(low + 1)} << 32 | chip_.fp_reg(low);
    }
    if (regnum == kFpscrRegnum) {
        return chip_.special_reg(Chip::SpecialReg::Fpscr);
    }
    return std::nullopt;
}

bool ChipTarget::set_extra_reg(int regnum, uint64_t value) {
    // This range check lets the last branch below take whatever is left as a system register, 17
    // to 22.
    if (fault_view_ || regnum < kMspRegnum || regnum > kFpscrRegnum) {
        return false;
    }
    if (regnum >= kD0Regnum && regnum < kFpscrRegnum) {
        const int low = 2 * (regnum - kD0Regnum);
        chip_.set_fp_reg(low, static_cast<uint32_t>(value));
        chip_.set_fp_reg(low + 1, static_cast<uint32_t>(value >> 32));
    } else if (regnum == kFpscrRegnum) {
        chip_.set_special_reg(Chip::SpecialReg::Fpscr, static_cast<uint32_t>(value));
    } else {
        chip_.set_special_reg(static_cast<Chip::SpecialReg>(regnum - kMspRegnum),
                              static_cast<uint32_t>(value));
    }
    return true;
}

bool ChipTarget::reset() {
    fault_view_.reset();
    chip_.system_reset();
    return true;
}

// One chip removal per key is enough whatever its count, because add_watchpoint told the chip only
// about the first insert.
void ChipTarget::clear_points() {
    for (uint32_t address : breakpoints_) {
        chip_.remove_breakpoint(address);
    }
    breakpoints_.clear();
    for (const auto& [key, count] : watchpoints_) {
        chip_.remove_watchpoint(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    }
    watchpoints_.clear();
}

Stop ChipTarget::step() {
    // The pc is read before the step moves it, so the breakpoint goes back where it was. Lifting
    // it keeps it from stopping the very instruction being stepped; breakpoints_ itself is left
    // alone.
    uint32_t pc = chip_.reg(kPc);
    bool lifted = breakpoints_.count(pc) != 0;
    if (lifted) {
        chip_.remove_breakpoint(pc);
    }
    Stop stop = chip_.step();
    if (lifted) {
        chip_.add_breakpoint(pc);
    }
    return stop;
}

StopEvent ChipTarget::stop_event(Stop stop) {
    fault_view_.reset();
    switch (stop) {
        case Stop::Interrupted:
            return {kSigInt, {}};
        case Stop::Watchpoint: {
            Chip::WatchHit hit = chip_.last_watch();
            return {kSigTrap, StopEvent::WatchHit{hit.kind, hit.address}};
        }
        case Stop::Held:
        case Stop::Lockup: {
            std::optional<HeldReport> report = chip_.held_report();
            if (report && report->faulted) {
                // This stays empty when no frame is found; the signal still comes from the fault
                // status registers, and one that cannot be read counts as 0.
                fault_view_ = registers_at_fault(*report);
                constexpr uint32_t kCfsr = kScsBase + 0xD28;
                constexpr uint32_t kHfsr = kScsBase + 0xD2C;
                return {signal_for_fault(chip_.read_word(kCfsr).value_or(0),
                                         chip_.read_word(kHfsr).value_or(0)),
                        {}};
            }
            return {stop == Stop::Lockup ? kSigSegv : kSigTrap, {}};
        }
        default:
            return {kSigTrap, {}};
    }
}

std::optional<std::array<uint32_t, kRegCount>> ChipTarget::registers_at_fault(
    const HeldReport& report) const {
    // Find the frame whose stacked pc is the faulting instruction, at or just above sp.
    uint32_t sp = chip_.reg(kSp);
    // A handler that pushed four registers leaves the frame at sp + 16, found at word 4. The
    // search reaches 31 words above sp.
    for (uint32_t word = 0; word < kFrameSearchWords; ++word) {
        uint32_t base = sp + word * 4;
        std::array<uint32_t, kBasicFrame / 4> frame{};
        bool readable = true;
        for (uint32_t i = 0; i < kBasicFrame / 4 && readable; ++i) {
            std::optional<uint32_t> value = chip_.read_word(base + i * 4);
            readable = value.has_value();
            frame[i] = value.value_or(0);
        }
        if (!readable) {
            break;
        }
        // Bit 0 is ignored on both sides. The Thumb bit, set in the xpsr of running M-profile
        // code, weeds out stack words that match the pc by chance.
        if ((frame[kFramePc] & ~1u) != (report.fault_pc & ~1u) ||
            (frame[kFrameXpsr] & kXpsrThumb) == 0) {
            continue;
        }
        std::array<uint32_t, kRegCount> regs{};
        for (int index = 0; index < kRegCount; ++index) {
            // Exception entry does not stack r4-r11, so those keep the core's present values; the
            // stacked registers are overwritten next.
            regs[size_t(index)] = chip_.reg(index);
        }
        for (int index = 0; index < 4; ++index) {
            regs[size_t(index)] = frame[size_t(index)];
        }
        regs[12] = frame[kFrameR12];
        regs[kLr] = frame[kFrameLr];
        regs[kPc] = report.fault_pc;
        regs[kXpsr] = frame[kFrameXpsr] & ~kStackedXpsrAligned;
        // Undoes the exception entry: the frame, plus a 4-byte pad if the stacked xpsr says one
        // was added. With a 32-byte frame at 0x20000FD8 and that bit set, sp was 0x20000FFC.
        regs[kSp] = base + kBasicFrame + ((frame[kFrameXpsr] & kStackedXpsrAligned) ? 4 : 0);
        return regs;
    }
    return std::nullopt;  // no frame found: show the core as it is
}

}  // namespace efr32sim::gdb
