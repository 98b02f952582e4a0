// The peripheral bus: MMIO callbacks to the register models, clock gating, diagnostics and trace.
// Each read that the model calls a poll goes on to the busy-wait detector (busy_wait.cpp).
#include <algorithm>
#include <cstdio>

#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {
namespace {

uint32_t size_mask(unsigned size) {
    return size >= 4 ? 0xFFFFFFFFu : (1u << (size * 8)) - 1;
}

}  // namespace

uint64_t Chip::Impl::on_mmio_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    const auto& target = *static_cast<MmioTarget*>(user);
    return target.chip->bus_read(target.device, static_cast<uint32_t>(offset), size);
}

void Chip::Impl::on_mmio_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                               void* user) {
    const auto& target = *static_cast<MmioTarget*>(user);
    target.chip->bus_write(target.device, static_cast<uint32_t>(offset), size,
                           static_cast<uint32_t>(value));
}

uint64_t Chip::Impl::peripheral_version() const {
    uint64_t sum = 0;
    for (const Peripheral* model : device_models) {
        sum += model->version();
    }
    return sum;
}

std::optional<uint32_t> Chip::Impl::register_read(size_t device, uint32_t offset, unsigned size,
                                                  uint64_t now_cycle, bool side_effects) {
    Peripheral& model = *device_models[device];
    const uint32_t word_offset = offset & ~3u;
    if (&model == &scs) {
        refresh_interrupts(now_cycle);  // the NVIC shows the lines as they are now
    } else if (side_effects) {
        interrupts.dirty = true;
    }
    const std::optional<uint32_t> word =
        side_effects ? model.read(word_offset, now_cycle) : model.peek(word_offset, now_cycle);
    if (!word) {
        return std::nullopt;
    }
    return (*word >> ((offset & 3) * 8)) & size_mask(size);
}

// One line for the first such access to each address; every one is counted.
void Chip::Impl::diagnose_access(Diagnostic kind, const char* what, size_t device, uint32_t offset,
                                 uint64_t cycle, std::optional<uint32_t> written) {
    const Device& row = kDevices[device];
    const uint32_t address = row.base + offset;
    const auto cycles = static_cast<unsigned long long>(cycle);
    const std::string where = symbol_at_pc();
    char line[200];
    if (kind == Diagnostic::ClockOff) {
        if (written) {
            std::snprintf(line, sizeof line,
                          "%s clock off: write of 0x%08x to 0x%08x ignored, at cycle %llu (%s)",
                          row.name, *written, address, cycles, where.c_str());
        } else {
            std::snprintf(line, sizeof line,
                          "%s clock off: read of 0x%08x gives 0, at cycle %llu (%s)", row.name,
                          address, cycles, where.c_str());
        }
    } else if (written) {
        std::snprintf(line, sizeof line,
                      "unmodelled register: write of 0x%08x to %s+0x%03x (0x%08x) at cycle %llu "
                      "(%s)",
                      *written, row.name, offset, address, cycles, where.c_str());
    } else {
        std::snprintf(line, sizeof line,
                      "unmodelled register: read of %s+0x%03x (0x%08x) at cycle %llu (%s)",
                      row.name, offset, address, cycles, where.c_str());
    }
    journal.diagnose(kind, std::string(what) + std::to_string(address), cycle, line);
}

uint32_t Chip::Impl::bus_read(size_t device, uint32_t offset, unsigned size) {
    uint64_t cycle = access_cycle(kDevices[device].base + offset, false);
    const uint32_t value = read_at(device, offset, size, cycle);
    end_access();
    return value;
}

// One read of a device's register at the given cycle: clock gate, side effects, polls, trace.
uint32_t Chip::Impl::read_at(size_t device, uint32_t offset, unsigned size, uint64_t& cycle) {
    const uint32_t address = kDevices[device].base + offset;
    uint32_t value = 0;
    if (!clock_on(models, kDevices[device])) {
        diagnose_access(Diagnostic::ClockOff, "clock-off-read-", device, offset, cycle,
                        std::nullopt);
        after_poll(device, offset, size, Poll::ClockOff, value, cycle);
    } else {
        const auto read = register_read(device, offset, size, cycle, true);
        value = read.value_or(0);
        if (!read) {
            diagnose_access(Diagnostic::UnmodelledRegister, "unmodelled-read-", device, offset,
                            cycle, std::nullopt);
        } else {
            const uint32_t word = value << ((offset & 3) * 8);
            const Poll poll = device_models[device]->poll(offset & ~3u, word, cycle);
            if (poll != Poll::NotAPoll) {
                after_poll(device, offset, size, poll, value, cycle);
            }
        }
    }
    if (journal.trace) {
        journal.accesses.push_back(
            Access{cycle, address, value, static_cast<uint8_t>(size), false});
    }
    return value;
}

// The end of one access of the core: a strict diagnostic stops it, and the next access is located
// afresh.
void Chip::Impl::end_access() {
    if (config.strict && journal.strict_raised) {
        stops.pending_stop = Stop::Stalled;
    }
    journal.strict_raised = false;
    time.access_pc.reset();
}

void Chip::Impl::register_write(size_t device, uint32_t offset, unsigned size, uint32_t value,
                                uint64_t now_cycle) {
    if (!device_models[device]->write_bytes(offset, value, size, now_cycle)) {
        diagnose_access(Diagnostic::UnmodelledRegister, "unmodelled-write-", device, offset,
                        now_cycle, value);
    }
    interrupts.dirty = true;
    if (device_models[device] == &scs) {
        // The core's own settings: checks to renew, or a system reset to make.
        checks.renew_pending = checks.renew_pending || check_setting() != checks.setting;
        stops.reset_pending = stops.reset_pending || scs.take_reset_request();
        update_attention();
        if (scs.systick_on_reference_clock()) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "unmodelled: SysTick enabled on its reference clock (CLKSOURCE 0), "
                          "which does not count here, at cycle %llu (%s)",
                          static_cast<unsigned long long>(now_cycle), symbol_at_pc().c_str());
            journal.diagnose(Diagnostic::UnmodelledRegister, "systick-reference-clock", now_cycle,
                             line);
        }
    }
}

void Chip::Impl::bus_write(size_t device, uint32_t offset, unsigned size, uint32_t value) {
    write_at(device, offset, size, value, access_cycle(kDevices[device].base + offset, true));
    end_access();
}

// One write of a device's register at the given cycle: clock gate, the model, trace.
void Chip::Impl::write_at(size_t device, uint32_t offset, unsigned size, uint32_t value,
                          uint64_t cycle) {
    last_read.valid = false;
    if (!clock_on(models, kDevices[device])) {
        diagnose_access(Diagnostic::ClockOff, "clock-off-write-", device, offset, cycle, value);
    } else {
        register_write(device, offset, size, value, cycle);
    }
    if (journal.trace) {
        journal.accesses.push_back(
            Access{cycle, kDevices[device].base + offset, value, static_cast<uint8_t>(size), true});
    }
}

}  // namespace efr32sim
