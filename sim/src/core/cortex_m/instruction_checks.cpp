// The checks the core makes before an instruction and Unicorn does not (NOCP, UNALIGNED,
// DIVBYZERO, an unprivileged access to the System Control Space, a load or store the MPU denies),
// and the FP stacking deferred by
// LSPEN. They cost nothing where they cannot fire: a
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

// MSR CONTROL, Rn (T1, SYSm 20): it may change nPRIV, and with it the check setting.
bool writes_control(std::span<const uint8_t> code) {
    if (code.size() < 4) {
        return false;
    }
    const uint16_t first = thumb::halfword_at(code, 0);
    const uint16_t second = thumb::halfword_at(code, 2);
    constexpr uint32_t kSysmControl = 20;
    return (first & 0xFFF0) == 0xF380 && (second & 0xF300) == 0x8000 &&
           (second & 0xFF) == kSysmControl;
}

// LDRT, STRT and their byte and halfword forms (T1: a 32-bit load or store, not a literal one,
// with bits 11:8 of its second halfword 1110): an access made as unprivileged code makes it, in
// any mode (Armv7-M ARM, LDRT and STRT).
bool unprivileged_access_of(std::span<const uint8_t> code) {
    if (code.size() < 4) {
        return false;
    }
    const uint16_t first = thumb::halfword_at(code, 0);
    const uint16_t second = thumb::halfword_at(code, 2);
    return (first & 0xFE80) == 0xF800 && (first & 0x60) != 0x60 && (first & 0xF) != 15 &&
           (second & 0x0F00) == 0x0E00;
}

bool in_scs(uint32_t address) {
    return address - kScsBase < kScsSize;
}

}  // namespace

// Whether an FP instruction may find the stacking of an exception entry deferred to it. LSPEN,
// not LSPACT itself, so that the setting (and every translation) stays as it is while handlers are
// entered and left.
bool Chip::Impl::lazy_fp_possible() const {
    return (scs.fpccr() & Scs::FPCCR_LSPEN) != 0 || scs.lazy_fp_active();
}

uint8_t Chip::Impl::check_setting() const {
    const bool unprivileged = (read_reg(UC_ARM_REG_CONTROL) & CONTROL_NPRIV) != 0;
    return static_cast<uint8_t>((scs.fpu_enabled() ? Checks::kSettingFpu : 0) |
                                (scs.unalign_trp() ? Checks::kSettingUnalignTrp : 0) |
                                (scs.div_0_trp() ? Checks::kSettingDiv0Trp : 0) |
                                (lazy_fp_possible() ? Checks::kSettingLazyFp : 0) |
                                (unprivileged ? Checks::kSettingUnprivileged : 0) |
                                (new_fp_context_matters() ? Checks::kSettingNewFpContext : 0) |
                                (scs.mpu().enabled() ? Checks::kSettingMpu : 0));
}

bool Chip::Impl::needs_check(std::span<const uint8_t> code) const {
    if (writes_control(code) || sleep_hint_of(code)) {
        return true;
    }
    if ((checks.setting & (Checks::kSettingUnprivileged | Checks::kSettingMpu)) &&
        thumb::access_of(code, 0, {})) {
        return true;
    }
    if (unprivileged_access_of(code)) {
        return true;
    }
    switch (thumb::check_of(code)) {
        case thumb::Check::Coprocessor: {
            const uint32_t cp = thumb::coprocessor_of(code);
            const bool fp = cp == kFpCoprocessors[0] || cp == kFpCoprocessors[1];
            return !fp || (checks.setting & Checks::kSettingFpu) == 0 ||
                   (checks.setting & (Checks::kSettingLazyFp | Checks::kSettingNewFpContext)) !=
                       0 ||
                   converts_from_fixed(code);
        }
        case thumb::Check::MultiWord:
        case thumb::Check::Exclusive:
            return true;
        case thumb::Check::SingleAccess:
            return (checks.setting & Checks::kSettingUnalignTrp) != 0;
        case thumb::Check::Divide:
            return (checks.setting & Checks::kSettingDiv0Trp) != 0;
        case thumb::Check::None:
            break;
    }
    return false;
}

