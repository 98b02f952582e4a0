// efr32sim running an image with --gdb 0 (any free port, read back from its announcement), its
// terminal scripted from a file.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace gdb_test {

inline constexpr auto kStartLimit = std::chrono::seconds(10);
inline constexpr auto kSessionLimit = std::chrono::seconds(60);

struct ServedSim {
    ServedSim(const std::string& image, const std::string& typed, bool wait) {
        write_file(dir.path("typed"), typed);
        std::vector<std::string> args = {EFR32SIM_PROGRAM, "--gdb", "0"};
        if (wait) {
            args.push_back("--wait");
        }
        args.push_back(image);
        sim = std::make_unique<ChildProcess>(args, dir.path("typed"), dir.path("sim.out"),
                                             dir.path("sim.err"));
        port = wait_for_port(dir.path("sim.err"), kStartLimit);
    }
    std::string out() const { return read_file(dir.path("sim.out")); }
    std::string err() const { return read_file(dir.path("sim.err")); }

    ScratchDir dir;
    std::unique_ptr<ChildProcess> sim;
    std::optional<int> port;
};

}  // namespace gdb_test
