// efr32sim: an EFR32MG12P (Cortex-M4 core, flash, SRAM, EMU, CMU, GPIO port A, USART0) that runs a
// firmware image from reset on Unicorn, with a serial terminal attached to USART0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "efr32sim/coverage_marks.hpp"
#include "efr32sim/image.hpp"
#include "efr32sim/signals.hpp"

namespace efr32sim {

inline constexpr uint32_t kFlashBase = 0x00000000;
inline constexpr uint32_t kFlashSize = 1u << 20;
inline constexpr uint32_t kRamBase = 0x20000000;
inline constexpr uint32_t kRamSize = 256u << 10;
inline constexpr uint32_t kEmuBase = 0x400E3000;
inline constexpr uint32_t kCmuBase = 0x400E4000;
inline constexpr uint32_t kGpioBase = 0x4000A000;
inline constexpr uint32_t kUsart0Base = 0x40010000;
inline constexpr uint32_t kPeripheralSize = 0x400;
inline constexpr uint32_t kItmBase = 0xE0000000;  // the Instrumentation Trace Macrocell
inline constexpr uint32_t kItmSize = 0x1000;
inline constexpr uint32_t kDwtBase = 0xE0001000;  // the Data Watchpoint and Trace unit
inline constexpr uint32_t kDwtSize = 0x1000;
inline constexpr uint32_t kScsBase = 0xE000E000;  // the Cortex-M4's System Control Space
inline constexpr uint32_t kScsSize = 0x1000;
inline constexpr uint64_t kHfclkHz =
    19'000'000;  // HFRCO at its reset frequency; one cycle each insn

// Why run() came back.
enum class Stop {
    WaitingForInput,  // the core polls RXDATAV, and nothing is on the line or left to type
    Stalled,          // the core polls a flag that no event will ever change (e.g. TXBL, TX off)
    Held,             // the core branches to itself (after a fault: see held_report())
    Lockup,           // a fault with no usable handler (bad vector), as the core's lockup state
    Returned,         // a routine started by call() returned to its sentinel
    BudgetSpent,      // the instruction budget given to run() is used up
    Breakpoint,       // PC reached a breakpoint (before executing it)
    Watchpoint,       // an access hit a watchpoint (see last_watch())
    Interrupted,      // interrupt() was called from another thread or a signal handler
};
const char* to_string(Stop stop);

// Core registers: r0-r12, sp, lr, pc, xpsr, numbered as gdb's M-profile core feature numbers them.
enum Reg : int { kR0 = 0, kSp = 13, kLr = 14, kPc = 15, kXpsr = 16, kRegCount = 17 };

// One peripheral register access, in the order the core made them.
struct Access {
    uint64_t cycle = 0;
    uint32_t address = 0;
    uint32_t value = 0;  // value written, or value the read returned
    uint8_t size = 0;    // bytes: 1, 2 or 4
    bool write = false;
};

// One event on the serial line, as the terminal sees it.
struct LineEvent {
    enum Kind : uint8_t {
        RxArrived,  // a frame from the terminal was taken into USART0's receive buffer (RXDATAV)
        RxLost,  // a frame from the terminal was lost (overrun, receiver off, pin or route not set)
        TxDelivered  // a frame from USART0 reached the terminal (end of its stop bit)
    };
    uint64_t cycle = 0;
    Kind kind = RxArrived;
    uint8_t byte = 0;
    bool framing_error = false;
    std::string core_at;  // RxLost: the instruction the core ran when the frame was lost
};

// Bytes of output, each with the virtual cycle it left at.
struct TimedBytes {
    std::string_view bytes;
    std::span<const uint64_t> cycles;  // one for each byte, in order
};

// The core went to sleep (WFI, WFE, or on a return to thread mode with SCR.SLEEPONEXIT), in the
// chip's energy mode 1 (sleep), 2 (SCR.SLEEPDEEP) or 3 (SLEEPDEEP with the LFXO and LFRCO off).
struct SleepEvent {
    uint64_t cycle = 0;
    uint8_t energy_mode = 1;
};

// What the chip records for a fault, and where the core then held.
struct HeldReport {
    std::string cause;         // e.g. "bus fault: read of unmapped address 0x50000000"
    uint32_t fault_pc = 0;     // instruction that faulted
    std::string fault_symbol;  // e.g. "read_nowhere+0x4"
    uint32_t held_pc = 0;      // where the core branches to itself
    std::string handler;       // e.g. "Default_Handler"
    bool faulted = false;      // false: the core held without a fault (a plain `b .`)
    std::string lockup;        // why the core locked up instead (e.g. "no usable HardFault vector")
    std::string to_string() const;  // one line for stderr
};

// What efr32sim reports on stderr about the firmware's use of the chip, by kind.
enum class Diagnostic : uint8_t {
    UnmodelledRegister,  // an access to a register efr32sim does not model
    ClockOff,            // an access to a block whose clock is off
    TxOverflow,          // TXDATA written with the TX buffer full: the byte is lost
    TxDropped,           // a frame sent while the TX pin or route was not set
    RxOverrun,           // a frame from the terminal lost with the receiver full
    Call,                // call() named a routine the image does not have
};
inline constexpr size_t kDiagnosticKinds = 6;
const char* to_string(Diagnostic kind);
// Whether Config::strict stops the core at this kind: the firmware misusing the chip, as opposed
// to the terminal outrunning it or a caller's mistake.
bool stops_strict(Diagnostic kind);

// The register block an address falls in ("USART0", 0x40), if any.
struct DeviceRegister {
    std::string_view device;
    uint32_t offset = 0;
};
std::optional<DeviceRegister> device_register_of(uint32_t address);
// The name of the register at address, as the chip's reference or the architecture names it
// ("USART0.STATUS", "GPIO.PA_MODEL", "SCB.ICSR"), or "" for one efr32sim has no name for.
std::string register_name(uint32_t address);

// The stack mark: RAM that no file byte of the image fills is painted at reset, so a pushed word
// counts whatever it holds; data written below the initial SP counts as stack too.
struct Counters {
    uint64_t instructions = 0;     // guest instructions executed
    uint64_t cycles = 0;           // virtual time: instructions plus skipped busy-wait cycles
    uint64_t skipped_cycles = 0;   // of which skipped while the core only polled
    uint32_t stack_low_water = 0;  // lowest changed word under the initial SP (or that SP)
    uint32_t rx_overruns = 0;      // frames lost because the receiver was full (RXOF)
    uint32_t tx_overflows = 0;     // TXDATA writes discarded because the TX buffer was full (TXOF)
    uint32_t rx_framing_errors = 0;
    uint32_t rx_dropped = 0;  // frames lost because the receiver was off, or pin/route not set
    uint32_t tx_dropped = 0;  // frames sent while TX pin or route was not set
    std::array<uint32_t, 3> sleeps_in{};  // times the core went to sleep in EM1, EM2 and EM3
    uint32_t diagnostics = 0;             // of every kind
    std::array<uint32_t, kDiagnosticKinds> diagnostics_of{};  // indexed by Diagnostic
};

struct Config {
    uint32_t terminal_baud = 115200;  // the terminal's own baud
    bool trace = false;               // record every peripheral access and line event
    bool skip_busy_waits = true;      // fast-forward virtual time while the core only polls
    bool strict = false;  // stop, as Stalled, at a diagnostic of a kind that stops_strict() names
    // LFXORDY this long after LFXOEN: LFXOCTRL.TIMEOUT at its reset value, 32 768 LFXO cycles
    // (1 s of the 32.768 kHz crystal), counted as if the crystal oscillated at once.
    uint64_t lfxo_startup_cycles = 19'000'000;
    // Record which instructions of the image run (Chip::coverage()), across resets. With
    // EFR32SIM_COVERAGE_DIR set in the environment every chip records, and writes its marks to a
    // new file in that folder when it is destroyed.
    bool coverage = false;
    bool itm = false;  // record what the firmware writes to the ITM's stimulus port 0 (take_itm)
    SignalObserver* signals = nullptr;  // told of the serial pins' levels; outlives the Chip
};

class Chip {
  public:
    explicit Chip(const Image& image, Config config = {});
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // Power-on reset: memory reloaded from the image, peripherals at reset values, SP from word 0,
    // PC from word 1 of the vector table at 0; line empty, counters, trace and output cleared.
    void reset();
    // Runs until one of the Stop reasons. max_instructions bounds this call only.
    Stop run(uint64_t max_instructions = UINT64_MAX);
    // Executes one instruction (or takes one pending fault entry).
    Stop step();
    // Thread- and signal-safe: the current or next run() returns Interrupted soon.
    void interrupt();

