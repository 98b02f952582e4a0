// efr32sim running an image with --gdb 0 (any free port, read back from its announcement), its
// terminal scripted from a file.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_on_files.hpp"
#include "test_files.hpp"
#include "test_process.hpp"

namespace gdb_test {

inline constexpr auto kStartLimit = std::chrono::seconds(10);
inline constexpr auto kSessionLimit = std::chrono::seconds(60);

struct ServedSim {
    // options: more of efr32sim's own, before the image.
    ServedSim(const std::string& image, const std::string& typed, bool wait,
              const std::vector<std::string>& options = {});
    std::string out() const { return test_files::read_file(dir.path("sim.out")); }
    std::string err() const { return test_files::read_file(dir.path("sim.err")); }

    test_files::ScratchDir dir;
    std::unique_ptr<test_process::ChildProcess> sim;
    std::optional<int> port;
};

// Waits (up to limit) until the file holds the text; false if it does not by then.
bool wait_for_text(const std::string& path, const std::string& text,
                   std::chrono::milliseconds limit);

}  // namespace gdb_test