// An unprivileged access to the System Control Space (by an unprivileged thread, or an LDRT or
// STRT in any mode) is a precise BusFault, except a write of STIR while CCR.USERSETMPEND is set
// (Armv7-M ARM B3.2, the System Control Space).
std::optional<Fault> Chip::Impl::privilege_fault(const thumb::MemorySpan& span, uint32_t pc,
                                                 bool unprivileged_access) const {
    if (!in_scs(span.address) || (!unprivileged_access && privileged())) {
        return std::nullopt;
    }
    if (span.write && span.address == kScsBase + Scs::STIR && scs.usersetmpend()) {
        return std::nullopt;
    }
    char detail[96];
    std::snprintf(detail, sizeof detail, "unprivileged %s of the System Control Space at 0x%08x",
                  span.write ? "write" : "read", span.address);
    Fault fault = make_fault(Scs::kBusFault, Scs::CFSR_PRECISERR, pc, detail);
    fault.bfar = span.address;
    return fault;
}

// A block's instructions that need a check get their hooks; true if any was new, in which case the
// block must be translated again before it runs.
bool Chip::Impl::hook_checks(uint32_t start, uint32_t size) {
    const auto code = code_bytes(start, size);
    bool added = false;
    bool after_conversion = false;  // the instruction after a VCVT from fixed point ends its mode
    for (uint32_t offset = 0; offset + 2 <= code.size();) {
        const uint16_t first = thumb::halfword_at(code, offset);
        const uint32_t address = start + offset;
        const auto insn = code.subspan(offset);
        const bool hooked = needs_check(insn) || after_conversion;
        after_conversion = (checks.setting & Checks::kSettingFpu) != 0 && converts_from_fixed(insn);
        if (hooked && !checks.hooks.contains(address)) {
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
    chip.end_conversion_rounding();
    const uint32_t pc = static_cast<uint32_t>(address);
    const auto code =
        chip.code_bytes(pc, 4).empty() ? chip.code_bytes(pc, 2) : chip.code_bytes(pc, 4);
    const thumb::Check check = thumb::check_of(code);
    if (!chip.needs_check(code) || !thumb::condition_passes(chip.read_reg(UC_ARM_REG_ITSTATE),
                                                            chip.read_reg(UC_ARM_REG_APSR))) {
        return;
    }
    if (writes_control(code)) {
        chip.checks.renew_pending = true;  // at the next block start, with CONTROL written
        return;
    }
    if (const auto hint = sleep_hint_of(code)) {
        const uint32_t size = thumb::is_wide(thumb::halfword_at(code, 0)) ? 4 : 2;
        if (chip.note_hint(*hint, pc, size)) {
            uc_emu_stop(uc);  // before the hint executes
        }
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
            fault = chip.lazy_fp_fault(pc);
            if (!fault) {
                chip.store_lazy_fp();  // the first FP instruction of a handler: the deferred
                                       // stacking
                if (chip.start_fp_context(pc)) {
                    uc_emu_stop(
                        uc);  // before the instruction, which runs again translated with FPCA
                } else if (converts_from_fixed(code)) {
                    chip.round_conversion_to_nearest();
                }
                return;
            }
        } else {
            std::snprintf(detail, sizeof detail, "%s",
                          fp ? "floating-point instruction with the FPU off (CPACR)"
                             : "coprocessor instruction for a coprocessor the core lacks");
            fault = make_fault(Scs::kUsageFault, Scs::CFSR_NOCP, pc, detail);
        }
    } else if (check == thumb::Check::Divide) {
        if (regs[thumb::divisor_of(code)] == 0) {
            fault = make_fault(Scs::kUsageFault, Scs::CFSR_DIVBYZERO, pc, "division by zero");
        }
    } else if (const auto span = thumb::access_of(code, pc, regs)) {
        const uint32_t alignment = check == thumb::Check::MultiWord ? 4 : span->length;
        const bool trapped = check == thumb::Check::MultiWord ||
                             (check == thumb::Check::SingleAccess &&
                              (chip.checks.setting & Checks::kSettingUnalignTrp) != 0);
        const bool as_unprivileged = unprivileged_access_of(code);
        if ((chip.checks.setting & Checks::kSettingUnprivileged) || as_unprivileged) {
            fault = chip.privilege_fault(*span, pc, as_unprivileged);
        }
        if (!fault && trapped && alignment > 1 && span->address % alignment != 0) {
            std::snprintf(detail, sizeof detail, "%u-byte %s at 0x%08x", span->length,
                          span->write ? "store" : "load", span->address);
            fault = make_fault(Scs::kUsageFault, Scs::CFSR_UNALIGNED, pc, detail);
        }
        if (!fault && (chip.checks.setting & Checks::kSettingMpu)) {
            fault = chip.mpu_data_fault(*span, pc, as_unprivileged);
        }
    }
    if (fault) {
        chip.faults.check_fault = fault;
        uc_emu_stop(uc);  // before the instruction executes
    }
}

}  // namespace efr32sim
