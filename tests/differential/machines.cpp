#include "machines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "efr32sim/chip.hpp"
#include "test_process.hpp"

namespace differential {

namespace {

constexpr const char* kEnd = "end\n";

bool ends_report(const std::string& console) {
    return console.size() >= 4 && console.compare(console.size() - 4, 4, kEnd) == 0;
}

}  // namespace

Run run_on_qemu(const std::string& elf, std::chrono::milliseconds limit) {
    const std::vector<std::string> argv = {DIFFERENTIAL_QEMU, "-M",      "mps2-an386", "-nographic",
                                           "-monitor",        "none",    "-serial",    "stdio",
                                           "-icount",         "shift=0", "-kernel",    elf};
    const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    test_process::Pipe out;
    test_process::Pipe err;
    Run run;
    {
        test_process::ChildProcess qemu(argv, no_input, out.write_end, err.write_end);
        close(no_input);
        out.close_write();
        err.close_write();
        run.complete = test_process::read_until(out.read_end, kEnd, run.console, limit) &&
                       ends_report(run.console);
    }
    if (!run.complete) {
        run.note = "qemu: no end of report; " +
                   test_process::read_to_end(err.read_end, std::chrono::seconds(1));
    }
    return run;
}

Run run_on_efr32sim(const std::string& elf) {
    constexpr uint64_t kBudget = 20'000'000;
    Run run;
    std::string error;
    const auto image = efr32sim::Image::load(elf, error);
    if (!image) {
        run.note = "efr32sim: " + error;
        return run;
    }
    efr32sim::Chip chip(*image);
    const efr32sim::Stop stop = chip.run(kBudget);
    run.console = chip.received();
    run.complete = stop == efr32sim::Stop::Held && ends_report(run.console);
    if (!run.complete) {
        const auto held = chip.held_report();
        run.note = std::string("efr32sim: ") + efr32sim::to_string(stop) +
                   (held ? "; " + held->to_string() : std::string());
    }
    return run;
}

}  // namespace differential
