// efr32sim --gdb whose terminal output has lost its reader while the firmware waits for input
// that will never come (stdin at its end) and no client is attached: the session ends with
// status 9, as a run without gdb does at its next write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "served_sim.hpp"
#include "test_files.hpp"
#include "test_process.hpp"

namespace gdb_test {
namespace {

constexpr int kExitOutputFailed = 9;

TEST(OutputGone, EndsTheServedSession) {
    test_files::ScratchDir dir;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int errors = open(dir.path("sim.err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(input, 0);
    ASSERT_GE(errors, 0);
    test_process::Pipe output;
    test_process::ChildProcess sim({EFR32SIM_PROGRAM, "--gdb", "0", RADIX_ELF}, input,
                                   output.write_end, errors);
    close(input);
    close(errors);
    output.close_write();
    std::string seen;
    ASSERT_TRUE(test_process::read_until(output.read_end, "Enter number: ", seen, kStartLimit))
        << seen;
    output.close_read();

    const std::optional<test_process::ExitStatus> status = sim.wait_for_exit(kStartLimit);
    const std::string err = test_files::read_file(dir.path("sim.err"));
    ASSERT_TRUE(status) << "still serving; stderr: " << err;
    EXPECT_TRUE(status->exited) << "signal " << status->signal;
    EXPECT_EQ(status->code, kExitOutputFailed) << err;
    EXPECT_NE(err.find("efr32sim: cannot write the firmware's output: Broken pipe\n"),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace gdb_test
