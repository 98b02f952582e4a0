// The chip behind efr32sim::Chip: Unicorn as the Cortex-M4 core, host buffers as flash and SRAM,
// register models behind MMIO callbacks, and the bookkeeping of virtual time and stops.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/cortex_m/fault.hpp"
#include "core/devices.hpp"
#include "efr32sim/armv7m.hpp"
#include "efr32sim/chip.hpp"
#include "efr32sim/thumb/decoder.hpp"
#include "observe/journal.hpp"

namespace efr32sim {

// Handed to uc_emu_start as the end address; the core never fetches from it.
inline constexpr uint64_t kNeverReached = 0xFFFFFFFF;

// Unicorn's register id for a core register numbered as Reg.
int core_reg_id(int index);

// The hint instructions that sleep, or wake a sleep (cortex_m/sleep.cpp).
enum class SleepHint : uint8_t { Yield, Wfe, Wfi, Sev };
std::optional<SleepHint> sleep_hint_of(std::span<const uint8_t> code);

// A block of loads, compares and tests branching back to its start, or out and then back by the
// B that follows it (`after`), whose loads write no base (wait_loops.cpp).
enum class WaitLoop : uint8_t { None, ToItself, ThroughNext };
WaitLoop memory_wait_loop(std::span<const uint8_t> code, std::span<const uint8_t> after);

// The translated code blocks whose bookkeeping the chip keeps (a direct-mapped cache by address).
inline constexpr size_t kCodeBlockCacheSize = 8192;

struct Chip::Impl {
    Impl(const Image& image, Config config);
    ~Impl();

    // Opening Unicorn, power-on and system reset, a routine's call set up (reset.cpp)
    void open_core();
    void reset();
    void system_reset();
    void reset_core();
    void start_call(uint32_t address, std::span<const uint32_t> args);

    // The run loop (run_loop.cpp)
    Stop run(uint64_t max_instructions);
    Stop step();
    Stop run_counted(uint64_t count);
    bool settle_stop(bool& took);

    // The block hook and the stops it makes (block_stops.cpp)
    static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    struct CodeBlock;
    bool check_block(CodeBlock& info);
    void stop_at_block(uint64_t address, bool special);
    void hold_at(uint32_t pc);
    // (wait_loops.cpp)
    bool reads_only_memory(const CodeBlock& info) const;
    bool wait_loop_again(const CodeBlock& info, uint32_t previous, uint32_t before_previous) const;
    void stop_before_block(uint32_t address);
    void finish_sending();
    void pin_block_stop(uc_err err);
    void stop_now(Stop reason);

    // A block's start and the code-block cache (inline in block_start.hpp)
    CodeBlock& begin_code_block(uint32_t address, uint32_t size);
    CodeBlock& code_block(uint32_t address, uint32_t size);
    // Virtual time, the code-block bookkeeping and the blocks run lately (virtual_time.cpp)
    void describe_code_block(CodeBlock& entry, uint32_t address, uint32_t size);
    void settle_block(std::optional<uint32_t> stopped_at);
    uint64_t access_cycle(uint32_t address, bool write);
    std::span<const uint8_t> code_bytes(uint32_t start, uint32_t size) const;
    uint64_t now() const { return time.committed + time.skipped; }
    std::string symbol_at_cycle(uint64_t cycle) const;

    // Unicorn's errors and exceptions as Cortex-M faults (unicorn_faults.cpp)
    static void on_exception(uc_engine* uc, uint32_t number, void* user);
    static bool on_invalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                           int64_t value, void* user);
    bool handle_exception(uint32_t number);
    bool handle_fault(uc_err err);
    uint32_t locate_access(uint32_t address, bool write) const;
    bool is_exception_return(uint32_t target) const;
    uint32_t exc_return_value(uint32_t target) const;

