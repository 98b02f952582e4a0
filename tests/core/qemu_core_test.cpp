// Each core image on QEMU's mps2-an386 (a Cortex-M4 with the full System Control Space): its
// console, the board's UART0, is QEMU's stdout; the run ends at the report's last line, or at a
// time limit, and QEMU is killed either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "expected_reports.hpp"
#include "test_cases.hpp"
#include "test_process.hpp"

namespace core_test {
namespace {

// -icount ties QEMU's clocks (SysTick's) to instructions executed, so a run does not depend on the
// host's speed.
std::vector<std::string> qemu_command(const std::string& image) {
    return {QEMU_PROGRAM, "-M",    "mps2-an386", "-nographic", "-monitor", "none",
            "-serial",    "stdio", "-icount",    "shift=0",    "-kernel",  image.c_str()};
}

struct QemuRun {
    std::string console;
    std::string errors;  // QEMU's own messages, e.g. on a lockup
};

QemuRun run_on_qemu(const std::string& image) {
    constexpr auto kLimit = std::chrono::seconds(10);
    const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    test_process::Pipe out;
    test_process::Pipe err;
    QemuRun run;
    {
        test_process::ChildProcess qemu(qemu_command(image), no_input, out.write_end,
                                        err.write_end);
        close(no_input);
        out.close_write();
        err.close_write();
        test_process::read_until(out.read_end, "end\n", run.console, kLimit);
    }  // killed and reaped here: its pipes now reach end of file
    run.errors = test_process::read_to_end(err.read_end, std::chrono::seconds(1));
    return run;
}

class QemuCoreTest : public ::testing::TestWithParam<CoreCase> {};

TEST_P(QemuCoreTest, ReportsAsDocumented) {
    const CoreCase& core_case = GetParam();
    const QemuRun run = run_on_qemu(image_path(core_case, Machine::Qemu));
    EXPECT_EQ(run.console, expected_console(core_case, Machine::Qemu)) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Core, QemuCoreTest, ::testing::ValuesIn(cases_on(Machine::Qemu)),
                         test_cases::ParamName());

}  // namespace
}  // namespace core_test
