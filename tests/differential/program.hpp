// A generated program: groups of Thumb-2 assembly lines, each line one instruction (or an IT
// block, or a label) of a kind, each group a checkpoint after it. A seed names the groups; the
// shrinker cuts groups and lines from them and the program stays printable as one .S file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace differential {

// What an instruction exercises: the campaign counts instructions by kind.
enum class Kind : uint8_t {
    Setup,  // constants and addresses (MOVW/MOVT), barriers, labels
    Alu,
    Compare,
    Shift,
    Multiply,
    Divide,
    Saturate,
    Simd,
    Bitfield,
    Extend,
    Apsr,
    ItBlock,
    Branch,
    Load,
    Store,
    LoadUnaligned,
    StoreUnaligned,
    Multiple,  // LDM/STM, PUSH/POP
    Dual,      // LDRD/STRD
    Exclusive,
    Svc,
    PendSv,
    Nvic,
    Mask,  // PRIMASK, BASEPRI, FAULTMASK
    Prigroup,
    Priority,  // SHPR
    SystemRead,
    Fault,
    Fp,
    FpMove,
    FpMemory,
    SysTick,
    Stack,  // MSP/PSP, CONTROL
};
inline constexpr size_t kKinds = static_cast<size_t>(Kind::Stack) + 1;
const char* to_string(Kind kind);

struct Line {
    Kind kind = Kind::Setup;
    std::string text;       // one or more assembly lines (an IT block is one Line)
    bool removable = true;  // false: a label, or what the group cannot assemble without
    int instructions = 1;   // how many instructions the text holds
};

struct Group {
    std::string name;  // the grammar's rule, e.g. "alu", "fault_udf"
    std::vector<Line> lines;
};

struct Program {
    uint64_t seed = 0;
    std::vector<Group> groups;

    // The whole .S file: its seed word, diff_program with a checkpoint after each group, and
    // the branch to diff_finish.
    std::string assembly() const;
    int instruction_count() const;
    std::array<int, kKinds> instructions_by_kind() const;
};

}  // namespace differential
