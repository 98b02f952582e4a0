#include "core/devices.hpp"

namespace efr32sim {

Models::Models(Journal& journal, const Config& config)
    : cmu(config.lfxo_startup_cycles),
      usart0(journal, gpio, config.terminal_baud),
      itm(journal, dwt) {
    gpio.connect(usart0);
    scs.connect(dwt);
}

size_t device_index(uint32_t address) {
    for (size_t i = 0; i < kDevices.size(); ++i) {
        if (address >= kDevices[i].base && address - kDevices[i].base < kDevices[i].size) {
            return i;
        }
    }
    return kDevices.size();
}

SerialPort& terminal_port(Models& models) {
    static_assert(kDevices[kTerminalDevice].base == kUsart0Base);
    return models.usart0;
}

Scs& system_control(Models& models) {
    return models.scs;
}

bool clock_on(const Models& models, const Device& device) {
    return models.cmu.enabled(device.clock);
}

std::optional<DeviceRegister> device_register_of(uint32_t address) {
    const size_t index = device_index(address);
    if (index == kDevices.size()) {
        return std::nullopt;
    }
    return DeviceRegister{kDevices[index].name, address - kDevices[index].base};
}

}  // namespace efr32sim
