// The Cortex-M4's System Control Space (0xE000E000-0xE000EFFF): SysTick, the NVIC, the System
// Control Block and the MPU's registers, with the exception state the core needs to take and leave
// exceptions (pending, active, priorities, masks of the fault handlers) and the fault status it
// records.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

#include "peripherals/peripheral.hpp"
#include "scs/dwt.hpp"
#include "scs/mpu.hpp"

namespace efr32sim {

class Scs final : public Peripheral {
  public:
    // Offsets from 0xE000E000.
    static constexpr uint32_t ICTR = 0x004;
    static constexpr uint32_t ACTLR = 0x008;
    static constexpr uint32_t SYST_CSR = 0x010;  // SysTick CTRL
    static constexpr uint32_t SYST_RVR = 0x014;  // SysTick LOAD
    static constexpr uint32_t SYST_CVR = 0x018;  // SysTick VAL
    static constexpr uint32_t SYST_CALIB = 0x01C;
    static constexpr uint32_t NVIC_ISER = 0x100;
    static constexpr uint32_t NVIC_ICER = 0x180;
    static constexpr uint32_t NVIC_ISPR = 0x200;
    static constexpr uint32_t NVIC_ICPR = 0x280;
    static constexpr uint32_t NVIC_IABR = 0x300;
    static constexpr uint32_t NVIC_IPR = 0x400;
    static constexpr uint32_t CPUID = 0xD00;
    static constexpr uint32_t ICSR = 0xD04;
    static constexpr uint32_t VTOR = 0xD08;
    static constexpr uint32_t AIRCR = 0xD0C;
    static constexpr uint32_t SCR = 0xD10;
    static constexpr uint32_t CCR = 0xD14;
    static constexpr uint32_t SHPR1 = 0xD18;
    static constexpr uint32_t SHPR2 = 0xD1C;
    static constexpr uint32_t SHPR3 = 0xD20;
    static constexpr uint32_t SHCSR = 0xD24;
    static constexpr uint32_t CFSR = 0xD28;
    static constexpr uint32_t HFSR = 0xD2C;
    static constexpr uint32_t DFSR = 0xD30;
    static constexpr uint32_t MMFAR = 0xD34;
    static constexpr uint32_t BFAR = 0xD38;
    static constexpr uint32_t CPACR = 0xD88;
    static constexpr uint32_t DHCSR = 0xDF0;
    static constexpr uint32_t DEMCR = 0xDFC;
    static constexpr uint32_t STIR = 0xF00;
    static constexpr uint32_t FPCCR = 0xF34;
    static constexpr uint32_t FPCAR = 0xF38;
    static constexpr uint32_t FPDSCR = 0xF3C;