    // Calls a routine by symbol: r0-r3 from args, SP from word 0 of the vector table, LR a
    // sentinel; runs until it returns (result: r0) or another Stop (nullopt; why tells which).
    std::optional<uint32_t> call(std::string_view symbol, std::span<const uint32_t> args = {},
                                 uint64_t max_instructions = 100'000'000, Stop* why = nullptr);

    // The terminal side of USART0.
    void paste(
        std::string_view bytes);  // back to back at the terminal's baud, from when the line is free
    void type(
        std::string_view bytes);  // one byte at a time, each when the firmware waits for input
    bool input_pending() const;   // bytes still queued or on the line
    size_t input_queued() const;  // bytes still to type, and frames not yet off the line
    const std::string& received() const;  // every byte the terminal received since reset
    std::string take_received();          // the bytes received since the last take
    // Drops the bytes already taken from received(), so a session of any length stays in bounded
    // memory; received() then starts at the first byte not yet taken.
    void forget_taken();
    // The bytes not yet taken, each with the virtual time its frame ended (the end of its stop
    // bit), valid until the chip runs or its output is taken; drop_untaken() then takes and
    // forgets them without a copy.
    TimedBytes untaken() const;
    void drop_untaken();
    void set_terminal_baud(uint32_t baud);
    // The bytes written to the ITM's stimulus port 0 and not yet dropped (Config::itm), each with
    // the virtual time of its write; valid likewise.
    TimedBytes itm_written() const;
    void drop_itm_written();
    // The register blocks that keep their state lazily caught up to now, so that what they record
    // of the time before (the line's frames, a frame lost) is recorded up to now.
    void catch_up();

