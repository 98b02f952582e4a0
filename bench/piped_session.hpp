// efr32sim as a script drives it: a file of passes piped to the command line, each byte typed when
// the firmware is ready for it.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct PipedRun {
    uint32_t passes = 0;   // in the file
    uint32_t results = 0;  // passes that came back with their result and the next prompt
    double seconds = 0;    // wall time of the whole command, the fastest of the repetitions
    std::string problem;
    double per_second() const { return seconds > 0 ? results / seconds : 0; }
};

// `cat FILE | efr32sim radix.elf` for a file of the long session's passes.
PipedRun piped_session_speed(const std::string& efr32sim, const std::string& firmware_elf,
                             uint32_t passes, int repetitions);

}  // namespace bench
