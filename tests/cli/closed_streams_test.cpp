// efr32sim started with stdin or stderr closed: a closed stdin is an input that has ended, as
// /dev/null is, and none of efr32sim's own descriptors takes the place of a closed stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"
#include "test_process.hpp"

namespace cli_test {
namespace {

using namespace std::chrono_literals;
using test_process::ChildProcess;
using test_process::Pipe;

// Far beyond what any of these runs needs: only a hung program ever meets it.
constexpr auto kHangGuard = 60s;

struct ClosedCase : test_cases::Named {
    bool stdin_closed;
    bool stderr_closed;
};

class ClosedStream : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStream, EndsAsWithAnEmptyInput) {
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_in, 0);
    Pipe output;
    Pipe diagnostics;
    ChildProcess sim({program_path(), RADIX_ELF}, GetParam().stdin_closed ? -1 : null_in,
                     output.write_end, GetParam().stderr_closed ? -1 : diagnostics.write_end);
    close(null_in);
    output.close_write();
    diagnostics.close_write();

    const std::string out = test_process::read_to_end(output.read_end, kHangGuard);
    const std::string err = test_process::read_to_end(diagnostics.read_end, kHangGuard);
    const std::optional<test_process::ExitStatus> status = sim.wait_for_exit(kHangGuard);
    ASSERT_TRUE(status) << "efr32sim did not end; stdout: " << out;
    EXPECT_TRUE(status->exited) << "signal " << status->signal;
    EXPECT_EQ(status->code, 0) << err;
    EXPECT_EQ(out, "Enter number: ");
    EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStream,
                         testing::Values(ClosedCase{"stdin", true, false},
                                         ClosedCase{"stderr", false, true},
                                         ClosedCase{"stdin_and_stderr", true, true}),
                         test_cases::ParamName());

}  // namespace
}  // namespace cli_test
