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

#include "cmu.hpp"
#include "efr32sim/chip.hpp"
#include "emu.hpp"
#include "gpio.hpp"
#include "journal.hpp"
#include "usart0.hpp"

namespace efr32sim {

// Handed to uc_emu_start as the end address; the core never fetches from it.
inline constexpr uint64_t kNeverReached = 0xFFFFFFFF;

enum class BlockId : uint8_t { Emu, Cmu, Gpio, Usart0 };

// The peripheral blocks in BlockId order: where each is mapped, and its name in diagnostics.
struct Peripheral {
    BlockId id;
    uint32_t base;
    const char* name;
};
inline constexpr std::array<Peripheral, 4> kPeripherals = {
    {{BlockId::Emu, kEmuBase, "EMU"},
     {BlockId::Cmu, kCmuBase, "CMU"},
     {BlockId::Gpio, kGpioBase, "GPIO"},
     {BlockId::Usart0, kUsart0Base, "USART0"}}};
constexpr const Peripheral& peripheral(BlockId block) {
    return kPeripherals[static_cast<size_t>(block)];
}
static_assert([] {
    for (size_t i = 0; i < kPeripherals.size(); ++i) {
        if (static_cast<size_t>(kPeripherals[i].id) != i) {
            return false;
        }
    }
    return true;
}());

// Unicorn's register id for a core register numbered as Reg.
int core_reg_id(int index);

struct Fault {
    std::string cause;
    uint32_t pc = 0;                    // the instruction that faulted
    std::optional<uint32_t> return_to;  // stacked return address, when not pc (after an svc)
    uint32_t exception = 3;             // the exception taken: HardFault, or SVCall (11)
};

// Exception numbers of the core's own exceptions that Unicorn hands to an interrupt hook.
inline constexpr uint32_t kQemuSvc = 2;
inline constexpr uint32_t kQemuPrefetchAbort = 3;
inline constexpr uint32_t kQemuBreakpoint = 7;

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
    static void on_watch_step(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    void stop_at_block(uint64_t address, bool special);

    // Peripheral bus (bus.cpp)
    static uint64_t on_mmio_read(uc_engine* uc, uint64_t offset, unsigned size, void* user);
    static void on_mmio_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                              void* user);
    uint32_t bus_read(BlockId block, uint32_t offset, unsigned size);
    void bus_write(BlockId block, uint32_t offset, unsigned size, uint32_t value);
    std::optional<uint32_t> register_read(BlockId block, uint32_t offset, unsigned size,
                                          uint64_t now, bool side_effects);
    void register_write(BlockId block, uint32_t offset, unsigned size, uint32_t value,
                        uint64_t now);
    bool clock_on(BlockId block) const;
    void after_poll(BlockId block, uint32_t offset, unsigned size, uint32_t& value, uint64_t& now);
    std::optional<uint64_t> next_event(uint64_t now) const;
    uint64_t access_cycle(uint32_t address, bool write);
    uint64_t peripheral_version() const { return cmu.version() + usart.version(); }

    // Fault entry (fault_entry.cpp)
    bool enter_hardfault(const Fault& fault);  // or the exception the fault names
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
    std::array<uint32_t, 16> core_registers() const;
    uint64_t now() const { return committed + skipped; }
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
    };
    BlockInfo& block_info(uint32_t address, uint32_t size);

    Image image;
    Config config;
    std::vector<uint8_t> flash;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> ram_at_reset;
    uc_engine* uc = nullptr;

    Journal journal;
    Emu emu;
    Cmu cmu;
    Gpio gpio;
    Usart0 usart;
    std::deque<uint8_t> typed;
    uint64_t typed_since = 0;  // when the queued keys became available

    struct MmioTarget {
        Impl* chip;
        BlockId block;
    };
    std::array<MmioTarget, kPeripherals.size()> mmio_targets{};

    // Virtual time: instructions of finished blocks, plus cycles skipped while polling.
    uint64_t committed = 0;
    uint64_t skipped = 0;
    // The block now executing (its instructions are committed when the next block starts).
    bool block_valid = false;
    uint32_t block_start = 0;
    uint32_t block_size = 0;
    uint32_t block_count = 0;
    uint32_t block_access_index = 0;  // instruction index of the last peripheral access located
    uint32_t block_accesses = 0;      // peripheral accesses made so far in this block
    BlockInfo* block_entry = nullptr;
    std::optional<uint32_t> access_pc;  // the instruction making the peripheral access now

    // Stops
    uint64_t budget_end = UINT64_MAX;
    std::optional<Stop> pending_stop;  // raised by a callback, taken at the next block start
    std::optional<Stop> stop_reason;   // why the current uc_emu_start ends
    std::atomic<bool> interrupt_requested{false};
    bool counted = false;  // uc_emu_start with an instruction count (step, end of budget)
    std::vector<std::pair<uint32_t, uint32_t>> counted_blocks;  // translated while counting

    // Debugging
    std::map<uint32_t, uc_hook> breakpoints;
    struct Watchpoint {
        uint32_t address;
        uint32_t length;
        Watch kind;
        uc_hook hook;
    };
    std::vector<Watchpoint> watchpoints;
    std::optional<uc_hook> watch_step_hook;  // while watchpoints exist: stop right after a hit
    WatchHit last_watch;
    uint32_t resume_pc = 0;
    bool skip_breakpoint_once = false;

    // Faults and holds
    uc_mem_type invalid_type = UC_MEM_READ;
    uint32_t invalid_address = 0;
    std::optional<uint32_t> raised_exception;  // by the core, through the interrupt hook
    std::optional<Fault> pending_fault;        // taken before the next instruction (reset vector)
    std::optional<Fault> last_fault;
    bool locked_up = false;
    std::optional<HeldReport> held;
    bool call_active = false;
    // Where a routine started by call() returns to: a flash address the image leaves free,
    // caught by the block hook before anything there runs.
    uint32_t return_sentinel = kFlashBase + kFlashSize - 4;

    // Busy-wait detection: the last peripheral read.
    struct LastRead {
        bool valid = false;
        BlockId block = BlockId::Emu;
        uint32_t offset = 0;
        unsigned size = 0;
        uint32_t value = 0;
        uint64_t version = 0;
        uint64_t cycle = 0;
        bool repeated = false;  // this read repeated the one before
        uint64_t gap = 0;       // cycles since that one
    } last_read;

    std::vector<BlockInfo> block_cache;
};

}  // namespace efr32sim