    // ICTR
    static constexpr uint32_t ICTR_INTLINESNUM_SHIFT = 0;
    static constexpr uint32_t ICTR_INTLINESNUM_MASK = 0xFu << ICTR_INTLINESNUM_SHIFT;
    // ACTLR
    static constexpr uint32_t ACTLR_DISMCYCINT = 1u << 0;
    static constexpr uint32_t ACTLR_DISDEFWBUF = 1u << 1;
    static constexpr uint32_t ACTLR_DISFOLD = 1u << 2;
    static constexpr uint32_t ACTLR_DISFPCA = 1u << 8;
    static constexpr uint32_t ACTLR_DISOOFP = 1u << 9;
    // SYST_CSR
    static constexpr uint32_t SYST_CSR_ENABLE = 1u << 0;
    static constexpr uint32_t SYST_CSR_TICKINT = 1u << 1;
    static constexpr uint32_t SYST_CSR_CLKSOURCE = 1u << 2;
    static constexpr uint32_t SYST_CSR_COUNTFLAG = 1u << 16;
    // SYST_RVR, SYST_CVR
    static constexpr uint32_t SYST_RVR_RELOAD_MASK = 0x00FFFFFF;
    static constexpr uint32_t SYST_CVR_CURRENT_MASK = 0x00FFFFFF;
    // SYST_CALIB
    static constexpr uint32_t SYST_CALIB_TENMS_SHIFT = 0;
    static constexpr uint32_t SYST_CALIB_TENMS_MASK = 0x00FFFFFFu << SYST_CALIB_TENMS_SHIFT;
    static constexpr uint32_t SYST_CALIB_SKEW = 1u << 30;
    static constexpr uint32_t SYST_CALIB_NOREF = 1u << 31;
    // ICSR
    static constexpr uint32_t ICSR_VECTACTIVE_SHIFT = 0;
    static constexpr uint32_t ICSR_VECTACTIVE_MASK = 0x1FFu << ICSR_VECTACTIVE_SHIFT;
    static constexpr uint32_t ICSR_RETTOBASE = 1u << 11;
    static constexpr uint32_t ICSR_VECTPENDING_SHIFT = 12;
    static constexpr uint32_t ICSR_VECTPENDING_MASK = 0x1FFu << ICSR_VECTPENDING_SHIFT;
    static constexpr uint32_t ICSR_ISRPENDING = 1u << 22;
    static constexpr uint32_t ICSR_PENDSTCLR = 1u << 25;
    static constexpr uint32_t ICSR_PENDSTSET = 1u << 26;
    static constexpr uint32_t ICSR_PENDSVCLR = 1u << 27;
    static constexpr uint32_t ICSR_PENDSVSET = 1u << 28;
    static constexpr uint32_t ICSR_NMIPENDSET = 1u << 31;
    // VTOR
    static constexpr uint32_t VTOR_TBLOFF_SHIFT = 7;
    static constexpr uint32_t VTOR_TBLOFF_MASK = 0x1FFFFFFu << VTOR_TBLOFF_SHIFT;
    // AIRCR
    static constexpr uint32_t AIRCR_VECTKEY_SHIFT = 16;
    static constexpr uint32_t AIRCR_VECTKEY_MASK = 0xFFFFu << AIRCR_VECTKEY_SHIFT;
    static constexpr uint32_t AIRCR_VECTRESET = 1u << 0;
    static constexpr uint32_t AIRCR_VECTKEY = 0x05FAu << 16;
    static constexpr uint32_t AIRCR_VECTKEYSTAT = 0xFA05u << 16;
    static constexpr uint32_t AIRCR_VECTCLRACTIVE = 1u << 1;
    static constexpr uint32_t AIRCR_SYSRESETREQ = 1u << 2;
    static constexpr uint32_t AIRCR_PRIGROUP_SHIFT = 8;
    static constexpr uint32_t AIRCR_PRIGROUP_MASK = 7u << AIRCR_PRIGROUP_SHIFT;
    static constexpr uint32_t AIRCR_ENDIANNESS = 1u << 15;
    // SCR
    static constexpr uint32_t SCR_SLEEPONEXIT = 1u << 1;
    static constexpr uint32_t SCR_SLEEPDEEP = 1u << 2;
    static constexpr uint32_t SCR_SEVONPEND = 1u << 4;
    // CCR
    static constexpr uint32_t CCR_NONBASETHRDENA = 1u << 0;
    static constexpr uint32_t CCR_USERSETMPEND = 1u << 1;
    static constexpr uint32_t CCR_UNALIGN_TRP = 1u << 3;
    static constexpr uint32_t CCR_DIV_0_TRP = 1u << 4;
    static constexpr uint32_t CCR_BFHFNMIGN = 1u << 8;
    static constexpr uint32_t CCR_STKALIGN = 1u << 9;
    // SHCSR
    static constexpr uint32_t SHCSR_MEMFAULTACT = 1u << 0;
    static constexpr uint32_t SHCSR_BUSFAULTACT = 1u << 1;
    static constexpr uint32_t SHCSR_USGFAULTACT = 1u << 3;
    static constexpr uint32_t SHCSR_SVCALLACT = 1u << 7;
    static constexpr uint32_t SHCSR_MONITORACT = 1u << 8;
    static constexpr uint32_t SHCSR_PENDSVACT = 1u << 10;
    static constexpr uint32_t SHCSR_SYSTICKACT = 1u << 11;
    static constexpr uint32_t SHCSR_USGFAULTPENDED = 1u << 12;
    static constexpr uint32_t SHCSR_MEMFAULTPENDED = 1u << 13;
    static constexpr uint32_t SHCSR_BUSFAULTPENDED = 1u << 14;
    static constexpr uint32_t SHCSR_SVCALLPENDED = 1u << 15;
    static constexpr uint32_t SHCSR_MEMFAULTENA = 1u << 16;
    static constexpr uint32_t SHCSR_BUSFAULTENA = 1u << 17;
    static constexpr uint32_t SHCSR_USGFAULTENA = 1u << 18;
    // CFSR: MMFSR 7:0, BFSR 15:8, UFSR 31:16
    static constexpr uint32_t CFSR_IACCVIOL = 1u << 0;
    static constexpr uint32_t CFSR_DACCVIOL = 1u << 1;
    static constexpr uint32_t CFSR_MUNSTKERR = 1u << 3;
    static constexpr uint32_t CFSR_MSTKERR = 1u << 4;
    static constexpr uint32_t CFSR_MLSPERR = 1u << 5;
    static constexpr uint32_t CFSR_MMARVALID = 1u << 7;
    static constexpr uint32_t CFSR_IBUSERR = 1u << 8;
    static constexpr uint32_t CFSR_PRECISERR = 1u << 9;
    static constexpr uint32_t CFSR_IMPRECISERR = 1u << 10;
    static constexpr uint32_t CFSR_UNSTKERR = 1u << 11;
    static constexpr uint32_t CFSR_STKERR = 1u << 12;
    static constexpr uint32_t CFSR_LSPERR = 1u << 13;
    static constexpr uint32_t CFSR_BFARVALID = 1u << 15;
    static constexpr uint32_t CFSR_UNDEFINSTR = 1u << 16;
    static constexpr uint32_t CFSR_INVSTATE = 1u << 17;
    static constexpr uint32_t CFSR_INVPC = 1u << 18;
    static constexpr uint32_t CFSR_NOCP = 1u << 19;
    static constexpr uint32_t CFSR_UNALIGNED = 1u << 24;
    static constexpr uint32_t CFSR_DIVBYZERO = 1u << 25;
    // HFSR
    static constexpr uint32_t HFSR_VECTTBL = 1u << 1;
    static constexpr uint32_t HFSR_FORCED = 1u << 30;
    static constexpr uint32_t HFSR_DEBUGEVT = 1u << 31;
    // DFSR
    static constexpr uint32_t DFSR_HALTED = 1u << 0;
    static constexpr uint32_t DFSR_BKPT = 1u << 1;
    static constexpr uint32_t DFSR_DWTTRAP = 1u << 2;
    static constexpr uint32_t DFSR_VCATCH = 1u << 3;
    static constexpr uint32_t DFSR_EXTERNAL = 1u << 4;
    // CPACR: CP10 bits 21:20, CP11 bits 23:22
    static constexpr uint32_t CPACR_CP10_SHIFT = 20;
    static constexpr uint32_t CPACR_CP10_MASK = 3u << CPACR_CP10_SHIFT;
    static constexpr uint32_t CPACR_CP11_SHIFT = 22;
    static constexpr uint32_t CPACR_CP11_MASK = 3u << CPACR_CP11_SHIFT;
    static constexpr uint32_t CPACR_PRIVILEGED = 1;  // field value: privileged access only
    static constexpr uint32_t CPACR_FULL = 3;        // field value: full access
    // DHCSR: C_DEBUGEN is the debugger's (software's writes are ignored)
    static constexpr uint32_t DHCSR_C_DEBUGEN = 1u << 0;
    // DEMCR: the vector catches 10:0, the debug monitor 19:16, TRCENA 24
    static constexpr uint32_t DEMCR_VC_CORERESET = 1u << 0;
    static constexpr uint32_t DEMCR_VC_HARDERR = 1u << 10;
    static constexpr uint32_t DEMCR_MON_EN = 1u << 16;
    static constexpr uint32_t DEMCR_MON_REQ = 1u << 19;
    static constexpr uint32_t DEMCR_TRCENA = 1u << 24;
    // STIR
    static constexpr uint32_t STIR_INTID_SHIFT = 0;
    static constexpr uint32_t STIR_INTID_MASK = 0x1FFu << STIR_INTID_SHIFT;
    // FPCCR
    static constexpr uint32_t FPCCR_LSPACT = 1u << 0;
    static constexpr uint32_t FPCCR_USER = 1u << 1;
    static constexpr uint32_t FPCCR_THREAD = 1u << 3;
    static constexpr uint32_t FPCCR_HFRDY = 1u << 4;
    static constexpr uint32_t FPCCR_MMRDY = 1u << 5;
    static constexpr uint32_t FPCCR_BFRDY = 1u << 6;
    static constexpr uint32_t FPCCR_MONRDY = 1u << 8;
    static constexpr uint32_t FPCCR_LSPEN = 1u << 30;
    static constexpr uint32_t FPCCR_ASPEN = 1u << 31;
    static constexpr uint32_t FPCCR_CONTEXT =
        FPCCR_USER | FPCCR_THREAD | FPCCR_HFRDY | FPCCR_MMRDY | FPCCR_BFRDY | FPCCR_MONRDY;
    // FPCAR: ADDRESS bits 31:3
    static constexpr uint32_t FPCAR_ADDRESS_MASK = 0xFFFFFFF8;
    // FPDSCR
    static constexpr uint32_t FPDSCR_RMODE_SHIFT = 22;
    static constexpr uint32_t FPDSCR_RMODE_MASK = 3u << FPDSCR_RMODE_SHIFT;
    static constexpr uint32_t FPDSCR_FZ = 1u << 24;
    static constexpr uint32_t FPDSCR_DN = 1u << 25;
    static constexpr uint32_t FPDSCR_AHP = 1u << 26;

