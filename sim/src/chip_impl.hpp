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

#include "blocks.hpp"
#include "efr32sim/chip.hpp"
#include "journal.hpp"
#include "thumb.hpp"

namespace efr32sim {

// Handed to uc_emu_start as the end address; the core never fetches from it.
inline constexpr uint64_t kNeverReached = 0xFFFFFFFF;

// Unicorn's register id for a core register numbered as Reg.
int core_reg_id(int index);

// A synchronous exception as the core raises it: the handler it asks for (before escalation), the
// status bits it sets, and where it happened.
struct Fault {
    unsigned exception = Scs::kHardFault;  // MemManage, BusFault, UsageFault, SVCall or HardFault
    uint32_t cfsr = 0;
    uint32_t hfsr = 0;  // set directly (DEBUGEVT)
    uint32_t dfsr = 0;
    std::optional<uint32_t> mmfar;
    std::optional<uint32_t> bfar;
    std::string cause;                  // e.g. "BusFault (PRECISERR): read of unmapped address .."
    uint32_t pc = 0;                    // the instruction that faulted
    std::optional<uint32_t> return_to;  // stacked return address, when not pc (after an svc)
};

// "UsageFault (NOCP): detail": the exception's name, the status bits set, what happened.
Fault make_fault(unsigned exception, uint32_t cfsr, uint32_t pc, const std::string& detail);
// The fault an instruction fetch from address takes: MemManage IACCVIOL in the execute-never
// regions of the default memory map, BusFault IBUSERR elsewhere.
Fault fetch_fault(uint32_t address);

// Where EXC_RETURN values lie: a branch here in handler mode returns from the exception.
inline constexpr uint32_t kExcReturnRegion = 0xF0000000;

// Exception numbers of the core's own exceptions that Unicorn hands to an interrupt hook.
inline constexpr uint32_t kQemuSvc = 2;
inline constexpr uint32_t kQemuPrefetchAbort = 3;
inline constexpr uint32_t kQemuDataAbort = 4;  // an alignment fault of LDREX/STREX
inline constexpr uint32_t kQemuBreakpoint = 7;
inline constexpr uint32_t kQemuExceptionExit = 8;

struct Chip::Impl {
    Impl(const Image& image, Config config);
    ~Impl();

    // Setup (core.cpp)
    void open_core();
    void reset();

    // Running (run.cpp)
    Stop run(uint64_t max_instructions);
    Stop step();
    Stop run_counted(uint64_t count);
    void settle_block(std::optional<uint32_t> stopped_at);
    bool settle_stop(bool& took);
    void system_reset();
    void reset_core();
    bool handle_fault(uc_err err);
    uint32_t locate_access(uint32_t address, bool write) const;
    void stop_now(Stop reason);

    // Hooks (hooks.cpp)
    static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    static void on_breakpoint(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    static bool on_invalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                           int64_t value, void* user);
    static void on_watch(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                         void* user);
    static void on_exception(uc_engine* uc, uint32_t number, void* user);
    bool handle_exception(uint32_t number);
    bool is_exception_return(uint32_t target) const;
    uint32_t exc_return_value(uint32_t target) const;
    static void on_watch_step(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    void stop_at_block(uint64_t address, bool special);
    void stop_before_block(uint32_t address);
    void pin_block_stop(uc_err err);

    // Peripheral bus (bus.cpp)
    static uint64_t on_mmio_read(uc_engine* uc, uint64_t offset, unsigned size, void* user);
    static void on_mmio_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                              void* user);
    uint32_t bus_read(size_t block, uint32_t offset, unsigned size);
    void bus_write(size_t block, uint32_t offset, unsigned size, uint32_t value);
    std::optional<uint32_t> register_read(size_t block, uint32_t offset, unsigned size,
                                          uint64_t now, bool side_effects);
    void register_write(size_t block, uint32_t offset, unsigned size, uint32_t value, uint64_t now);
    void after_poll(size_t block, uint32_t offset, unsigned size, Poll poll, uint32_t& value,
                    uint64_t& now);
    bool type_next_key();
    std::optional<uint64_t> next_event(uint64_t now) const;
    uint64_t access_cycle(uint32_t address, bool write);
    uint64_t peripheral_version() const;
    void diagnose_access(Diagnostic kind, const char* what, size_t block, uint32_t offset,
                         uint64_t cycle, std::optional<uint32_t> written);

