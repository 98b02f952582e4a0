// Opening the Unicorn core with the chip's memory map, and power-on reset.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

constexpr uint8_t kRamPaint = 0xA5;
constexpr uint8_t kErasedFlash = 0xFF;

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) {
        throw std::runtime_error(std::string("efr32sim: ") + what + ": " + uc_strerror(err));
    }
}

}  // namespace

Chip::Impl::Impl(const Image& image_in, Config config_in)
    : image(image_in),
      config(config_in),
      flash(kFlashSize, kErasedFlash),
      ram(kRamSize, kRamPaint),
      models(journal, config),
      port(terminal_port(models)),
      scs(system_control(models)),
      code_blocks(kCodeBlockCacheSize) {
    for (size_t i = 0; i < kDevices.size(); ++i) {
        device_models[i] = &kDevices[i].model(models);
        if (kDevices[i].timed) {
            timed_models.push_back(device_models[i]);
        }
    }
    journal.trace = config.trace;
    journal.itm_on = config.itm;
    if (const char* folder = std::getenv("EFR32SIM_COVERAGE_DIR"); folder && *folder) {
        coverage.folder = folder;
        config.coverage = true;
    }
    coverage.on = config.coverage;
    journal.signals.attach(config.signals);
    journal.where = [this] { return symbol_at_pc(); };
    journal.where_at = [this](uint64_t cycle) { return symbol_at_cycle(cycle); };
    // The highest word of flash that no segment covers (the top word if flash is full).
    for (bool covered = true; covered;) {
        covered = false;
        for (const Segment& segment : image.segments()) {
            if (return_sentinel + 4 > segment.address &&
                return_sentinel < uint64_t{segment.address} + segment.mem_size) {
                covered = segment.address >= kFlashBase + 4;
                return_sentinel =
                    covered ? (segment.address & ~3u) - 4 : kFlashBase + kFlashSize - 4;
                break;
            }
        }
    }
    open_core();
    reset();
    if (coverage.on) {
        hook_its();
    }
}

Chip::Impl::~Impl() {
    write_coverage_file();
    journal.signals.end(static_cast<double>(now()));
    if (uc != nullptr) {
        uc_close(uc);
    }
}

void Chip::Impl::open_core() {
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc), "uc_open");
    check(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4), "cpu model");
    // Flash is read and execute only: a store from the core is a fault.
    check(uc_mem_map_ptr(uc, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash.data()),
          "map flash");
    check(uc_mem_map_ptr(uc, kRamBase, kRamSize, UC_PROT_ALL, ram.data()), "map RAM");
    for (size_t i = 0; i < kDevices.size(); ++i) {
        mmio_targets[i] = MmioTarget{this, i};
        check(uc_mmio_map(uc, kDevices[i].base, kDevices[i].size, on_mmio_read, &mmio_targets[i],
                          on_mmio_write, &mmio_targets[i]),
              "map peripheral block");
    }
    map_aliases();
    uc_hook hook;
    check(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0),
          "block hook");
    check(uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(on_invalid), this, 1,
                      0),
          "invalid access hook");
    check(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), this, 1, 0),
          "exception hook");
}

void Chip::Impl::reset() {
    journal.signals.restart(static_cast<double>(now()));
    std::fill(flash.begin(), flash.end(), kErasedFlash);
    std::fill(ram.begin(), ram.end(), kRamPaint);
    for (const Segment& segment : image.segments()) {
        uint8_t* target = host(segment.address, segment.mem_size);
        if (target == nullptr) {
            continue;  // the loader keeps segments inside flash or RAM
        }
        if (!segment.file_bytes.empty()) {
            std::memcpy(target, segment.file_bytes.data(), segment.file_bytes.size());
        }
        // RAM the file does not fill (a stack, a heap, zero-initialised data) keeps the paint, as
        // flashing a board leaves its RAM unwritten; zeros there would hide a pushed word of zeros
        // from the stack mark.
        if (segment.address < kRamBase) {
            std::memset(target + segment.file_bytes.size(), 0,
                        segment.mem_size - segment.file_bytes.size());
        }
    }
    ram_at_reset = ram;
    forget_translations(kFlashBase, kFlashSize);
    forget_translations(kRamBase, kRamSize);
    std::fill(code_blocks.begin(), code_blocks.end(), CodeBlock{});

    for (Peripheral* model : device_models) {
        model->reset();
    }
    std::fill(code_blocks.begin(), code_blocks.end(), CodeBlock{});
    renew_checks();
    const bool trace = journal.trace;
    journal.clear();
    journal.trace = trace;

    time = {};
    recent = {};
    stops = {};
    last_read = {};
    terminal = {};
    interrupts = {};
    sleep = {};
    reset_core();
}

