#include "piped_session.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "dialogues.hpp"

extern char** environ;

namespace bench {
namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint32_t count_of(const std::string& text, const std::string& needle) {
    uint32_t found = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++found;
    }
    return found;
}

// Runs the shell command line with its arguments; its exit status, or -1.
int run_shell(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace

PipedRun piped_session_speed(const std::string& efr32sim, const std::string& firmware_elf,
                             uint32_t passes, int repetitions) {
    PipedRun best;
    best.passes = passes;
    std::string dir_template = (std::filesystem::temp_directory_path() / "radix-bench-XXXXXX");
    if (mkdtemp(dir_template.data()) == nullptr) {
        best.problem = "no scratch folder";
        return best;
    }
    const std::filesystem::path dir = dir_template;
    const std::string input = dir / "passes", output = dir / "out", errors = dir / "err";
    std::ofstream(input, std::ios::binary) << typed(long_session(passes, 7));
    // The pipe as a script has it; the output is counted after the run.
    const std::vector<std::string> command = {
        "sh",         "-c",   "cat \"$1\" | \"$2\" \"$3\" >\"$4\" 2>\"$5\"",
        "sh",         input,  efr32sim,
        firmware_elf, output, errors};
    for (int i = 0; i < repetitions && best.problem.empty(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int status = run_shell(command);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string said = read_whole(errors);
        // Each finished pass leaves a blank line and the next prompt behind it.
        const uint32_t results = count_of(read_whole(output), "\r\n\r\nEnter number: ");
        if (status != 0 || !said.empty()) {
            best.problem = "efr32sim exited with " + std::to_string(status) +
                           (said.empty() ? "" : ": " + said.substr(0, said.find('\n')));
        } else if (results != passes) {
            best.problem = std::to_string(results) + " results";
        }
        if (best.seconds == 0 || seconds < best.seconds) {
            best.seconds = seconds;
            best.results = results;
        }
    }
    std::filesystem::remove_all(dir);
    return best;
}

}  // namespace bench
