// What each core image reports (in the format of images/core_report.hpp), as Arm's documentation
// of the Cortex-M4 says the core behaves: one table for the QEMU runs and the efr32sim runs alike.
#pragma once

#include <string>
#include <vector>

#include "test_cases.hpp"

namespace core_test {

enum class Machine { Qemu, Efr32sim };

// The name is <family>_<case>: the image and the report's first line.
struct CoreCase : test_cases::Named {
    const char* report;  // the lines between "case <name>" and "end"
    // The EFR32's own lines where its core differs from QEMU's model of a Cortex-M4 (CPUID's
    // revision) or does what QEMU does not model (WFE's sleep, SLEEPONEXIT); null where both are
    // the same.
    const char* efr32_report = nullptr;
    // false for what only the EFR32 has (its bit-set and bit-clear aliases, clock gates, DWT): the
    // case runs on efr32sim alone, against the chip's documented behaviour.
    bool on_qemu = true;
};

const std::vector<CoreCase>& core_cases();
// The cases that run on that machine.
std::vector<CoreCase> cases_on(Machine machine);

// The whole console text the image sends on that machine, first line to last.
std::string expected_console(const CoreCase& core_case, Machine machine);
// The image built for that machine's console.
std::string image_path(const CoreCase& core_case, Machine machine);

}  // namespace core_test
