#include "image_builder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "test_process.hpp"

namespace differential {

namespace {

// Runs a tool to its end; false with what it printed if it failed.
bool run_tool(const std::vector<std::string>& argv, std::string& error) {
    const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    test_process::Pipe out;
    test_process::ChildProcess tool(argv, no_input, out.write_end, out.write_end);
    close(no_input);
    out.close_write();
    const std::string said = test_process::read_to_end(out.read_end, std::chrono::seconds(30));
    const auto status = tool.wait_for_exit(std::chrono::seconds(30));
    if (status && status->exited && status->code == 0) {
        return true;
    }
    error = argv[0] + ": " + said;
    return false;
}

}  // namespace

ImageBuilder::ImageBuilder(std::string folder) : folder_(std::move(folder)) {
    mkdir(folder_.c_str(), 0755);
}

std::optional<Images> ImageBuilder::build(const Program& program, std::string& error) const {
    const std::string source = folder_ + "/program.S";
    const std::string object = folder_ + "/program.o";
    {
        std::ofstream out(source, std::ios::trunc);
        out << program.assembly();
        if (!out) {
            error = "cannot write " + source;
            return std::nullopt;
        }
    }
    if (!run_tool({DIFFERENTIAL_ARM_GCC, "-mcpu=cortex-m4", "-mthumb", "-c", source, "-o", object},
                  error)) {
        return std::nullopt;
    }
    Images images{folder_ + "/program_qemu.elf", folder_ + "/program_efr32.elf"};
    const std::pair<const std::string*, const char*> links[] = {
        {&images.qemu, DIFFERENTIAL_PRINTER_QEMU}, {&images.efr32, DIFFERENTIAL_PRINTER_EFR32}};
    for (const auto& [elf, printer] : links) {
        if (!run_tool({DIFFERENTIAL_ARM_GCC, "-nostdlib", "-T", DIFFERENTIAL_LINKER_SCRIPT, object,
                       DIFFERENTIAL_RUNTIME, printer, "-o", *elf},
                      error)) {
            return std::nullopt;
        }
    }
    return images;
}

}  // namespace differential
