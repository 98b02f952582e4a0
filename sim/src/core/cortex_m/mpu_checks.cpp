// The MPU's checks of the core's accesses (Armv7-M ARM B3.5, the PMSA): loads and stores, through
// the instruction checks, which hook them only while MPU_CTRL.ENABLE is set; instruction fetches
// at each block start, likewise; and the frames of exception entry and return. A vector read on
// exception entry is not checked: it always uses the default map.
#include <cstdio>

#include "core/chip_impl.hpp"

namespace efr32sim {

// Handler mode is privileged; thread mode unless CONTROL.nPRIV (Armv7-M ARM B1.3.1).
bool Chip::Impl::privileged() const {
    return (read_reg(UC_ARM_REG_XPSR) & kXpsrIpsrMask) != 0 ||
           (read_reg(UC_ARM_REG_CONTROL) & CONTROL_NPRIV) == 0;
}

// The first byte of [address, address + length) the MPU denies, if any, at the current execution
// priority. A region is at least 32 bytes and a subregion 32: one byte of each 32 is enough.
std::optional<uint32_t> Chip::Impl::mpu_denied(uint32_t address, uint32_t length, MpuAccess access,
                                               bool privileged_access) const {
    const Mpu& mpu = scs.mpu();
    if (length == 0 || !mpu.enabled() || !mpu.applies(execution_priority())) {
        return std::nullopt;
    }
    const uint64_t end = uint64_t{address} + length;
    for (uint64_t at = address; at < end; at = (at | 31) + 1) {
        if (!mpu.permits(static_cast<uint32_t>(at), access, privileged_access)) {
            return static_cast<uint32_t>(at);
        }
    }
    return std::nullopt;
}

// A load or store the MPU denies is a MemManage fault, DACCVIOL, with the address in MMFAR
// (Armv7-M ARM B3.5.1; B3.2.15, MMFSR).
// An LDRT or STRT is checked as an unprivileged access in any mode.
std::optional<Fault> Chip::Impl::mpu_data_fault(const thumb::MemorySpan& span, uint32_t pc,
                                                bool unprivileged_access) const {
    const auto denied =
        mpu_denied(span.address, span.length, span.write ? MpuAccess::Write : MpuAccess::Read,
                   !unprivileged_access && privileged());
    if (!denied) {
        return std::nullopt;
    }
    char detail[96];
    std::snprintf(detail, sizeof detail, "%s of 0x%08x denied by the MPU",
                  span.write ? "write" : "read", *denied);
    Fault fault = make_fault(Scs::kMemManage, Scs::CFSR_DACCVIOL, pc, detail);
    fault.mmfar = *denied;
    return fault;
}

// An instruction fetch the MPU denies (no read access, or XN) is a MemManage fault, IACCVIOL,
// taken when the instruction would execute, without MMFAR (Armv7-M ARM B3.5.1; B3.2.15).
std::optional<Fault> Chip::Impl::mpu_fetch_fault(uint32_t address) const {
    if (!mpu_denied(address, 2, MpuAccess::Fetch, privileged())) {
        return std::nullopt;
    }
    char detail[96];
    std::snprintf(detail, sizeof detail, "instruction fetch from 0x%08x denied by the MPU",
                  address);
    return make_fault(Scs::kMemManage, Scs::CFSR_IACCVIOL, address, detail);
}

// The frame is read back with the privilege of the mode returned to, at the priority returned to
// (Armv7-M ARM B1.5.8, ExceptionReturn sets the mode before PopStack); a read the MPU denies is
// MUNSTKERR.
bool Chip::Impl::mpu_denies_unstacking(uint32_t frame, uint32_t size, bool to_thread) const {
    const bool privileged_unstacking =
        !to_thread || (read_reg(UC_ARM_REG_CONTROL) & CONTROL_NPRIV) == 0;
    return mpu_denied(frame, size, MpuAccess::Read, privileged_unstacking).has_value();
}

// The deferred FP stacking writes S0-S15 and FPSCR at FPCAR with the privilege of the code whose
// context it saves; a write the MPU denies is a MemManage fault, MLSPERR, taken on the FP
// instruction, which the registers are then not stored for (Armv7-M ARM B1.5.7, lazy context
// preservation).
std::optional<Fault> Chip::Impl::lazy_fp_fault(uint32_t pc) const {
    if (!scs.lazy_fp_active() || (checks.setting & Checks::kSettingMpu) == 0) {
        return std::nullopt;
    }
    const bool from_unprivileged_thread = (scs.fpccr() & Scs::FPCCR_THREAD) != 0 &&
                                          (read_reg(UC_ARM_REG_CONTROL) & CONTROL_NPRIV) != 0;
    constexpr uint32_t kFpSpace = 17 * 4;
    if (!mpu_denied(scs.fpcar(), kFpSpace, MpuAccess::Write, !from_unprivileged_thread)) {
        return std::nullopt;
    }
    return make_fault(Scs::kMemManage, Scs::CFSR_MLSPERR, pc, "lazy FP stacking denied by the MPU");
}

// At a block start with the MPU on: a fetch the MPU denies faults before the block runs. True if
// it did.
bool Chip::Impl::check_block_fetch(uint32_t address) {
    if (auto fault = mpu_fetch_fault(address)) {
        faults.check_fault = std::move(fault);
        stop_before_block(address);
        return true;
    }
    return false;
}

}  // namespace efr32sim
