/*
 * Turns a generated program into one assembly source and counts what it holds. The groups are
 * walked in order: each gives its name as a comment, its lines as they stand and a call to the
 * checkpoint, and a last branch leaves the program. The two counts walk the same groups and add up
 * what each line says it holds. Nothing is cached, so a program can be cut and then printed or
 * counted again.
 */
#include "program.hpp"

namespace differential {

// The value indexes the table directly, so the names must stand in the order of Kind. A table left
// one name short still compiles, with a null pointer for the last kind. Tally uses these names as
// its keys.
const char* to_string(Kind kind) {
    static constexpr const char* kNames[kKinds] = {"setup",
                                                   "alu",
                                                   "compare",
                                                   "shift",
                                                   "multiply",
                                                   "divide",
                                                   "saturate",
                                                   "simd",
                                                   "bitfield",
                                                   "extend",
                                                   "apsr",
                                                   "it_block",
                                                   "branch",
                                                   "load",
                                                   "store",
                                                   "load_unaligned",
                                                   "store_unaligned",
                                                   "multiple",
                                                   "dual",
                                                   "exclusive",
                                                   "svc",
                                                   "pendsv",
                                                   "nvic",
                                                   "mask",
                                                   "prigroup",
                                                   "priority",
                                                   "system_read",
                                                   "fault",
                                                   "fp",
                                                   "fp_move",
                                                   "fp_memory",
                                                   "systick",
                                                   "stack"};
    return kNames[static_cast<size_t>(kind)];
}

std::string Program::assembly() const {
    // The seed word has 32 bits, so the upper half of the seed is folded into the lower: seed
    // 0x0000000100000002 gives 2 ^ 1 = 3. The word lies ahead of the diff_program label, so
    // execution that starts there does not run into it.
    std::string out = "@ generated: seed " + std::to_string(seed) +
                      "\n"
                      "  .syntax unified\n"
                      "  .cpu cortex-m4\n"
                      "  .fpu fpv4-sp-d16\n"
                      "  .thumb\n"
                      "  .section .text.diff_program,\"ax\",%progbits\n"
                      "  .global diff_seed\n"
                      "  .align 2\n"
                      "diff_seed:\n"
                      "  .word " +
                      std::to_string(static_cast<uint32_t>(seed ^ (seed >> 32))) +
                      "\n"
                      "  .global diff_program\n"
                      "  .type diff_program, %function\n"
                      "  .thumb_func\n"
                      "diff_program:\n";
    for (const Group& group : groups) {
        out += "@ " + group.name + "\n";
        for (const Line& line : group.lines) {
            out += line.text + "\n";
        }
        // A group whose lines have all been cut still gets its checkpoint. The call overwrites lr,
        // so no group can hand a value in lr to the next.
        out += "  bl diff_checkpoint\n";
    }
    out += "  b diff_finish\n";
    return out;
}

int Program::instruction_count() const {
    int count = 0;
    for (const Group& group : groups) {
        for (const Line& line : group.lines) {
            // An IT block is one line but several instructions, so counting lines would give too
            // few.
            count += line.instructions;
        }
    }
    return count;
}

std::array<int, kKinds> Program::instructions_by_kind() const {
    // The braces zero the array: a kind the program lacks stays 0, and the entries add up to
    // instruction_count().
    std::array<int, kKinds> counts{};
    for (const Group& group : groups) {
        for (const Line& line : group.lines) {
            counts[static_cast<size_t>(line.kind)] += line.instructions;
        }
    }
    return counts;
}

}  // namespace differential
