// The registers a debugger reads beside the core's r0-xpsr, and the reset it asks for.
#include "core/chip_impl.hpp"

namespace efr32sim {
namespace {

int unicorn_id(Chip::SpecialReg which) {
    switch (which) {
        case Chip::SpecialReg::Msp:
            return UC_ARM_REG_MSP;
        case Chip::SpecialReg::Psp:
            return UC_ARM_REG_PSP;
        case Chip::SpecialReg::Primask:
            return UC_ARM_REG_PRIMASK;
        case Chip::SpecialReg::Basepri:
            return UC_ARM_REG_BASEPRI;
        case Chip::SpecialReg::Faultmask:
            return UC_ARM_REG_FAULTMASK;
        case Chip::SpecialReg::Control:
            return UC_ARM_REG_CONTROL;
        case Chip::SpecialReg::Fpscr:
            break;
    }
    return UC_ARM_REG_FPSCR;
}

constexpr int kFpRegCount = 32;

}  // namespace

uint32_t Chip::special_reg(SpecialReg which) const {
    return impl_->read_privileged(unicorn_id(which));
}

void Chip::set_special_reg(SpecialReg which, uint32_t value) {
    impl_->write_privileged(unicorn_id(which), value);
}

uint32_t Chip::fp_reg(int index) const {
    return index >= 0 && index < kFpRegCount ? impl_->read_reg(UC_ARM_REG_S0 + index) : 0;
}

void Chip::set_fp_reg(int index, uint32_t value) {
    if (index >= 0 && index < kFpRegCount) {
        impl_->write_reg(UC_ARM_REG_S0 + index, value);
    }
}

void Chip::system_reset() {
    impl_->system_reset();
}

}  // namespace efr32sim