    // Breakpoints and watchpoints (debug_points.cpp)
    static void on_breakpoint(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    static void on_watch(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                         void* user);
    static void on_watch_step(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    void add_breakpoint(uint32_t address);
    void remove_breakpoint(uint32_t address);
    void add_watchpoint(uint32_t address, uint32_t length, Watch kind);
    void remove_watchpoint(uint32_t address, uint32_t length, Watch kind);

    // The peripheral bus (bus.cpp), and a debug probe's view of it (probe_access.cpp)
    static uint64_t on_mmio_read(uc_engine* uc, uint64_t offset, unsigned size, void* user);
    static void on_mmio_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                              void* user);
    uint32_t bus_read(size_t device, uint32_t offset, unsigned size);
    void bus_write(size_t device, uint32_t offset, unsigned size, uint32_t value);
    uint32_t read_at(size_t device, uint32_t offset, unsigned size, uint64_t& cycle);
    void write_at(size_t device, uint32_t offset, unsigned size, uint32_t value, uint64_t cycle);
    void end_access();
    std::optional<uint32_t> register_read(size_t device, uint32_t offset, unsigned size,
                                          uint64_t now, bool side_effects);
    void register_write(size_t device, uint32_t offset, unsigned size, uint32_t value,
                        uint64_t now);
    uint64_t peripheral_version() const;
    void diagnose_access(Diagnostic kind, const char* what, size_t device, uint32_t offset,
                         uint64_t cycle, std::optional<uint32_t> written);
    std::optional<uint32_t> peripheral_peek(uint32_t address);
    bool peripheral_poke(uint32_t address, unsigned size, uint32_t value);

    // The bit-band aliases of SRAM and the peripherals, and the peripheral bit-set and bit-clear
    // aliases (bit_band.cpp)
    enum class AliasKind : uint8_t { SramBitBand, BitBand, BitClear, BitSet };
    struct AliasTarget {
        Impl* chip;
        size_t device;  // index in kDevices (none for SRAM)
        AliasKind kind;
    };
    void map_aliases();
    static uint64_t on_alias_read(uc_engine* uc, uint64_t offset, unsigned size, void* user);
    static void on_alias_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                               void* user);
    uint32_t alias_read(const AliasTarget& target, uint32_t offset, unsigned size);
    void alias_write(const AliasTarget& target, uint32_t offset, unsigned size, uint32_t value);
    uint32_t alias_base(const AliasTarget& target) const;

    // Busy-wait skipping (busy_wait.cpp)
    void after_poll(size_t device, uint32_t offset, unsigned size, Poll poll, uint32_t& value,
                    uint64_t& now);
    std::optional<uint64_t> upcoming_event(uint64_t now);
    bool type_key_or_stall(Poll poll, uint64_t now);
    bool type_next_key();
    uint64_t skip_target(uint64_t event, uint64_t gap, uint64_t now) const;
    struct PollDetector;
    PollDetector skip_polls(const PollDetector& read, uint64_t event);
    std::optional<uint64_t> next_event(uint64_t now) const;

