// The checks the core makes before an instruction and Unicorn does not (NOCP, UNALIGNED,
// DIVBYZERO), and the FP stacking deferred by LSPEN. They cost nothing where they cannot fire: a
// block is scanned once per check setting when it first runs, and only the instructions that need a
// check under the current CPACR and CCR get a code hook of their own, which looks at the registers
// just before the instruction executes.
#include <cstdio>
#include <cstring>

#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {
namespace {

constexpr uint32_t kFpCoprocessors[] = {10, 11};

}  // namespace

// Whether an FP instruction may find the stacking of an exception entry deferred to it. LSPEN,
// not LSPACT itself, so that the setting (and every translation) stays as it is while handlers are
// entered and left.
bool Chip::Impl::lazy_fp_possible() const {
    return (scs.fpccr() & Scs::FPCCR_LSPEN) != 0 || scs.lazy_fp_active();
}

uint8_t Chip::Impl::check_setting() const {
    return static_cast<uint8_t>((scs.fpu_enabled() ? 1 : 0) | (scs.unalign_trp() ? 2 : 0) |
                                (scs.div_0_trp() ? 4 : 0) | (lazy_fp_possible() ? 8 : 0) |
                                (new_fp_context_matters() ? 16 : 0));
}

bool Chip::Impl::needs_check(std::span<const uint8_t> code) const {
    switch (thumb::check_of(code)) {
        case thumb::Check::Coprocessor: {
            const uint32_t cp = thumb::coprocessor_of(code);
            const bool fp = cp == kFpCoprocessors[0] || cp == kFpCoprocessors[1];
            return !fp || (checks.setting & (1 | 8 | 16)) != 1;
        }
        case thumb::Check::MultiWord:
        case thumb::Check::Exclusive:
            return true;
        case thumb::Check::SingleAccess:
            return (checks.setting & 2) != 0;
        case thumb::Check::Divide:
            return (checks.setting & 4) != 0;
        case thumb::Check::None:
            break;
    }
    return false;
}

// A block's instructions that need a check get their hooks; true if any was new, in which case the
// block must be translated again before it runs.
bool Chip::Impl::hook_checks(uint32_t start, uint32_t size) {
    const auto code = code_bytes(start, size);
    bool added = false;
    for (uint32_t offset = 0; offset + 2 <= code.size();) {
        const uint16_t first = thumb::halfword_at(code, offset);
        const uint32_t address = start + offset;
        if (needs_check(code.subspan(offset)) && !checks.hooks.contains(address)) {
            uc_hook hook;
            if (uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_check), this,
                            address, address) == UC_ERR_OK) {
                checks.hooks.emplace(address, hook);
                added = true;
            }
        }
        offset += thumb::is_wide(first) ? 4 : 2;
    }
    return added;
}

// The FP registers go to the space the exception entry reserved for them.
void Chip::Impl::store_lazy_fp() {
    if (!scs.lazy_fp_active()) {
        return;
    }
    uint32_t words[18] = {};
    for (int i = 0; i < 16; ++i) {
        words[i] = read_reg(UC_ARM_REG_S0 + i);
    }
    words[16] = read_reg(UC_ARM_REG_FPSCR);
    if (uint8_t* space = host(scs.fpcar(), sizeof words)) {
        std::memcpy(space, words, sizeof words);
    }
    scs.end_lazy_fp();
    checks.renew_pending = true;
}

// CPACR or CCR changed (or the chip was reset): the hooks of the old setting go, every block is
// scanned again as it next runs.
void Chip::Impl::renew_checks() {
    checks.renew_pending = false;
    const uint8_t setting = check_setting();
    if (setting == checks.setting && checks.epoch != 0) {
        return;
    }
    for (const auto& [address, hook] : checks.hooks) {
        uc_hook_del(uc, hook);
    }
    checks.hooks.clear();
    checks.setting = setting;
    ++checks.epoch;
    forget_translations(kFlashBase, kFlashSize);
    forget_translations(kRamBase, kRamSize);
}

void Chip::Impl::on_check(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    const uint32_t pc = static_cast<uint32_t>(address);
    const auto code =
        chip.code_bytes(pc, 4).empty() ? chip.code_bytes(pc, 2) : chip.code_bytes(pc, 4);
    const thumb::Check check = thumb::check_of(code);
    if (!chip.needs_check(code) || !thumb::condition_passes(chip.read_reg(UC_ARM_REG_ITSTATE),
                                                            chip.read_reg(UC_ARM_REG_APSR))) {
        return;
    }
    if (check == thumb::Check::Exclusive) {
        if (chip.exclusive_access(pc, code)) {
            uc_emu_stop(uc);  // a STREX that fails: completed before it would run
        }
        return;
    }
    const auto regs = chip.core_registers();
    char detail[96];
    std::optional<Fault> fault;
    if (check == thumb::Check::Coprocessor) {
        const uint32_t cp = thumb::coprocessor_of(code);
        const bool fp = cp == kFpCoprocessors[0] || cp == kFpCoprocessors[1];
        if (fp && chip.scs.fpu_enabled()) {
            chip.store_lazy_fp();  // the first FP instruction of a handler: the deferred stacking
            if (chip.start_fp_context(pc)) {
                uc_emu_stop(uc);  // before the instruction, which runs again translated with FPCA
            }
            return;
        }
        std::snprintf(detail, sizeof detail, "%s",
                      fp ? "floating-point instruction with the FPU off (CPACR)"
                         : "coprocessor instruction for a coprocessor the core lacks");
        fault = make_fault(Scs::kUsageFault, Scs::CFSR_NOCP, pc, detail);
    } else if (check == thumb::Check::Divide) {
        if (regs[thumb::divisor_of(code)] == 0) {
            fault = make_fault(Scs::kUsageFault, Scs::CFSR_DIVBYZERO, pc, "division by zero");
        }
    } else if (const auto span = thumb::access_of(code, pc, regs)) {
        const uint32_t alignment = check == thumb::Check::MultiWord ? 4 : span->length;
        if (alignment > 1 && span->address % alignment != 0) {
            std::snprintf(detail, sizeof detail, "%u-byte %s at 0x%08x", span->length,
                          span->write ? "store" : "load", span->address);
            fault = make_fault(Scs::kUsageFault, Scs::CFSR_UNALIGNED, pc, detail);
        }
    }
    if (fault) {
        chip.faults.check_fault = fault;
        uc_emu_stop(uc);  // before the instruction executes
    }
}

}  // namespace efr32sim
