// Sleep, which Unicorn does not model: WFI waits for an interrupt, WFE for the event register,
// SCR.SLEEPONEXIT sleeps on a return to thread mode, YIELD is a hint that does nothing and SEV sets
// the event register. A sleeping core skips virtual time to the next event that may wake it, as a
// core at a branch to itself does, and the energy mode it slept in is recorded (SCR.SLEEPDEEP is
// the chip's EM2, or EM3 with its low-frequency oscillators off).
#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {

std::optional<SleepHint> sleep_hint_of(std::span<const uint8_t> code) {
    if (code.size() < 2) {
        return std::nullopt;
    }
    // The hints' 16-bit encodings are 0xBF00 | hint << 4, their 32-bit ones 0xF3AF 0x8000 | hint.
    uint32_t hint = 0;
    const uint16_t first = thumb::halfword_at(code, 0);
    if ((first & 0xFF0F) == 0xBF00) {
        hint = (first >> 4) & 0xF;
    } else if (first == 0xF3AF && code.size() >= 4 &&
               (thumb::halfword_at(code, 2) & 0xFFF0) == 0x8000) {
        hint = thumb::halfword_at(code, 2) & 0xF;
    } else {
        return std::nullopt;
    }
    switch (hint) {
        case 1:
            return SleepHint::Yield;
        case 2:
            return SleepHint::Wfe;
        case 3:
            return SleepHint::Wfi;
        case 4:
            return SleepHint::Sev;
        default:
            return std::nullopt;
    }
}

// From the check hook, before the hint runs: SEV only sets the event register; the others stop
// the core there, to be finished by finish_hint().
bool Chip::Impl::note_hint(SleepHint hint, uint32_t pc, uint32_t size) {
    if (hint == SleepHint::Sev) {
        sleep.event = true;
        return false;
    }
    sleep.hint = hint;
    sleep.hint_pc = pc;
    sleep.hint_size = size;
    return true;
}

// The hint the core stopped before: counted as run, the core past it, and asleep if it sleeps
// (WFE finds the event register clear, or WFI). A sleep that nothing will end leaves the core at
// the hint and ends the run there.
void Chip::Impl::finish_hint() {
    const SleepHint hint = *sleep.hint;
    sleep.hint.reset();
    settle_block(sleep.hint_pc);
    const bool sleeps = hint == SleepHint::Wfi || (hint == SleepHint::Wfe && !sleep.event);
    if (hint == SleepHint::Wfe) {
        sleep.event = false;
    }
    if (sleeps && !sleep_until_woken(sleep.hint_pc, hint == SleepHint::Wfe)) {
        write_reg(UC_ARM_REG_PC, sleep.hint_pc | 1);
        stops.stop_reason = stops.pending_stop.value_or(Stop::Held);
        stops.pending_stop.reset();
        return;
    }
    ++time.committed;
    write_reg(UC_ARM_REG_PC, (sleep.hint_pc + sleep.hint_size) | 1);
}

// What ends a sleep: an exception that would preempt were PRIMASK clear (Armv7-M ARM B1.5.19,
// "WFI wake-up events"); for WFE also the event register set (B1.5.18).
bool Chip::Impl::wakes_from_sleep(bool on_event) const {
    if (on_event && sleep.event) {
        return true;
    }
    if (!scs.any_pending()) {
        return false;
    }
    const int unmasked = scs.execution_priority(0, read_privileged(UC_ARM_REG_BASEPRI),
                                                read_privileged(UC_ARM_REG_FAULTMASK));
    return scs.next_to_take(unmasked).has_value();
}

// The core sleeps at pc (until the event register is set too, for WFE): time moves to each next
// event that may raise an interrupt until one wakes it. With none to come, a core that waits for a
// received frame's interrupt gets the next typed key; otherwise the run is to stop
// (WaitingForInput, or Held at pc). False when it stops.
bool Chip::Impl::sleep_until_woken(uint32_t pc, bool on_event) {
    record_sleep();
    constexpr int kMostEvents = 1 << 20;  // events without a wake-up before the core counts as held
    for (int i = 0; i < kMostEvents; ++i) {
        if (interrupts.dirty || now() >= interrupts.wake_at) {
            refresh_interrupts(now());
        }
        if (wakes_from_sleep(on_event)) {
            return true;
        }
        if (interrupts.wake_at == UINT64_MAX) {
            if (waits_for_received_frame() && type_next_key()) {
                interrupts.dirty = true;
                continue;
            }
            break;
        }
        if (interrupts.wake_at > now()) {
            time.skipped += interrupts.wake_at - now();
        }
        interrupts.dirty = true;
    }
    if (!stops.pending_stop) {
        hold_at(pc);
        stops.pending_stop = Stop::Held;
    }
    return false;
}

// SLEEPONEXIT: the return to thread mode sleeps at once, and the thread runs on only when the
// core wakes without an exception to take (Armv7-M ARM B1.5.17, power management). A sleep that
// nothing ends stops the run before the thread's next instruction.
void Chip::Impl::sleep_on_exit() {
    sleep_until_woken(read_reg(UC_ARM_REG_PC) & ~1u, false);
}

// The core waits (asleep, at a branch to itself, or in a loop that reads no register) with USART0
// ready for a frame whose arrival would raise an interrupt it takes: RXDATAV or RXFULL enabled in
// IEN, USART0_RX enabled at the NVIC, and urgent enough to preempt what runs (PRIMASK aside, which
// a wake-up from WFI ignores). The terminal's next key may go on the line.
bool Chip::Impl::waits_for_received_frame() {
    constexpr uint32_t kRxIrq = 12;  // USART0_RX
    const uint64_t at = now();
    const uint32_t ien = models.usart0.peek(Usart0::IEN, at).value_or(0);
    const uint32_t iser = scs.peek(Scs::NVIC_ISER, at).value_or(0);
    const int unmasked = scs.execution_priority(0, read_privileged(UC_ARM_REG_BASEPRI),
                                                read_privileged(UC_ARM_REG_FAULTMASK));
    const bool preempts = scs.group_priority(scs.priority(Scs::kFirstIrq + kRxIrq)) < unmasked;
    return (ien & (Usart0::IF_RXDATAV | Usart0::IF_RXFULL)) != 0 && ((iser >> kRxIrq) & 1) != 0 &&
           preempts && port.ready_for_input(at);
}

void Chip::Impl::record_sleep() {
    unsigned mode = 1;
    if (scs.sleepdeep()) {
        const uint32_t status = models.cmu.peek(Cmu::STATUS, now()).value_or(0);
        mode = (status & (Cmu::STATUS_LFXOENS | Cmu::STATUS_LFRCOENS)) != 0 ? 2 : 3;
    }
    ++journal.counters.sleeps_in[mode - 1];
    if (journal.trace) {
        journal.sleeps.push_back(SleepEvent{now(), static_cast<uint8_t>(mode)});
    }
}

}  // namespace efr32sim
