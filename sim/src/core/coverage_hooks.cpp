// Coverage marks: each block that has run to its end adds one to its count and to that of its
// successor, through pointers its cache entry keeps, so the cost is a few compares and two
// increments a block. Only IT instructions get a code hook, because the instructions an
// IT makes conditional do not end a block: the hook sees the flags the IT is about to test.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/chip_impl.hpp"
#include "efr32sim/thumb/decoder.hpp"

namespace efr32sim {

// The current block ran to its end and the core goes on at `next`.
void Chip::Impl::note_block_end(uint32_t next) {
    const uint32_t start = time.block_start;
    const uint32_t end = start + time.block_size;
    CodeBlock* info = time.block_entry;
    if (info == nullptr || info->address != start || info->size != time.block_size) {
        note_ran(start, end, next);
        return;
    }
    if (info->ran_count == nullptr) {
        info->ran_count = &coverage.marks.ran[{start, end}];
    }
    ++*info->ran_count;
    if (info->next_noted[0] == next && info->next_count[0] != nullptr) {
        ++*info->next_count[0];
    } else if (info->next_noted[1] == next && info->next_count[1] != nullptr) {
        ++*info->next_count[1];
    } else {
        info->next_noted = {next, info->next_noted[0]};
        info->next_count = {&coverage.marks.next[{end, next}], info->next_count[0]};
        ++*info->next_count[0];
    }
}

void Chip::Impl::note_ran(uint32_t start, uint32_t end, std::optional<uint32_t> next) {
    if (end > start) {
        ++coverage.marks.ran[{start, end}];
        if (next) {
            ++coverage.marks.next[{end, *next}];
        }
    }
}

// `count` instructions from pc ran one after the other (a step, or the rest of a budget that ends
// inside a block), and the core is now at the PC. Unicorn's count takes an IT instruction together
// with the one after it.
void Chip::Impl::note_counted(uint32_t pc, uint64_t count) {
    uint32_t at = pc;
    for (uint64_t i = 0; i < count;) {
        const auto code = code_bytes(at, 2);
        if (code.empty()) {
            break;
        }
        const uint16_t first = thumb::halfword_at(code, 0);
        at += thumb::is_wide(first) ? 4 : 2;
        i += (first & 0xFF00) == 0xBF00 && (first & 0xF) != 0 ? 0 : 1;
    }
    note_ran(pc, at, read_reg(UC_ARM_REG_PC));
}

// Every halfword of the image's executable sections that reads as an IT instruction gets a code
// hook, before anything runs: a hook fires only where an instruction starts, so one on data or on
// the second half of a 32-bit instruction costs nothing.
void Chip::Impl::hook_its() {
    for (const Section& section : image.sections()) {
        if (!section.executable || !section.has_bytes) {
            continue;
        }
        const auto code = code_bytes(section.address, section.size);
        for (uint32_t offset = 0; offset + 2 <= code.size(); offset += 2) {
            const uint16_t op = thumb::halfword_at(code, offset);
            const uint32_t address = section.address + offset;
            uc_hook hook;
            if (thumb::is_conditional_it(op) && !coverage.it_hooks.contains(address) &&
                uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_it), this, address,
                            address) == UC_ERR_OK) {
                coverage.it_hooks.emplace(address, hook);
            }
        }
    }
}

void Chip::Impl::on_it(uc_engine*, uint64_t address, uint32_t, void* user) {
    Impl& chip = *static_cast<Impl*>(user);
    const auto code = chip.code_bytes(static_cast<uint32_t>(address), 2);
    if (code.empty()) {
        return;
    }
    const uint16_t op = thumb::halfword_at(code, 0);
    if (!thumb::is_conditional_it(op)) {
        return;
    }
    const bool passes = thumb::condition_passes(op & 0xFF, chip.read_reg(UC_ARM_REG_APSR));
    ItWays& ways = chip.coverage.marks.it[static_cast<uint32_t>(address)];
    ++(passes ? ways.passed : ways.failed);
}

// A new file in the folder, so that chips in any number of processes never share one.
void Chip::Impl::write_coverage_file() const {
    if (coverage.folder.empty() || coverage.marks.empty()) {
        return;
    }
    std::string path = coverage.folder + "/marks-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::fprintf(stderr, "efr32sim: cannot write coverage marks in %s\n",
                     coverage.folder.c_str());
        return;
    }
    const std::string text =
        marks_text({image_identity(image), coverage.marks, coverage_test_name()});
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace efr32sim
