// The SCS registers: one read and one write switch on the offset, the NVIC arrays by range.
#include <climits>

#include "scs/scs.hpp"

namespace efr32sim {
namespace {

constexpr uint32_t kSystCsrBits =
    Scs::SYST_CSR_ENABLE | Scs::SYST_CSR_TICKINT | Scs::SYST_CSR_CLKSOURCE;
constexpr uint32_t kActlrBits = Scs::ACTLR_DISMCYCINT | Scs::ACTLR_DISDEFWBUF | Scs::ACTLR_DISFOLD |
                                Scs::ACTLR_DISFPCA | Scs::ACTLR_DISOOFP;
constexpr uint32_t kScrBits = Scs::SCR_SLEEPONEXIT | Scs::SCR_SLEEPDEEP | Scs::SCR_SEVONPEND;
constexpr uint32_t kCcrBits = Scs::CCR_NONBASETHRDENA | Scs::CCR_USERSETMPEND |
                              Scs::CCR_UNALIGN_TRP | Scs::CCR_DIV_0_TRP | Scs::CCR_BFHFNMIGN |
                              Scs::CCR_STKALIGN;
constexpr uint32_t kShcsrEnables =
    Scs::SHCSR_MEMFAULTENA | Scs::SHCSR_BUSFAULTENA | Scs::SHCSR_USGFAULTENA;
constexpr uint32_t kCpacrBits = Scs::CPACR_CP10_MASK | Scs::CPACR_CP11_MASK;
constexpr uint32_t kFpccrBits = Scs::FPCCR_LSPACT | Scs::FPCCR_USER | Scs::FPCCR_THREAD |
                                Scs::FPCCR_HFRDY | Scs::FPCCR_MMRDY | Scs::FPCCR_BFRDY |
                                Scs::FPCCR_MONRDY | Scs::FPCCR_LSPEN | Scs::FPCCR_ASPEN;
constexpr uint32_t kFpdscrBits =
    Scs::FPDSCR_RMODE_MASK | Scs::FPDSCR_FZ | Scs::FPDSCR_DN | Scs::FPDSCR_AHP;
// The vector catches (10:0, those the Cortex-M4 has), the debug monitor (19:16) and TRCENA.
constexpr uint32_t kDemcrBits = 0x000007F1 | 0x000F0000 | Scs::DEMCR_TRCENA;
constexpr uint32_t kIctr = 1u << Scs::ICTR_INTLINESNUM_SHIFT;  // lines 0..63: 51 of them used

// SHCSR's state bits and the exception state each one shows.
struct ShcsrBit {
    uint32_t bit;
    unsigned exception;
    bool active;  // false: pending
};
constexpr ShcsrBit kShcsrState[] = {
    {Scs::SHCSR_MEMFAULTACT, Scs::kMemManage, true},
    {Scs::SHCSR_BUSFAULTACT, Scs::kBusFault, true},
    {Scs::SHCSR_USGFAULTACT, Scs::kUsageFault, true},
    {Scs::SHCSR_SVCALLACT, Scs::kSvcall, true},
    {Scs::SHCSR_MONITORACT, Scs::kDebugMonitor, true},
    {Scs::SHCSR_PENDSVACT, Scs::kPendsv, true},
    {Scs::SHCSR_SYSTICKACT, Scs::kSystick, true},
    {Scs::SHCSR_USGFAULTPENDED, Scs::kUsageFault, false},
    {Scs::SHCSR_MEMFAULTPENDED, Scs::kMemManage, false},
    {Scs::SHCSR_BUSFAULTPENDED, Scs::kBusFault, false},
    {Scs::SHCSR_SVCALLPENDED, Scs::kSvcall, false},
};

bool in_array(uint32_t offset, uint32_t base, uint32_t words) {
    return offset >= base && offset < base + 4 * words;
}

// Registers in which a written one is an action (set, clear, pend, write-one-to-clear) and a
// written zero does nothing: a narrow write leaves the other bytes zero.
bool writes_are_actions(uint32_t offset) {
    if (offset >= Scs::NVIC_ISER && offset < Scs::NVIC_IABR) {
        return true;
    }
    switch (offset) {
        case Scs::SYST_CVR:
        case Scs::ICSR:
        case Scs::CFSR:
        case Scs::HFSR:
        case Scs::DFSR:
        case Scs::STIR:
            return true;
        default:
            return false;
    }
}

}  // namespace

void Scs::reset() {
    state_ = State{};
    mpu_.reset();
    ++version_;
}

std::optional<uint32_t> Scs::read(uint32_t offset, uint64_t now) {
    return read_register(offset, now, true);
}

// A debugger's read: COUNTFLAG stays.
std::optional<uint32_t> Scs::peek(uint32_t offset, uint64_t now) {
    return read_register(offset, now, false);
}

// CPUID, ICTR, SYST_CALIB and MPU_TYPE read the same for ever, and STIR as 0: a loop over them
// waits for nothing.
Poll Scs::poll(uint32_t offset, uint32_t, uint64_t) const {
    switch (offset) {
        case CPUID:
        case ICTR:
        case SYST_CALIB:
        case STIR:
        case Mpu::MPU_TYPE:
            return Poll::NotAPoll;
        default:
            return Poll::Event;
    }
}

std::optional<uint32_t> Scs::read_register(uint32_t offset, uint64_t now, bool side_effects) {
    advance(now);
    if (const auto nvic = read_nvic(offset)) {
        return nvic;
    }
    if (Mpu::holds(offset)) {
        return mpu_.read(offset);
    }
    switch (offset) {
        case ICTR:
            return kIctr;
        case ACTLR:
            return state_.actlr;
        case SYST_CSR: {
            SysTick& tick = state_.systick;
            const uint32_t value = tick.csr | (tick.countflag ? SYST_CSR_COUNTFLAG : 0);
            if (side_effects && tick.countflag) {
                tick.countflag = false;
                ++version_;
            }
            return value;
        }
        case SYST_RVR:
            return state_.systick.rvr;
        case SYST_CVR:
            return systick_value(now);
        case SYST_CALIB:
            return kSystCalib;
        case CPUID:
            return kCpuid;
        case ICSR:
            return icsr();
        case VTOR:
            return state_.vtor;
        case AIRCR:
            return AIRCR_VECTKEYSTAT | (state_.prigroup << AIRCR_PRIGROUP_SHIFT);
        case SCR:
            return state_.scr;
        case CCR:
            return state_.ccr;
        case SHPR1:
        case SHPR2:
        case SHPR3:
            return shpr(offset);
        case SHCSR:
            return shcsr();
        case CFSR:
            return state_.cfsr;
        case HFSR:
            return state_.hfsr;
        case DFSR:
            return state_.dfsr;
        case MMFAR:
            return state_.mmfar;
        case BFAR:
            return state_.bfar;
        case CPACR:
            return state_.cpacr;
        case DHCSR:
            return debugger_attached_ ? DHCSR_C_DEBUGEN : 0;
        case DEMCR:
            return state_.demcr;
        case STIR:
            return 0;  // write-only
        case FPCCR:
            return state_.fpccr;
        case FPCAR:
            return state_.fpcar;
        case FPDSCR:
            return state_.fpdscr;
        default:
            return std::nullopt;
    }
}

bool Scs::write(uint32_t offset, uint32_t value, uint64_t now) {
    advance(now);
    ++version_;
    return write_register(offset, value, now);
}

bool Scs::write_bytes(uint32_t offset, uint32_t value, unsigned size, uint64_t now) {
    const uint32_t word_offset = offset & ~3u;
    const unsigned shift = (offset & 3) * 8;
    const uint64_t size_mask = size >= 4 ? 0xFFFFFFFFull : (1ull << (size * 8)) - 1;
    const auto lanes = static_cast<uint32_t>(size_mask << shift);
    const uint32_t bytes = (value << shift) & lanes;
    if (lanes == 0xFFFFFFFF || writes_are_actions(word_offset)) {
        return write(word_offset, bytes, now);
    }
    const auto current = peek(word_offset, now);
    if (!current) {
        return false;
    }
    return write(word_offset, (*current & ~lanes) | bytes, now);
}

bool Scs::write_register(uint32_t offset, uint32_t value, uint64_t now) {
    if (in_array(offset, NVIC_ISER, kNvicBitWords) || in_array(offset, NVIC_ICER, kNvicBitWords) ||
        in_array(offset, NVIC_ISPR, kNvicBitWords) || in_array(offset, NVIC_ICPR, kNvicBitWords) ||
        in_array(offset, NVIC_IABR, kNvicBitWords) ||
        in_array(offset, NVIC_IPR, kNvicPriorityWords)) {
        return write_nvic(offset, value);
    }
    if (Mpu::holds(offset)) {
        return mpu_.write(offset, value);
    }
    switch (offset) {
        case ICTR:
        case SYST_CALIB:
        case CPUID:
            break;  // read-only
        case ACTLR:
            state_.actlr = value & kActlrBits;
            break;
        case SYST_CSR:
            // advance() has brought the counter to now: it starts or stops from here.
            state_.systick.csr = value & kSystCsrBits;
            break;
        case SYST_RVR:
            state_.systick.rvr = value & SYST_RVR_RELOAD_MASK;  // taken at the next reload
            break;
        case SYST_CVR:
            // Any value clears the counter (it reloads at the next count) and COUNTFLAG.
            state_.systick.base_value = 0;
            state_.systick.base_time = now;
            state_.systick.countflag = false;
            break;
        case ICSR:
            write_icsr(value);
            break;
        case VTOR:
            state_.vtor = value & VTOR_TBLOFF_MASK;
            break;
        case AIRCR:
            write_aircr(value);
            break;
        case SCR:
            state_.scr = value & kScrBits;
            break;
        case CCR:
            state_.ccr = value & kCcrBits;
            break;
        case SHPR1:
        case SHPR2:
        case SHPR3:
            write_shpr(offset, value);
            break;
        case SHCSR:
            write_shcsr(value);
            break;
        case CFSR:
            state_.cfsr &= ~value;
            break;
        case HFSR:
            state_.hfsr &= ~value;
            break;
        case DFSR:
            state_.dfsr &= ~value;
            break;
        case MMFAR:
            state_.mmfar = value;
            break;
        case BFAR:
            state_.bfar = value;
            break;
        case CPACR:
            state_.cpacr = value & kCpacrBits;
            break;
        case DHCSR:
            break;  // halting and stepping are the debugger's: the core's own writes are ignored
        case DEMCR:
            state_.demcr = value & kDemcrBits;
            if (dwt_ != nullptr) {
                dwt_->set_trace_enabled((value & DEMCR_TRCENA) != 0, now);
            }
            break;
        case STIR:
            if (const uint32_t irq = (value & STIR_INTID_MASK) >> STIR_INTID_SHIFT;
                irq < kExternalInterrupts) {
                set_pending(kFirstIrq + irq);
            }
            break;
        case FPCCR:
            state_.fpccr = value & kFpccrBits;
            break;
        case FPCAR:
            state_.fpcar = value & FPCAR_ADDRESS_MASK;
            break;
        case FPDSCR:
            state_.fpdscr = value & kFpdscrBits;
            break;
        default:
            return false;
    }
    return true;
}

// One bit a line (ISER..IABR) or one byte a line (IPR); lines past the last interrupt read zero.
std::optional<uint32_t> Scs::read_nvic(uint32_t offset) const {
    const auto bits = [&](uint32_t base, const Exceptions& set) {
        const uint32_t first = (offset - base) / 4 * 32;
        uint32_t word = 0;
        for (uint32_t i = 0; i < 32 && first + i < kExternalInterrupts; ++i) {
            word |= set[kFirstIrq + first + i] ? 1u << i : 0;
        }
        return word;
    };
    if (in_array(offset, NVIC_ISER, kNvicBitWords)) {
        return bits(NVIC_ISER, state_.eligible);
    }
    if (in_array(offset, NVIC_ICER, kNvicBitWords)) {
        return bits(NVIC_ICER, state_.eligible);
    }
    if (in_array(offset, NVIC_ISPR, kNvicBitWords)) {
        return bits(NVIC_ISPR, state_.pending);
    }
    if (in_array(offset, NVIC_ICPR, kNvicBitWords)) {
        return bits(NVIC_ICPR, state_.pending);
    }
    if (in_array(offset, NVIC_IABR, kNvicBitWords)) {
        return bits(NVIC_IABR, state_.active);
    }
    if (in_array(offset, NVIC_IPR, kNvicPriorityWords)) {
        const uint32_t first = offset - NVIC_IPR;
        uint32_t word = 0;
        for (uint32_t i = 0; i < 4 && first + i < kExternalInterrupts; ++i) {
            word |= uint32_t{state_.priority[kFirstIrq + first + i]} << (8 * i);
        }
        return word;
    }
    return std::nullopt;
}

bool Scs::write_nvic(uint32_t offset, uint32_t value) {
    if (in_array(offset, NVIC_IPR, kNvicPriorityWords)) {
        const uint32_t first = offset - NVIC_IPR;
        for (uint32_t i = 0; i < 4 && first + i < kExternalInterrupts; ++i) {
            set_priority_byte(kFirstIrq + first + i, value >> (8 * i));
        }
        return true;
    }
    const uint32_t base = offset & ~0x7Fu;  // each bit array fills 0x80 bytes of the map
    const uint32_t first = (offset - base) / 4 * 32;
    for (uint32_t i = 0; i < 32 && first + i < kExternalInterrupts; ++i) {
        if (!(value & (1u << i))) {
            continue;
        }
        const unsigned exception = kFirstIrq + first + i;
        switch (base) {
            case NVIC_ISER:
                state_.eligible.set(exception);
                break;
            case NVIC_ICER:
                state_.eligible.reset(exception);
                break;
            case NVIC_ISPR:
                set_pending(exception);
                break;
            case NVIC_ICPR:
                clear_pending(exception);
                break;
            default:
                break;  // IABR is read-only
        }
    }
    return true;
}

// VECTPENDING does not see BASEPRI or FAULTMASK, which are the core's: it names the most urgent
// pending exception whatever the masks.
uint32_t Scs::icsr() const {
    const auto pending_vector = most_urgent_pending(INT_MAX);
    bool irq_pending = false;
    for (unsigned e = kFirstIrq; e < kExceptions; ++e) {
        irq_pending = irq_pending || state_.pending[e];
    }
    return (current_exception() << ICSR_VECTACTIVE_SHIFT) |
           (state_.active.count() <= 1 ? ICSR_RETTOBASE : 0) |
           (pending_vector.value_or(0) << ICSR_VECTPENDING_SHIFT) |
           (irq_pending ? ICSR_ISRPENDING : 0) | (state_.pending[kSystick] ? ICSR_PENDSTSET : 0) |
           (state_.pending[kPendsv] ? ICSR_PENDSVSET : 0) |
           (state_.pending[kNmi] ? ICSR_NMIPENDSET : 0);
}

// Setting and clearing one exception at once is UNPREDICTABLE; here the clear wins.
void Scs::write_icsr(uint32_t value) {
    if (value & ICSR_NMIPENDSET) {
        set_pending(kNmi);
    }
    if (value & ICSR_PENDSVSET) {
        set_pending(kPendsv);
    }
    if (value & ICSR_PENDSVCLR) {
        clear_pending(kPendsv);
    }
    if (value & ICSR_PENDSTSET) {
        set_pending(kSystick);
    }
    if (value & ICSR_PENDSTCLR) {
        clear_pending(kSystick);
    }
}

// VECTRESET is for a debugger halting the core and is not modelled.
void Scs::write_aircr(uint32_t value) {
    if ((value & AIRCR_VECTKEY_MASK) != AIRCR_VECTKEY) {
        return;
    }
    state_.prigroup = (value & AIRCR_PRIGROUP_MASK) >> AIRCR_PRIGROUP_SHIFT;
    if (value & AIRCR_SYSRESETREQ) {
        state_.reset_request = true;
    }
    if (value & AIRCR_VECTCLRACTIVE) {
        clear_all_active();
    }
}

// SHPR1 holds exceptions 4-7, SHPR2 8-11, SHPR3 12-15, one byte each.
uint32_t Scs::shpr(uint32_t offset) const {
    const unsigned first = kMemManage + (offset - SHPR1);
    uint32_t word = 0;
    for (unsigned i = 0; i < 4; ++i) {
        word |= uint32_t{state_.priority[first + i]} << (8 * i);
    }
    return word;
}

void Scs::write_shpr(uint32_t offset, uint32_t value) {
    const unsigned first = kMemManage + (offset - SHPR1);
    for (unsigned i = 0; i < 4; ++i) {
        set_priority_byte(first + i, value >> (8 * i));
    }
}

uint32_t Scs::shcsr() const {
    uint32_t value = state_.shcsr_enables;
    for (const ShcsrBit& s : kShcsrState) {
        const bool on = s.active ? state_.active[s.exception] : state_.pending[s.exception];
        value |= on ? s.bit : 0;
    }
    return value;
}

// The state bits are writable: they set and clear the exceptions' state itself (which is how an
// OS changes the running exception's kind); a read-modify-write leaves them as they are.
void Scs::write_shcsr(uint32_t value) {
    state_.shcsr_enables = value & kShcsrEnables;
    for (const ShcsrBit& s : kShcsrState) {
        const bool on = (value & s.bit) != 0;
        if (s.active) {
            on ? mark_active(s.exception) : unmark_active(s.exception);
        } else {
            on ? set_pending(s.exception) : clear_pending(s.exception);
        }
    }
}

uint32_t Scs::vtor() const {
    return state_.vtor;
}

bool Scs::unalign_trp() const {
    return (state_.ccr & CCR_UNALIGN_TRP) != 0;
}

bool Scs::div_0_trp() const {
    return (state_.ccr & CCR_DIV_0_TRP) != 0;
}

bool Scs::nonbasethrdena() const {
    return (state_.ccr & CCR_NONBASETHRDENA) != 0;
}

bool Scs::fpu_enabled() const {
    const auto grants = [](uint32_t field) {
        return field == CPACR_PRIVILEGED || field == CPACR_FULL;
    };
    return grants((state_.cpacr & CPACR_CP10_MASK) >> CPACR_CP10_SHIFT) &&
           grants((state_.cpacr & CPACR_CP11_MASK) >> CPACR_CP11_SHIFT);
}

uint32_t Scs::fpccr() const {
    return state_.fpccr;
}

void Scs::begin_lazy_fp(uint32_t fpcar, uint32_t context) {
    state_.fpcar = fpcar & FPCAR_ADDRESS_MASK;
    state_.fpccr = (state_.fpccr & ~FPCCR_CONTEXT) | FPCCR_LSPACT | (context & FPCCR_CONTEXT);
    ++version_;
}

void Scs::end_lazy_fp() {
    state_.fpccr &= ~FPCCR_LSPACT;
    ++version_;
}

bool Scs::fault_enabled(unsigned exception) const {
    switch (exception) {
        case kMemManage:
            return (state_.shcsr_enables & SHCSR_MEMFAULTENA) != 0;
        case kBusFault:
            return (state_.shcsr_enables & SHCSR_BUSFAULTENA) != 0;
        case kUsageFault:
            return (state_.shcsr_enables & SHCSR_USGFAULTENA) != 0;
        default:
            return false;
    }
}

bool Scs::take_reset_request() {
    if (!state_.reset_request) {
        return false;
    }
    state_.reset_request = false;
    ++version_;
    return true;
}

}  // namespace efr32sim