    // Instruction checks (cortex_m/instruction_checks.cpp)
    static void on_check(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    bool lazy_fp_possible() const;
    uint8_t check_setting() const;
    bool needs_check(std::span<const uint8_t> code) const;
    bool hook_checks(uint32_t start, uint32_t size);
    void renew_checks();
    void store_lazy_fp();
    std::optional<Fault> privilege_fault(const thumb::MemorySpan& span, uint32_t pc,
                                         bool unprivileged_access) const;

    // The MPU's checks of loads, stores, fetches and exception frames (cortex_m/mpu_checks.cpp)
    bool privileged() const;
    std::optional<uint32_t> mpu_denied(uint32_t address, uint32_t length, MpuAccess access,
                                       bool privileged_access) const;
    std::optional<Fault> mpu_data_fault(const thumb::MemorySpan& span, uint32_t pc,
                                        bool unprivileged_access) const;
    std::optional<Fault> mpu_fetch_fault(uint32_t address) const;
    bool check_block_fetch(uint32_t address);
    bool mpu_denies_unstacking(uint32_t frame, uint32_t size, bool to_thread) const;
    std::optional<Fault> lazy_fp_fault(uint32_t pc) const;

    // Coverage marks (coverage_hooks.cpp)
    void note_block_end(uint32_t next);
    void note_ran(uint32_t start, uint32_t end, std::optional<uint32_t> next);
    void note_counted(uint32_t pc, uint64_t count);
    void hook_its();
    static void on_it(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    void write_coverage_file() const;

    // Interrupt lines and SysTick (cortex_m/interrupts.cpp)
    void refresh_interrupts(uint64_t now);
    bool interrupt_preempts();
    std::optional<uint64_t> next_interrupt_event(uint64_t now) const;
    std::optional<uint64_t> interrupt_wake(uint64_t now) const;
    bool look_for_interrupt(bool branch_to_self);
    void update_attention();
    // Exception entry and return change what is pending and active: block starts look again,
    // and the next event is found afresh (SysTick, once taken, pends again at its next wrap).
    struct AttentionAfter {
        Impl& chip;
        ~AttentionAfter() {
            chip.sleep.event = true;  // an exception entry or return is an event (for WFE)
            chip.interrupts.dirty = true;
            chip.update_attention();
        }
    };
    bool wait_for_interrupt();

    // Sleep: WFI, WFE, SLEEPONEXIT, and the hints YIELD and SEV (cortex_m/sleep.cpp)
    bool note_hint(SleepHint hint, uint32_t pc, uint32_t size);
    void finish_hint();
    bool wakes_from_sleep(bool on_event) const;
    bool sleep_until_woken(uint32_t pc, bool on_event);
    void sleep_on_exit();
    void record_sleep();
    // A core that waits for the interrupt a received frame raises is ready for input
    // (cortex_m/sleep.cpp).
    bool waits_for_received_frame();

    // Faults, exception entry and return (cortex_m/faults.cpp, exception_entry.cpp,
    // exception_return.cpp): false when the core locked up instead.
    bool raise_fault(const Fault& fault, bool tail_chain = false);
    void lock_up(const Fault& fault, const std::string& why);
    int execution_priority() const;
    bool enter_exception(unsigned number, uint32_t return_address, bool tail_chain);
    struct PushedFrame {
        uint32_t exc_return;
        bool stacked;  // false: the frame went to unmapped memory (STKERR), or was denied
        bool mpu_denied = false;  // by the MPU (MSTKERR)
    };
    PushedFrame push_stack(uint32_t return_address, bool privileged_stacking);
    unsigned take_stacking_fault(unsigned number, uint32_t return_address, bool mpu_denied);
    bool exception_taken(unsigned number, uint32_t return_address, uint32_t exc_return,
                         uint32_t xpsr);
    bool take_pending_exception(uint32_t return_address);
    bool exception_return(uint32_t exc_return);
    void deactivate(unsigned returning);
    static Fault invalid_exc_return(uint32_t exc_return);
    bool pop_stack(uint32_t exc_return);

    // The FP context: what lazy stacking records of the interrupted code, and a new context
    // started from FPDSCR (cortex_m/fp_context.cpp)
    uint32_t lazy_fp_context(bool from_thread) const;
    bool new_fp_context_matters() const;
    bool start_fp_context(uint32_t pc);

    // The local exclusive monitor beside Unicorn's (cortex_m/exclusive_monitor.cpp)
    void clear_exclusive_monitor();
    bool exclusive_access(uint32_t pc, std::span<const uint8_t> code);
    void fail_exclusive_store();

    // VCVT from fixed point, which rounds to nearest whatever FPSCR.RMode says: the mode is set to
    // nearest for that one instruction (cortex_m/fixed_point.cpp).
    static bool converts_from_fixed(std::span<const uint8_t> code);
    void round_conversion_to_nearest();
    void end_conversion_rounding() {
        if (conversion_rmode) {
            restore_rmode();
        }
    }
    void restore_rmode();

    // The core's registers and the host's memory (core_state.cpp)
    void forget_translations(uint32_t address, uint32_t length);
    static uint32_t read_word(const std::vector<uint8_t>& memory, uint32_t offset);
    uint8_t* host(uint32_t address, uint32_t length);
    const uint8_t* host(uint32_t address, uint32_t length) const;
    uint32_t read_reg(int uc_reg) const;
    void write_reg(int uc_reg, uint32_t value);
    // PRIMASK, BASEPRI, FAULTMASK, MSP or PSP as the core holds it, also while the thread runs
    // unprivileged (when Unicorn reads them as MRS does there: as zero).
    uint32_t read_privileged(int uc_reg) const;
    // The same, or CONTROL, written as a debugger writes it (Unicorn ignores an unprivileged
    // thread's writes, as it does its MSR).
    void write_privileged(int uc_reg, uint32_t value);
    void write_xpsr(uint32_t xpsr);
    void clear_epsr_t();
    bool thumb_state() const { return (read_reg(UC_ARM_REG_XPSR) & kXpsrThumb) != 0; }
    std::array<uint32_t, 16> core_registers() const;
    std::string symbol_at_pc() const;

    struct CodeBlock {
        uint32_t address = 0xFFFFFFFF;
        uint32_t size = 0;
        uint32_t count = 0;
        bool branch_to_self = false;
        WaitLoop memory_wait = WaitLoop::None;  // a wait loop on memory (memory_wait_loop)
        // Instruction index of the block's n-th peripheral access, once located.
        std::array<uint8_t, 8> access_index{};
        std::array<uint16_t, 8> access_offset{};  // its byte offset in the block
        uint8_t accesses_known = 0;               // bit n: access_index[n] holds
        uint32_t checks_epoch = 0;  // the check setting its instructions were hooked for
        // Its coverage counts, once found in the marks (map nodes stay where they are): the block's
        // runs, and those on to each of its last two successors.
        uint64_t* ran_count = nullptr;
        std::array<uint32_t, 2> next_noted = {0xFFFFFFFF, 0xFFFFFFFF};
        std::array<uint64_t*, 2> next_count = {nullptr, nullptr};
    };

    // Virtual time: instructions of finished blocks, plus cycles skipped while polling; and the
    // block now executing (its instructions are committed when the next block starts).
    struct TimeBase {
        uint64_t committed = 0;
        uint64_t skipped = 0;
        bool block_valid = false;
        uint32_t block_start = 0;
        uint32_t block_size = 0;
        uint32_t block_count = 0;
        uint32_t previous_start = 0xFFFFFFFF;  // the block that ran before this one
        uint32_t block_access_index = 0;  // instruction index of the last peripheral access located
        uint32_t block_accesses = 0;      // peripheral accesses made so far in this block
        CodeBlock* block_entry = nullptr;
        std::optional<uint32_t> access_pc;  // the instruction making the peripheral access now
    };
    // The blocks that ran last, each with the virtual time it first started; a loop of one or two
    // blocks that runs again and again stays one or two entries. Where the core was at a past
    // cycle.
    struct RecentBlocks {
        enum class Loop : uint8_t { None, One, TwoHead, TwoTail };
        struct Ran {
            uint64_t start = 0;
            uint32_t address = 0;
            uint32_t size = 0;
            uint32_t count = 0;  // its instructions; 0: the entry is empty
            Loop loop = Loop::None;
            bool same(uint32_t at, uint32_t length) const {
                return address == at && size == length;
            }
        };
        std::array<Ran, 256> ring{};
        uint32_t next = 0;
        // Kept from the first paste on: only pasted frames can be lost while the core runs on
        // (typed keys wait for the receiver), so code that gets none pays nothing.
        bool on = false;
        Ran& back(uint32_t n) { return ring[(next - n) % ring.size()]; }
        const Ran& back(uint32_t n) const { return ring[(next - n) % ring.size()]; }
        void note(uint64_t start, uint32_t address, uint32_t size, uint32_t count);
    };
    // Why and when the current run ends.
    struct StopControl {
        uint64_t budget_end = UINT64_MAX;
        std::optional<Stop> pending_stop;  // raised by a callback, taken at the next block start
        std::optional<Stop> stop_reason;   // why the current uc_emu_start ends
        bool counted = false;  // uc_emu_start with an instruction count (step, end of budget)
        std::vector<std::pair<uint32_t, uint32_t>> counted_blocks;  // translated while counting
        uint32_t resume_pc = 0;
        bool skip_breakpoint_once = false;
        bool call_active = false;
        std::optional<std::pair<uint32_t, uint32_t>> retranslate;  // a block given check hooks
        bool reset_pending = false;                                // SYSRESETREQ written
        std::optional<uint32_t> stopped_before;  // the block a block hook stopped the core at
    };
    // Faults taken, and where the core held or locked up.
    struct FaultState {
        uint32_t invalid_address = 0;
        std::optional<Fault> check_fault;          // raised by an instruction check hook
        bool interrupt_due = false;                // a pending exception preempts at a block start
        std::optional<uint32_t> raised_exception;  // by the core, through the interrupt hook
        std::optional<Fault> pending_fault;        // taken before the next instruction
        std::optional<Fault> last_fault;
        bool locked_up = false;
        std::optional<HeldReport> held;
    };
    // The local exclusive monitor: open from an LDREX to its STREX, closed by exception entry and
    // return; a STREX that found it closed, to be completed as failed.
    struct ExclusiveMonitor {
        bool open = false;
        struct FailedStore {
            uint32_t pc;
            uint32_t status;  // the register that gets 1
        };
        std::optional<FailedStore> failed_store;
    };
    // Busy-wait detection: the last peripheral read, and the instruction that made it.
    struct PollDetector {
        bool valid = false;  // false: no read to compare, or its instruction is not known
        uint32_t pc = 0;     // the load instruction
        size_t device = 0;   // index in kDevices
        uint32_t offset = 0;
        unsigned size = 0;
        uint32_t value = 0;
        uint64_t version = 0;
        uint64_t cycle = 0;
        bool repeated = false;  // this read repeated the one before
        uint64_t gap = 0;       // cycles since that one
        bool repeated_by(const PollDetector& read) const;
        bool loop_shown_by(const PollDetector& read) const;
    };
    // Breakpoints and watchpoints, kept across resets.
    struct DebugPoints {
        std::map<uint32_t, uc_hook> breakpoints;
        // Hooks of removed breakpoints, left in place (they see no breakpoint and do nothing)
        // for the next one at that address: Unicorn's hook removal walks all its hooks.
        std::map<uint32_t, uc_hook> idle_breakpoint_hooks;
        struct Watchpoint {
            uint32_t address;
            uint32_t length;
            Watch kind;
            uc_hook hook;
        };
        std::vector<Watchpoint> watchpoints;
        std::optional<uc_hook> watch_step_hook;  // while watchpoints exist: stop right after a hit
        WatchHit last_watch;
    };
    // Instruction checks: the setting (CPACR, CCR, CONTROL.nPRIV, MPU_CTRL) they were made for, and
    // their hooks.
    struct Checks {
        static constexpr uint8_t kSettingFpu = 1;
        static constexpr uint8_t kSettingUnalignTrp = 2;
        static constexpr uint8_t kSettingDiv0Trp = 4;
        static constexpr uint8_t kSettingLazyFp = 8;
        static constexpr uint8_t kSettingUnprivileged = 16;  // CONTROL.nPRIV: loads, stores checked
        static constexpr uint8_t kSettingNewFpContext = 32;  // an FP context may start from FPDSCR
        static constexpr uint8_t kSettingMpu = 64;  // loads, stores and block starts are checked
        uint8_t setting = 0;
        uint32_t epoch = 0;  // grows with each new setting; blocks are scanned once per epoch
        std::map<uint32_t, uc_hook> hooks;
        bool renew_pending = false;  // the setting changed: renew at the next block start
    };
    // Interrupt lines of the devices and SysTick, looked at when they may have changed.
    struct InterruptWatch {
        bool dirty = true;       // a register access since the last look
        uint64_t wake_at = 0;    // the next event of a device with interrupt lines
        bool attention = false;  // something pending or watched: block starts look
    };
    // The event register (set by SEV and by exception entry and return, cleared by WFE), and a
    // hint instruction the core stopped before.
    struct SleepState {
        bool event = false;
        std::optional<SleepHint> hint;
        uint32_t hint_pc = 0;
        uint32_t hint_size = 0;
    };
    // What ran, when coverage is on; the IT instructions hooked to see their conditions.
    struct CoverageRecord {
        bool on = false;
        std::string folder;  // EFR32SIM_COVERAGE_DIR: where the marks go when the chip goes
        CoverageMarks marks;
        std::map<uint32_t, uc_hook> it_hooks;
    };
    // The terminal's keys, typed one at a time as the firmware waits for each.
    struct TerminalSide {
        std::deque<uint8_t> typed;
        // When the first queued key was typed: it goes on the line no earlier.
        uint64_t typed_since = 0;
    };

    Image image;
    Config config;
    std::vector<uint8_t> flash;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> ram_at_reset;
    uc_engine* uc = nullptr;

    Journal journal;
    Models models;
    std::array<Peripheral*, kDevices.size()> device_models{};
    std::vector<const Peripheral*> timed_models;  // those of the devices that have events
    SerialPort& port;
    Scs& scs;

    struct MmioTarget {
        Impl* chip;
        size_t device;  // index in kDevices
    };
    std::array<MmioTarget, kDevices.size()> mmio_targets{};
    std::array<AliasTarget, 1 + 3 * kDevices.size()> alias_targets{};  // SRAM, then 3 a device

    TimeBase time;
    StopControl stops;
    FaultState faults;
    ExclusiveMonitor exclusive;
    std::optional<uint32_t> conversion_rmode;  // FPSCR.RMode, while a VCVT from fixed point runs
    PollDetector last_read;
    DebugPoints debug;
    TerminalSide terminal;
    Checks checks;
    InterruptWatch interrupts;
    SleepState sleep;
    CoverageRecord coverage;
    std::atomic<bool> interrupt_requested{false};  // from another thread or a signal handler

    // Where a routine started by call() returns to: a flash address the image leaves free,
    // caught by the block hook before anything there runs.
    uint32_t return_sentinel = kFlashBase + kFlashSize - 4;

    std::vector<CodeBlock> code_blocks;
    RecentBlocks recent;  // last: large, and apart from what every block start reads
};

}  // namespace efr32sim
