/*
 * Starts efr32sim on a port of the system's choosing and learns which one by polling its stderr
 * file for the announced address. The same polling lets tests wait for text in an output file.
 * Both look every 10 ms until a deadline.
 */
#include "served_sim.hpp"

#include <thread>

#include "test_match.hpp"

namespace gdb_test {

namespace {

// Waits (up to limit) until the file holds "127.0.0.1:PORT" and returns the port.
std::optional<int> wait_for_port(const std::string& path, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        // The file is read afresh each time, as the program is still writing it.
        const auto match =
            test_match::search(test_files::read_file(path), R"(127\.0\.0\.1:([0-9]+))");
        if (!match.empty()) {
            return std::stoi(match[1]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

}  // namespace

bool wait_for_text(const std::string& path, const std::string& text,
                   std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The text is looked for before the clock, so even a limit of zero checks once.
    while (test_files::read_file(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The typed text must be in its file before the program starts, because that file is its stdin.
ServedSim::ServedSim(const std::string& image, const std::string& typed, bool wait,
                     const std::vector<std::string>& options) {
    test_files::write_file(dir.path("typed"), typed);
    std::vector<std::string> args = {EFR32SIM_PROGRAM, "--gdb", "0"};
    if (wait) {
        args.push_back("--wait");
    }
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(image);
    const StdioFiles files(dir.path("typed"), dir.path("sim.out"), dir.path("sim.err"));
    sim = std::make_unique<test_process::ChildProcess>(args, files.in, files.out, files.err);
    // No announcement in time leaves port empty without throwing, so tests check it before
    // connecting.
    port = wait_for_port(dir.path("sim.err"), kStartLimit);
}

}  // namespace gdb_test
