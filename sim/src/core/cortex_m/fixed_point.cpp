// VCVT from fixed point to single precision rounds to nearest, whatever FPSCR.RMode says (Armv7-M
// ARM A7.7.226: FixedToFP with round_to_nearest); Unicorn rounds it by RMode. While the FPU is
// on, the instruction gets a check hook of its own that sets RMode to nearest just before it runs,
// and the instruction after it a hook that puts RMode back (as the block hook and the run loop do
// if the core goes on elsewhere first). The cumulative flags the conversion sets stay.
#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {
namespace {

constexpr uint32_t FPSCR_RMODE = 3u << 22;

}  // namespace

// VCVT.F32.<S|U><16|32> Sd, Sd, #fbits (T1 with op 0, from fixed point; sf 0, single precision).
bool Chip::Impl::converts_from_fixed(std::span<const uint8_t> code) {
    if (code.size() < 4) {
        return false;
    }
    const uint16_t first = thumb::halfword_at(code, 0);
    const uint16_t second = thumb::halfword_at(code, 2);
    return (first & 0xFFBE) == 0xEEBA && (second & 0x0F50) == 0x0A40;
}

void Chip::Impl::round_conversion_to_nearest() {
    const uint32_t fpscr = read_reg(UC_ARM_REG_FPSCR);
    if ((fpscr & FPSCR_RMODE) == 0) {
        return;
    }
    conversion_rmode = fpscr & FPSCR_RMODE;
    write_reg(UC_ARM_REG_FPSCR, fpscr & ~FPSCR_RMODE);
}

void Chip::Impl::restore_rmode() {
    write_reg(UC_ARM_REG_FPSCR, read_reg(UC_ARM_REG_FPSCR) | *conversion_rmode);
    conversion_rmode.reset();
}

}  // namespace efr32sim
