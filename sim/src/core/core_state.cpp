// The core's registers through Unicorn, and memory as the host holds it: flash and SRAM by address,
// translated code dropped where it changed.
#include <cstring>
#include <utility>

#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

constexpr int kCoreRegs[kRegCount] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};

}  // namespace

int core_reg_id(int index) {
    return kCoreRegs[index];
}

uint32_t Chip::Impl::read_word(const std::vector<uint8_t>& memory, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, memory.data() + offset, sizeof word);
    return word;
}

// Drops translated code for a range (cheap, unlike flushing the whole translation cache).
void Chip::Impl::forget_translations(uint32_t address, uint32_t length) {
    uc_ctl_remove_cache(uc, address, uint64_t{address} + length);
}

uint8_t* Chip::Impl::host(uint32_t address, uint32_t length) {
    return const_cast<uint8_t*>(std::as_const(*this).host(address, length));
}

const uint8_t* Chip::Impl::host(uint32_t address, uint32_t length) const {
    const uint64_t end = uint64_t{address} + length;
    if (end <= uint64_t{kFlashBase} + kFlashSize && address >= kFlashBase) {
        return flash.data() + (address - kFlashBase);
    }
    if (address >= kRamBase && end <= uint64_t{kRamBase} + kRamSize) {
        return ram.data() + (address - kRamBase);
    }
    return nullptr;
}

uint32_t Chip::Impl::read_reg(int uc_reg) const {
    uint32_t value = 0;
    uc_reg_read(uc, uc_reg, &value);
    return value;
}

void Chip::Impl::write_reg(int uc_reg, uint32_t value) {
    uc_reg_write(uc, uc_reg, &value);
}

// Unicorn reads the masks and the stack pointers by the rules of MRS, which give an unprivileged
// thread zero. Handler mode is privileged: IPSR made non-zero for the read, and put back after it,
// shows them as they are and leaves every register as it was (SP too, which follows the mode).
uint32_t Chip::Impl::read_privileged(int uc_reg) const {
    if ((read_reg(UC_ARM_REG_CONTROL) & CONTROL_NPRIV) == 0) {
        return read_reg(uc_reg);
    }
    uint32_t xpsr = read_reg(UC_ARM_REG_XPSR);
    if ((xpsr & kXpsrIpsrMask) != 0) {
        return read_reg(uc_reg);
    }
    const uint32_t handler = xpsr | 1;
    uc_reg_write(uc, UC_ARM_REG_XPSR, &handler);
    const uint32_t value = read_reg(uc_reg);
    uc_reg_write(uc, UC_ARM_REG_XPSR, &xpsr);
    return value;
}

void Chip::Impl::write_xpsr(uint32_t xpsr) {
    xpsr |= kXpsrThumb;  // the core only runs Thumb code
    write_reg(UC_ARM_REG_XPSR, xpsr);
    // Writing XPSR leaves GE[3:0] as they were: the flags are rewritten through APSR.
    write_reg(UC_ARM_REG_APSR_NZCVQG, xpsr & (kXpsrFlagsMask | kXpsrGeMask));
}

// EPSR.T as an even vector or a frame's xPSR leaves it: clear, for the INVSTATE UsageFault that the
// next instruction raises to stack.
void Chip::Impl::clear_epsr_t() {
    write_reg(UC_ARM_REG_XPSR, read_reg(UC_ARM_REG_XPSR) & ~kXpsrThumb);
}

// For an unprivileged thread, in handler mode for the while; CONTROL without nPRIV there (handler
// mode writes no SPSEL), then whole in thread mode, which is privileged by then.
void Chip::Impl::write_privileged(int uc_reg, uint32_t value) {
    const uint32_t xpsr = read_reg(UC_ARM_REG_XPSR);
    if ((read_reg(UC_ARM_REG_CONTROL) & CONTROL_NPRIV) == 0 || (xpsr & kXpsrIpsrMask) != 0) {
        write_reg(uc_reg, value);
        return;
    }
    write_reg(UC_ARM_REG_XPSR, xpsr | 1);
    write_reg(uc_reg, uc_reg == UC_ARM_REG_CONTROL ? value & ~CONTROL_NPRIV : value);
    write_reg(UC_ARM_REG_XPSR, xpsr);
    if (uc_reg == UC_ARM_REG_CONTROL) {
        write_reg(UC_ARM_REG_CONTROL, value);
    }
}

std::array<uint32_t, 16> Chip::Impl::core_registers() const {
    std::array<uint32_t, 16> regs{};
    for (int i = 0; i < 16; ++i) {
        regs[i] = read_reg(kCoreRegs[i]);
    }
    return regs;
}

std::string Chip::Impl::symbol_at_pc() const {
    return image.describe(time.access_pc ? *time.access_pc : read_reg(UC_ARM_REG_PC));
}

}  // namespace efr32sim
