// Register names for --trace, as the EFR32MG12 reference and the Armv7-M architecture name them:
// "USART0.STATUS", "GPIO.PA_MODEL", "SCB.ICSR", "SysTick.CSR".
#include <array>
#include <string>
#include <string_view>

#include "core/devices.hpp"
#include "efr32sim/chip.hpp"

namespace efr32sim {
namespace {

struct Named {
    uint32_t offset;
    std::string_view name;
};

constexpr Named kEmu[] = {{0x38, "PWRCFG"},
                          {0x3C, "PWRCTRL"},
                          {0x40, "DCDCCTRL"},
                          {0x4C, "DCDCMISCCTRL"},
                          {0x54, "DCDCCLIMCTRL"}};
constexpr Named kCmu[] = {{0x60, "OSCENCMD"},    {0x74, "HFCLKSEL"},   {0x80, "LFACLKSEL"},
                          {0x88, "LFECLKSEL"},   {0x90, "STATUS"},     {0x94, "HFCLKSTATUS"},
                          {0xB0, "HFBUSCLKEN0"}, {0xC0, "HFPERCLKEN0"}};
constexpr Named kGpioPort[] = {{0x00, "CTRL"},     {0x04, "MODEL"},   {0x08, "MODEH"},
                               {0x0C, "DOUT"},     {0x18, "DOUTTGL"}, {0x1C, "DIN"},
                               {0x20, "PINLOCKN"}, {0x28, "OVTDIS"}};
constexpr Named kUsart[] = {
    {0x00, "CTRL"},     {0x04, "FRAME"},     {0x08, "TRIGCTRL"}, {0x0C, "CMD"},
    {0x10, "STATUS"},   {0x14, "CLKDIV"},    {0x18, "RXDATAX"},  {0x1C, "RXDATA"},
    {0x28, "RXDATAXP"}, {0x30, "TXDATAX"},   {0x34, "TXDATA"},   {0x40, "IF"},
    {0x44, "IFS"},      {0x48, "IFC"},       {0x4C, "IEN"},      {0x60, "TIMING"},
    {0x74, "ROUTEPEN"}, {0x78, "ROUTELOC0"}, {0x7C, "ROUTELOC1"}};
constexpr Named kScs[] = {{0x004, "SCnSCB.ICTR"}, {0x008, "SCnSCB.ACTLR"}, {0x010, "SysTick.CSR"},
                          {0x014, "SysTick.RVR"}, {0x018, "SysTick.CVR"},  {0x01C, "SysTick.CALIB"},
                          {0xD00, "SCB.CPUID"},   {0xD04, "SCB.ICSR"},     {0xD08, "SCB.VTOR"},
                          {0xD0C, "SCB.AIRCR"},   {0xD10, "SCB.SCR"},      {0xD14, "SCB.CCR"},
                          {0xD18, "SCB.SHPR1"},   {0xD1C, "SCB.SHPR2"},    {0xD20, "SCB.SHPR3"},
                          {0xD24, "SCB.SHCSR"},   {0xD28, "SCB.CFSR"},     {0xD2C, "SCB.HFSR"},
                          {0xD30, "SCB.DFSR"},    {0xD34, "SCB.MMFAR"},    {0xD38, "SCB.BFAR"},
                          {0xD3C, "SCB.AFSR"},    {0xD88, "SCB.CPACR"},    {0xF00, "NVIC.STIR"},
                          {0xF34, "FPU.FPCCR"},   {0xF38, "FPU.FPCAR"},    {0xF3C, "FPU.FPDSCR"}};

constexpr Named kItm[] = {
    {0xE00, "TER"}, {0xE40, "TPR"}, {0xE80, "TCR"}, {0xFB0, "LAR"}, {0xFB4, "LSR"}};

template <size_t N>
std::string_view find(const Named (&table)[N], uint32_t offset) {
    for (const Named& entry : table) {
        if (entry.offset == offset) {
            return entry.name;
        }
    }
    return {};
}

// The NVIC's banks of words: ISER0-7, ICER, ISPR, ICPR, IABR at 0x100 + 0x80 each, IPR0-59.
std::string nvic_name(uint32_t offset) {
    constexpr std::array<std::string_view, 5> kBanks = {"ISER", "ICER", "ISPR", "ICPR", "IABR"};
    if (offset >= 0x100 && offset < 0x100 + 0x80 * kBanks.size() && (offset & 0x7F) < 0x20) {
        return "NVIC." + std::string(kBanks[(offset - 0x100) / 0x80]) +
               std::to_string((offset & 0x1F) / 4);
    }
    if (offset >= 0x400 && offset < 0x400 + 60 * 4) {
        return "NVIC.IPR" + std::to_string((offset - 0x400) / 4);
    }
    return "";
}

}  // namespace

std::string register_name(uint32_t address) {
    const size_t index = device_index(address & ~3u);
    if (index == kDevices.size()) {
        return "";
    }
    const Device& device = kDevices[index];
    const uint32_t offset = (address & ~3u) - device.base;
    const std::string_view block = device.name;
    std::string_view name;
    if (block == "EMU") {
        name = find(kEmu, offset);
    } else if (block == "CMU") {
        name = find(kCmu, offset);
    } else if (block == "USART0") {
        name = find(kUsart, offset);
    } else if (block == "GPIO") {
        constexpr uint32_t kPortStride = 0x30;
        constexpr std::string_view kPorts = "ABCDEFGHIJKL";
        const uint32_t port = offset / kPortStride;
        name = port < kPorts.size() ? find(kGpioPort, offset % kPortStride) : std::string_view{};
        return name.empty() ? ""
                            : "GPIO.P" + std::string(1, kPorts[port]) + "_" + std::string(name);
    } else if (block == "ITM") {
        constexpr uint32_t kStimulusEnd = 32 * 4;
        if (offset < kStimulusEnd) {
            return "ITM.STIM" + std::to_string(offset / 4);
        }
        name = find(kItm, offset);
    } else if (block == "SCS") {
        name = find(kScs, offset);
        return name.empty() ? nvic_name(offset) : std::string(name);
    }
    return name.empty() ? "" : std::string(block) + "." + std::string(name);
}

}  // namespace efr32sim