    static constexpr uint32_t kCpuid = 0x410FC241;  // Cortex-M4 r0p1
    // SysTick's calibration word. The EFR32MG12P's value is not settled (no board to read it
    // from): here a reference clock is present (NOREF clear, so CLKSOURCE stays writable) but not
    // modelled, and no ten-millisecond count is given (TENMS 0, hence SKEW).
    static constexpr uint32_t kSystCalib = SYST_CALIB_SKEW;
    static constexpr unsigned kExternalInterrupts = 51;
    static constexpr unsigned kExceptions = 16 + kExternalInterrupts;  // numbers 0..66
    static constexpr unsigned kPriorityBits = 3;  // implemented: bits 7:5 of each priority byte
    static constexpr uint32_t kPriorityMask = (0xFFu << (8 - kPriorityBits)) & 0xFFu;
    // The Cortex-M4's NVIC register arrays: 8 words of one bit a line (240 lines), 60 words of
    // one byte a line. Lines past the last external interrupt read as zero and ignore writes.
    static constexpr uint32_t kNvicBitWords = 8;
    static constexpr uint32_t kNvicPriorityWords = 60;

    // Exception numbers.
    static constexpr unsigned kReset = 1;
    static constexpr unsigned kNmi = 2;
    static constexpr unsigned kHardFault = 3;
    static constexpr unsigned kMemManage = 4;
    static constexpr unsigned kBusFault = 5;
    static constexpr unsigned kUsageFault = 6;
    static constexpr unsigned kSvcall = 11;
    static constexpr unsigned kDebugMonitor = 12;
    static constexpr unsigned kPendsv = 14;
    static constexpr unsigned kSystick = 15;
    static constexpr unsigned kFirstIrq = 16;