// What a system reset (SYSRESETREQ, as the reset pin) does: registers of the core and of every
// block to their reset values, SP and PC from the vector table at 0. Memory and time go on.
void Chip::Impl::system_reset() {
    journal.signals.cut_all(static_cast<double>(now()));
    for (Peripheral* model : device_models) {
        model->reset();
    }
    last_read = {};
    interrupts = {};
    sleep = {};
    stops.pending_stop.reset();
    renew_checks();
    reset_core();
}

void Chip::Impl::reset_core() {
    faults = {};
    exclusive = {};
    conversion_rmode.reset();
    update_attention();
    // Unicorn writes CONTROL and the masks as MSR does: an unprivileged thread changes none of
    // them, and handler mode no SPSEL. Handler mode (privileged) clears nPRIV, thread mode the
    // rest.
    write_reg(UC_ARM_REG_XPSR, kXpsrThumb | 1);
    write_reg(UC_ARM_REG_CONTROL, 0);
    write_reg(UC_ARM_REG_XPSR, kXpsrThumb);
    write_reg(UC_ARM_REG_CONTROL, 0);
    write_reg(UC_ARM_REG_PRIMASK, 0);
    write_reg(UC_ARM_REG_BASEPRI, 0);
    write_reg(UC_ARM_REG_FAULTMASK, 0);
    for (int i = 0; i < kRegCount; ++i) {
        if (i != kPc && i != kXpsr) {
            write_reg(core_reg_id(i), 0);
        }
    }
    write_reg(UC_ARM_REG_PSP, 0);
    const uint32_t initial_sp = read_word(flash, 0);
    const uint32_t reset_vector = read_word(flash, 4);
    write_reg(UC_ARM_REG_MSP, initial_sp & ~3u);
    write_reg(UC_ARM_REG_SP, initial_sp & ~3u);
    write_reg(UC_ARM_REG_LR, 0xFFFFFFFF);
    write_reg(UC_ARM_REG_PC, reset_vector | 1);
    write_xpsr(kXpsrThumb);
    if ((reset_vector & 1) == 0) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "reset vector 0x%08x has the Thumb bit clear",
                      reset_vector);
        faults.pending_fault =
            make_fault(Scs::kUsageFault, Scs::CFSR_INVSTATE, reset_vector & ~1u, detail);
    }
}

// A routine called by its symbol starts afresh in thread mode: its arguments in r0-r3, the stack
// at its reset value, a return to the sentinel; no exception active, and no fault, stop or poll
// left over from what ran before.
void Chip::Impl::start_call(uint32_t address, std::span<const uint32_t> args) {
    for (int i = 0; i < 4; ++i) {
        write_reg(core_reg_id(kR0 + i), i < static_cast<int>(args.size()) ? args[i] : 0);
    }
    write_reg(UC_ARM_REG_SP, read_word(flash, 0) & ~3u);
    write_reg(UC_ARM_REG_LR, return_sentinel | 1);
    write_reg(UC_ARM_REG_PC, address | 1);
    write_xpsr(0);
    scs.clear_all_active();
    write_reg(UC_ARM_REG_FAULTMASK, 0);
    update_attention();
    faults = {};
    stops = {};
    last_read = {};
    stops.call_active = true;
}

}  // namespace efr32sim
