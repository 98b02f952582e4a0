// One image on one machine, to the end of its report: QEMU's mps2-an386 as a child process with
// -icount shift=0 (time follows the instruction count), killed at the report's "end" or at a
// time limit; efr32sim in this process, to the point where the core holds.
#pragma once

#include <chrono>
#include <string>

namespace differential {

struct Run {
    std::string console;    // what the image printed
    bool complete = false;  // the report reached its "end" line
    std::string note;       // why not: a time limit, a lockup, QEMU's own messages
};

// A program runs for milliseconds: `limit` only ends one that is stuck (a lockup, a loop).
Run run_on_qemu(const std::string& elf, std::chrono::milliseconds limit);
Run run_on_efr32sim(const std::string& elf);

}  // namespace differential