    // Peripheral: every register above (RAZ/WI where the architecture says so; anything else is
    // unmodelled). SysTick counts the core clock in virtual cycles while ENABLE and CLKSOURCE are
    // set; reading SYST_CSR clears COUNTFLAG. Writes to AIRCR without VECTKEY are ignored.
    void reset() override;
    std::optional<uint32_t> read(uint32_t offset, uint64_t now) override;
    std::optional<uint32_t> peek(uint32_t offset, uint64_t now) override;
    bool write(uint32_t offset, uint32_t value, uint64_t now) override;
    // The next SysTick 1 -> 0 step that advance() has not applied yet (now, if one is already
    // due); nullopt while SysTick does not count or will not reach 0 again.
    std::optional<uint64_t> next_event(uint64_t now) const override;
    // Every SCS read that repeats waits for an event (a SysTick wrap), even a SYST_CSR read that
    // cleared COUNTFLAG.
    Poll poll(uint32_t offset, uint32_t value, uint64_t now) const override;

    // A write of size bytes (1, 2 or 4, within one word) at any offset, value in its low bytes,
    // as the bus receives it. The byte-accessible registers (IPR, SHPR) and every register that
    // holds what is written keep their other bytes; in the set, clear and write-one-to-clear
    // registers the other bytes write zeros, which change nothing.
    bool write_bytes(uint32_t offset, uint32_t value, unsigned size, uint64_t now) override;