    // Memory as a debug probe sees it: flash, RAM and peripheral registers (read without side
    // effects). False where nothing is mapped.
    bool read_memory(uint32_t address, std::span<uint8_t> out) const;
    bool write_memory(uint32_t address, std::span<const uint8_t> bytes);
    // write_memory() made by a debugger: what it writes to a register efr32sim does not model is
    // the debugger's doing, not the firmware's, so it is not a diagnostic (none said, counted or
    // stopped at by Config::strict); unmodelled tells whether the write reached such a register.
    bool debugger_write(uint32_t address, std::span<const uint8_t> bytes, bool& unmodelled);
    std::optional<uint32_t> read_word(uint32_t address) const;
    uint32_t reg(int index) const;
    void set_reg(int index, uint32_t value);
    // The registers a debugger shows beside r0-xpsr: the M-profile special registers, and the
    // FPU's S0-S31 (index 0-31) and FPSCR.
    enum class SpecialReg { Msp, Psp, Primask, Basepri, Faultmask, Control, Fpscr };
    uint32_t special_reg(SpecialReg which) const;
    void set_special_reg(SpecialReg which, uint32_t value);
    uint32_t fp_reg(int index) const;
    void set_fp_reg(int index, uint32_t value);
    // What SYSRESETREQ or the reset pin does, as a debugger asks it: the core and every block to
    // their reset values, SP and PC from the vector table; memory and virtual time go on.
    void system_reset();

    // Debugging. While a debugger is attached, DHCSR.C_DEBUGEN reads 1, as firmware finds it on a
    // board with a probe connected.
    void set_debugger_attached(bool attached);
    void add_breakpoint(uint32_t address);
    void remove_breakpoint(uint32_t address);
    enum class Watch { Write, Read, Access };
    void add_watchpoint(uint32_t address, uint32_t length, Watch kind);
    void remove_watchpoint(uint32_t address, uint32_t length, Watch kind);
    struct WatchHit {
        uint32_t address = 0;
        Watch kind = Watch::Write;
    };
    WatchHit last_watch() const;

    // Observations.
    const Image& image() const;
    uint64_t now() const;  // virtual cycles since reset
    Counters counters() const;
    const std::vector<Access>& trace() const;
    const std::vector<LineEvent>& line_events() const;
    const std::vector<SleepEvent>& sleep_events() const;
    void clear_trace();
    const std::vector<std::string>& diagnostics() const;
    const std::vector<uint64_t>& diagnostic_cycles() const;  // the virtual time of each line
    const CoverageMarks& coverage() const;                   // empty unless Config::coverage
    std::optional<HeldReport> held_report() const;
    // Baud that USART0's CLKDIV gives at the 19 MHz HFPERCLK (0 while the USART is not set up).
    double usart_baud() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace efr32sim
