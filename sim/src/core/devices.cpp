#include "core/devices.hpp"

namespace efr32sim {

Models::Models(Journal& journal, const Config& config)
    : cmu(config.lfxo_startup_cycles), usart0(journal, gpio, config.terminal_baud) {
    gpio.connect(usart0);
}

size_t block_index(uint32_t address) {
    for (size_t i = 0; i < kBlocks.size(); ++i) {
        if (address >= kBlocks[i].base && address - kBlocks[i].base < kBlocks[i].size) {
            return i;
        }
    }
    return kBlocks.size();
}

SerialPort& terminal_port(Models& models) {
    static_assert(kBlocks[kTerminalBlock].base == kUsart0Base);
    return models.usart0;
}

Scs& system_control(Models& models) {
    return models.scs;
}

bool clock_on(const Models& models, const Block& block) {
    return models.cmu.enabled(block.clock);
}

std::optional<BlockOffset> register_block_of(uint32_t address) {
    const size_t index = block_index(address);
    if (index == kBlocks.size()) {
        return std::nullopt;
    }
    return BlockOffset{kBlocks[index].name, address - kBlocks[index].base};
}

}  // namespace efr32sim