    // SysTick brought up to now: COUNTFLAG, and SysTick pending if TICKINT, for every wrap so far.
    void advance(uint64_t now);
    // SysTick is enabled on the reference clock (CLKSOURCE 0), which is not modelled: the
    // counter stands still.
    bool systick_on_reference_clock() const;

    // The DWT, which counts cycles while DEMCR.TRCENA is set.
    void connect(Dwt& dwt) { dwt_ = &dwt; }
    // A debugger holds the debug port (gdb is attached): DHCSR.C_DEBUGEN reads 1. Kept across
    // resets, as the debugger stays.
    void set_debugger_attached(bool attached) { debugger_attached_ = attached; }

    // What the core needs.
    uint32_t vtor() const;
    bool unalign_trp() const;
    bool div_0_trp() const;
    bool nonbasethrdena() const;
    bool usersetmpend() const { return (state_.ccr & CCR_USERSETMPEND) != 0; }
    bool sleeponexit() const { return (state_.scr & SCR_SLEEPONEXIT) != 0; }
    bool sleepdeep() const { return (state_.scr & SCR_SLEEPDEEP) != 0; }
    // CP10 and CP11 grant access (privileged or full): floating-point instructions may run.
    bool fpu_enabled() const;
    uint32_t fpccr() const;
    // Lazy FP stacking: an exception entry reserved the FP part of its frame at fpcar (LSPACT),
    // and the registers are stored there when the handler first uses the FPU, or never. context:
    // FPCCR's USER, THREAD, HFRDY, MMRDY, BFRDY and MONRDY as the interrupted code had them.
    void begin_lazy_fp(uint32_t fpcar, uint32_t context);
    uint32_t fpdscr() const { return state_.fpdscr; }
    bool monitor_enabled() const { return (state_.demcr & DEMCR_MON_EN) != 0; }
    void end_lazy_fp();
    bool lazy_fp_active() const { return (state_.fpccr & FPCCR_LSPACT) != 0; }
    uint32_t fpcar() const { return state_.fpcar; }
    // SHCSR enables the handler of this configurable fault (4, 5 or 6).
    bool fault_enabled(unsigned exception) const;
    // SYSRESETREQ was written with the key since the last look (cleared by the look).
    bool take_reset_request();

    // Priorities, as the architecture ranks them: lower is more urgent. Reset -3, NMI -2,
    // HardFault -1, the others their SHPR/IPR byte (0-255, low bits not implemented read 0).
    int priority(unsigned exception) const;
    // The priority's group part under AIRCR.PRIGROUP (what preemption compares).
    int group_priority(int priority) const;
    // Execution priority of the core: the most urgent active exception's group priority, lowered
    // by BASEPRI (non-zero), PRIMASK (to 0) and FAULTMASK (to -1); 256 with nothing active.
    int execution_priority(uint32_t primask, uint32_t basepri, uint32_t faultmask) const;

    // Exception state. set_active() is the exception's entry: it becomes active and is no longer
    // pending (an interrupt whose line is still asserted pends again only when it stops being
    // active). clear_active() is its return.
    bool pending(unsigned exception) const;
    bool active(unsigned exception) const;
    void set_pending(unsigned exception);
    void clear_pending(unsigned exception);
    void set_active(unsigned exception);
    void clear_active(unsigned exception);
    void clear_all_active();  // as AIRCR.VECTCLRACTIVE: the core back in thread mode
    // Active exceptions other than the one given (for return to thread mode).
    bool other_active(unsigned exception) const;
    // The pending exception that the core takes next at this execution priority: highest group
    // priority first, then subpriority, then lowest number; only enabled interrupts count. nullopt
    // if none preempts.
    std::optional<unsigned> next_to_take(int execution_priority) const;
    // An external interrupt is enabled or SysTick counts: the lines need watching.
    bool watches_lines() const;
    // Something is pending (and, for an interrupt, enabled): worth a look at each block.
    bool any_pending() const;
    // An interrupt line's level from its peripheral: while asserted, the interrupt is pending
    // unless it is active (level-sensitive, as on the NVIC).
    void set_line(unsigned irq, bool asserted);

