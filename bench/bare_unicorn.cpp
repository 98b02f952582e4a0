#include "bare_unicorn.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "efr32sim/chip.hpp"

namespace bench {
namespace {

struct Closer {
    void operator()(uc_engine* uc) const { uc_close(uc); }
};

// A halfword "b ." near the top of flash: the return address of the call.
constexpr uint32_t kSentinel = efr32sim::kFlashBase + efr32sim::kFlashSize - 4;

}  // namespace

std::optional<BareRun> run_bare(const efr32sim::Image& image, std::string_view symbol,
                                uint32_t argument, std::string& error) {
    const std::optional<uint32_t> entry = image.address_of(symbol);
    if (!entry) {
        error = "no symbol " + std::string(symbol) + " in the compute image";
        return std::nullopt;
    }
    uc_engine* raw = nullptr;
    if (uc_err e = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &raw); e != UC_ERR_OK) {
        error = std::string("uc_open: ") + uc_strerror(e);
        return std::nullopt;
    }
    std::unique_ptr<uc_engine, Closer> uc(raw);
    if (uc_err e = uc_ctl_set_cpu_model(uc.get(), UC_CPU_ARM_CORTEX_M4); e != UC_ERR_OK) {
        error = std::string("cpu model: ") + uc_strerror(e);
        return std::nullopt;
    }
    std::vector<uint8_t> flash(efr32sim::kFlashSize, 0xFF);
    std::vector<uint8_t> ram(efr32sim::kRamSize, 0);
    for (const efr32sim::Segment& s : image.segments()) {
        std::vector<uint8_t>& memory = s.address >= efr32sim::kRamBase ? ram : flash;
        const uint32_t base = s.address >= efr32sim::kRamBase ? efr32sim::kRamBase : 0;
        if (s.address - base + uint64_t{s.file_bytes.size()} > memory.size()) {
            error = "a segment of the compute image lies outside flash and RAM";
            return std::nullopt;
        }
        std::copy(s.file_bytes.begin(), s.file_bytes.end(), memory.begin() + (s.address - base));
    }
    flash[kSentinel - efr32sim::kFlashBase] = 0xFE;  // b . (0xE7FE)
    flash[kSentinel - efr32sim::kFlashBase + 1] = 0xE7;
    if (uc_mem_map_ptr(uc.get(), efr32sim::kFlashBase, flash.size(), UC_PROT_READ | UC_PROT_EXEC,
                       flash.data()) != UC_ERR_OK ||
        uc_mem_map_ptr(uc.get(), efr32sim::kRamBase, ram.size(), UC_PROT_ALL, ram.data()) !=
            UC_ERR_OK) {
        error = "cannot map flash and RAM";
        return std::nullopt;
    }
    const uint32_t sp = flash[0] | (flash[1] << 8) | (flash[2] << 16) | (uint32_t{flash[3]} << 24);
    const uint32_t lr = kSentinel | 1;
    uc_reg_write(uc.get(), UC_ARM_REG_SP, &sp);
    uc_reg_write(uc.get(), UC_ARM_REG_LR, &lr);
    uc_reg_write(uc.get(), UC_ARM_REG_R0, &argument);

    const auto start = std::chrono::steady_clock::now();
    const uc_err e = uc_emu_start(uc.get(), *entry | 1, kSentinel, 0, 0);
    const auto stop = std::chrono::steady_clock::now();
    uint32_t pc = 0;
    uc_reg_read(uc.get(), UC_ARM_REG_PC, &pc);
    if (e != UC_ERR_OK || (pc & ~1u) != kSentinel) {
        error =
            std::string("bare Unicorn stopped at ") + std::to_string(pc) + ": " + uc_strerror(e);
        return std::nullopt;
    }
    BareRun run;
    uc_reg_read(uc.get(), UC_ARM_REG_R0, &run.result);
    run.seconds = std::chrono::duration<double>(stop - start).count();
    return run;
}

}  // namespace bench