    // Instruction checks (instruction_checks.cpp)
    static void on_check(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    bool lazy_fp_possible() const;
    uint8_t check_setting() const;
    bool needs_check(std::span<const uint8_t> code) const;
    bool hook_checks(uint32_t start, uint32_t size);
    struct BlockInfo;
    bool check_block(BlockInfo& info);
    void renew_checks();
    void store_lazy_fp();

    // Coverage marks (coverage.cpp)
    void note_block_end(uint32_t next);
    void note_ran(uint32_t start, uint32_t end, std::optional<uint32_t> next);
    void note_counted(uint32_t pc, uint64_t count);
    void hook_its();
    static void on_it(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    void write_coverage_file() const;

    // Interrupt lines and SysTick (interrupts.cpp)
    void refresh_interrupts(uint64_t now);
    bool interrupt_preempts();
    std::optional<uint64_t> next_interrupt_event(uint64_t now) const;
    std::optional<uint64_t> interrupt_wake(uint64_t now) const;
    bool look_for_interrupt(bool branch_to_self);
    void update_attention();
    // Exception entry and return change what is pending and active: block starts look again.
    struct AttentionAfter {
        Impl& chip;
        ~AttentionAfter() { chip.update_attention(); }
    };
    bool wait_for_interrupt();

    // Exceptions (exceptions.cpp): false when the core locked up instead.
    bool raise_fault(const Fault& fault, bool tail_chain = false);
    bool enter_exception(unsigned number, uint32_t return_address, bool tail_chain);
    bool exception_return(uint32_t exc_return);
    bool take_pending_exception(uint32_t return_address);
    int execution_priority() const;
    void lock_up(const Fault& fault, const std::string& why);

    // Memory and registers
    void forget_translations(uint32_t address, uint32_t length);
    static uint32_t read_word(const std::vector<uint8_t>& memory, uint32_t offset);
    uint8_t* host(uint32_t address, uint32_t length);
    const uint8_t* host(uint32_t address, uint32_t length) const;
    std::span<const uint8_t> block_code(uint32_t start, uint32_t size) const;
    uint32_t read_reg(int uc_reg) const;
    void write_reg(int uc_reg, uint32_t value);
    void write_xpsr(uint32_t xpsr);
    bool thumb_state() const { return (read_reg(UC_ARM_REG_XPSR) & (1u << 24)) != 0; }
    std::array<uint32_t, 16> core_registers() const;
    uint64_t now() const { return time.committed + time.skipped; }
    std::string symbol_at_pc() const;
    std::optional<uint32_t> peripheral_peek(uint32_t address);
    bool peripheral_poke(uint32_t address, unsigned size, uint32_t value);

    struct BlockInfo {
        uint32_t address = 0xFFFFFFFF;
        uint32_t size = 0;
        uint32_t count = 0;
        bool branch_to_self = false;
        // Instruction index of the block's n-th peripheral access, once located.
        std::array<uint8_t, 8> access_index{};
        std::array<uint16_t, 8> access_offset{};  // its byte offset in the block
        uint8_t accesses_known = 0;               // bit n: access_index[n] holds
        uint32_t checks_epoch = 0;  // the check setting its instructions were hooked for
        bool ran_noted = false;     // its coverage mark is made
        std::array<uint32_t, 2> next_noted = {0xFFFFFFFF, 0xFFFFFFFF};  // successors marked
    };
    BlockInfo& block_info(uint32_t address, uint32_t size);

    // Virtual time: instructions of finished blocks, plus cycles skipped while polling; and the
    // block now executing (its instructions are committed when the next block starts).
    struct TimeBase {
        uint64_t committed = 0;
        uint64_t skipped = 0;
        bool block_valid = false;
        uint32_t block_start = 0;
        uint32_t block_size = 0;
        uint32_t block_count = 0;
        uint32_t block_access_index = 0;  // instruction index of the last peripheral access located
        uint32_t block_accesses = 0;      // peripheral accesses made so far in this block
        BlockInfo* block_entry = nullptr;
        std::optional<uint32_t> access_pc;  // the instruction making the peripheral access now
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
    // Busy-wait detection: the last peripheral read.
    struct PollDetector {
        bool valid = false;
        size_t block = 0;  // index in kBlocks
        uint32_t offset = 0;
        unsigned size = 0;
        uint32_t value = 0;
        uint64_t version = 0;
        uint64_t cycle = 0;
        bool repeated = false;  // this read repeated the one before
        uint64_t gap = 0;       // cycles since that one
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
    // Instruction checks: the setting (CPACR, CCR) they were made for, and their hooks.
    struct Checks {
        uint8_t setting = 0;  // bit 0 FPU on, 1 UNALIGN_TRP, 2 DIV_0_TRP, 3 lazy FP stacking
        uint32_t epoch = 0;   // grows with each new setting; blocks are scanned once per epoch
        std::map<uint32_t, uc_hook> hooks;
        bool renew_pending = false;  // CPACR or CCR written: renew at the next block start
    };
    // Interrupt lines of the blocks and SysTick, looked at when they may have changed.
    struct InterruptWatch {
        bool dirty = true;       // a register access since the last look
        uint64_t wake_at = 0;    // the next event of a block with interrupt lines
        bool attention = false;  // something pending or watched: block starts look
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
    std::array<Peripheral*, kBlocks.size()> block_models{};
    std::vector<const Peripheral*> timed_models;  // those of the blocks that have events
    SerialPort& port;
    Scs& scs;

    struct MmioTarget {
        Impl* chip;
        size_t block;  // index in kBlocks
    };
    std::array<MmioTarget, kBlocks.size()> mmio_targets{};

    TimeBase time;
    StopControl stops;
    FaultState faults;
    PollDetector last_read;
    DebugPoints debug;
    TerminalSide terminal;
    Checks checks;
    InterruptWatch interrupts;
    CoverageRecord coverage;
    std::atomic<bool> interrupt_requested{false};  // from another thread or a signal handler

    // Where a routine started by call() returns to: a flash address the image leaves free,
    // caught by the block hook before anything there runs.
    uint32_t return_sentinel = kFlashBase + kFlashSize - 4;

    std::vector<BlockInfo> block_cache;
};

}  // namespace efr32sim