    // Fault status, as the core sets it on a fault: bits ORed into CFSR/HFSR/DFSR, the address
    // registers written when their VALID bit is set. Software clears them by writing ones.
    void record_fault(uint32_t cfsr, uint32_t hfsr, std::optional<uint32_t> mmfar,
                      std::optional<uint32_t> bfar);
    void record_debug_event(uint32_t dfsr);
    uint32_t cfsr() const;
    uint32_t hfsr() const;

    // The MPU, whose registers are part of the System Control Space (mpu.hpp).
    const Mpu& mpu() const { return mpu_; }

  private:
    using Exceptions = std::bitset<kExceptions>;

    // SysTick, counted lazily: the counter held base_value at base_time and has counted every
    // cycle since, if it counts at all.
    struct SysTick {
        uint32_t csr = 0;         // ENABLE, TICKINT, CLKSOURCE
        uint32_t rvr = 0;         // UNKNOWN at reset: 0 here
        uint32_t base_value = 0;  // SYST_CVR, UNKNOWN at reset: 0 here
        uint64_t base_time = 0;
        bool countflag = false;
    };

    // Everything a reset sets, at its reset value.
    struct State {
        SysTick systick;
        Exceptions pending;
        Exceptions active;
        // What may be taken when pending: the system exceptions always, interrupts while enabled.
        Exceptions eligible = Exceptions(0xFFFE);
        std::bitset<kExternalInterrupts> lines;       // asserted interrupt lines
        std::array<uint8_t, kExceptions> priority{};  // SHPR and IPR bytes, implemented bits only
        // When each active exception became active, to tell the current one (VECTACTIVE).
        std::array<uint64_t, kExceptions> activated{};
        uint64_t activations = 0;
        uint32_t actlr = 0;
        uint32_t vtor = 0;
        uint32_t prigroup = 0;
        uint32_t scr = 0;
        uint32_t ccr = CCR_STKALIGN;
        uint32_t shcsr_enables = 0;  // MEMFAULTENA, BUSFAULTENA, USGFAULTENA
        uint32_t cfsr = 0;
        uint32_t hfsr = 0;
        uint32_t dfsr = 0;
        uint32_t mmfar = 0;  // UNKNOWN at reset: 0 here
        uint32_t bfar = 0;   // UNKNOWN at reset: 0 here
        uint32_t cpacr = 0;
        uint32_t fpccr = FPCCR_ASPEN | FPCCR_LSPEN;
        uint32_t fpcar = 0;  // UNKNOWN at reset: 0 here
        uint32_t fpdscr = 0;
        uint32_t demcr = 0;
        bool reset_request = false;
    };

    // Registers.
    std::optional<uint32_t> read_register(uint32_t offset, uint64_t now, bool side_effects);
    bool write_register(uint32_t offset, uint32_t value, uint64_t now);
    std::optional<uint32_t> read_nvic(uint32_t offset) const;
    bool write_nvic(uint32_t offset, uint32_t value);
    uint32_t icsr() const;
    void write_icsr(uint32_t value);
    void write_aircr(uint32_t value);
    uint32_t shpr(uint32_t offset) const;
    void write_shpr(uint32_t offset, uint32_t value);
    uint32_t shcsr() const;
    void write_shcsr(uint32_t value);

    // SysTick.
    bool systick_counts() const;
    uint32_t systick_value(uint64_t now) const;
    std::optional<uint64_t> systick_wrap_after(uint64_t time) const;
    void systick_rebase(uint64_t now);

    // Exception state, without the entry and return meaning of set_active/clear_active.
    void mark_active(unsigned exception);
    void unmark_active(unsigned exception);
    void set_priority_byte(unsigned exception, uint32_t value);
    std::optional<unsigned> most_urgent_pending(int below) const;
    unsigned current_exception() const;

    State state_;
    Dwt* dwt_ = nullptr;
    bool debugger_attached_ = false;
    Mpu mpu_;
};

}  // namespace efr32sim
