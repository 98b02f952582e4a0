// Breakpoints and watchpoints: their Unicorn hooks, kept across resets, and the stops they make.
#include <algorithm>

#include "core/chip_impl.hpp"

namespace efr32sim {

void Chip::Impl::on_breakpoint(uc_engine*, uint64_t address, uint32_t, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    if (chip.stops.skip_breakpoint_once && address == chip.stops.resume_pc) {
        chip.stops.skip_breakpoint_once = false;
        return;
    }
    if (chip.stops.counted || !chip.debug.breakpoints.contains(static_cast<uint32_t>(address))) {
        return;
    }
    chip.stop_now(Stop::Breakpoint);
}

void Chip::Impl::on_watch_step(uc_engine*, uint64_t, uint32_t, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    if (chip.stops.pending_stop == Stop::Watchpoint && !chip.stops.counted) {
        chip.stops.pending_stop.reset();
        chip.stop_now(Stop::Watchpoint);
    }
}

void Chip::Impl::on_watch(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                          void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    const bool write = type == UC_MEM_WRITE;
    for (const DebugPoints::Watchpoint& watch : chip.debug.watchpoints) {
        const bool kind_matches =
            watch.kind == Watch::Access || (watch.kind == Watch::Write) == write;
        const bool overlaps = address < uint64_t{watch.address} + watch.length &&
                              address + static_cast<uint64_t>(size) > watch.address;
        if (kind_matches && overlaps) {
            chip.debug.last_watch =
                WatchHit{static_cast<uint32_t>(address), write ? Watch::Write : Watch::Read};
            chip.stops.pending_stop = Stop::Watchpoint;  // taken before the next instruction
            return;
        }
    }
}

void Chip::Impl::add_breakpoint(uint32_t address) {
    address &= ~1u;
    if (debug.breakpoints.contains(address)) {
        return;
    }
    if (const auto idle = debug.idle_breakpoint_hooks.extract(address)) {
        debug.breakpoints.insert({address, idle.mapped()});
        return;  // its hook has been in every translation of the address since it was made
    }
    uc_hook hook;
    if (uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_breakpoint), this, address,
                    address) == UC_ERR_OK) {
        debug.breakpoints.emplace(address, hook);
        uc_ctl_remove_cache(uc, address, address + 2);
    }
}

void Chip::Impl::remove_breakpoint(uint32_t address) {
    address &= ~1u;
    const auto found = debug.breakpoints.find(address);
    if (found == debug.breakpoints.end()) {
        return;
    }
    debug.idle_breakpoint_hooks.insert(debug.breakpoints.extract(found));
}

void Chip::Impl::add_watchpoint(uint32_t address, uint32_t length, Watch kind) {
    const int types = kind == Watch::Write  ? UC_HOOK_MEM_WRITE
                      : kind == Watch::Read ? UC_HOOK_MEM_READ
                                            : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
    const uint64_t last = uint64_t{address} + std::max<uint32_t>(length, 1) - 1;
    uc_hook hook;
    // Accesses that start a little before the range may still overlap it.
    if (uc_hook_add(uc, &hook, types, reinterpret_cast<void*>(on_watch), this,
                    address >= 8 ? address - 7 : 0, last) == UC_ERR_OK) {
        debug.watchpoints.push_back(
            DebugPoints::Watchpoint{address, std::max<uint32_t>(length, 1), kind, hook});
        uc_hook step_hook;
        if (!debug.watch_step_hook &&
            uc_hook_add(uc, &step_hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_watch_step), this,
                        1, 0) == UC_ERR_OK) {
            debug.watch_step_hook = step_hook;
        }
        forget_translations(kFlashBase, kFlashSize);
        forget_translations(kRamBase, kRamSize);
    }
}

void Chip::Impl::remove_watchpoint(uint32_t address, uint32_t length, Watch kind) {
    auto& list = debug.watchpoints;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->address == address && it->length == std::max<uint32_t>(length, 1) &&
            it->kind == kind) {
            uc_hook_del(uc, it->hook);
            list.erase(it);
            if (list.empty() && debug.watch_step_hook) {
                uc_hook_del(uc, *debug.watch_step_hook);
                debug.watch_step_hook.reset();
            }
            forget_translations(kFlashBase, kFlashSize);
            forget_translations(kRamBase, kRamSize);
            return;
        }
    }
}

}  // namespace efr32sim
