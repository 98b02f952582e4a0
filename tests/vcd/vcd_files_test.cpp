// The --vcd file against other files and other runs: never written over the image or another
// output, locked while a run has it, and a write that fails stops the run with status 10, the
// file cut after its last whole line.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "efr32sim_process.hpp"
#include "test_cases.hpp"
#include "test_files.hpp"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr int kExitVcdFailed = 10;

// Each "IMAGE" in args is a copy of the radix image, each "OUT" one file in the same folder, and
// "DIR/" starts a path in that folder.
struct SameFileCase : test_cases::Named {
    std::vector<std::string> args;
    const char* said;
};

class OutputOnATakenFile : public testing::TestWithParam<SameFileCase> {};

TEST_P(OutputOnATakenFile, IsRefusedAndTheFileKept) {
    test_files::ScratchDir dir;
    const std::string image = dir.path("radix.elf");
    std::filesystem::copy_file(RADIX_ELF, image);
    const std::string image_bytes = test_files::read_file(image);
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg == "IMAGE"            ? image
                       : arg == "OUT"            ? dir.path("out")
                       : arg.starts_with("DIR/") ? dir.path(arg.substr(4))
                                                 : arg);
    }
    const cli_test::Result run = cli_test::run_efr32sim(args, "7\r");
    EXPECT_EQ(run.ending.exit_code, kExitUsage) << run.err;
    EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
    EXPECT_EQ(cli_test::lines_of(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test_files::read_file(image), image_bytes);
    EXPECT_FALSE(std::filesystem::exists(dir.path("out")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OutputOnATakenFile,
    testing::Values(
        SameFileCase{"vcd_on_the_image", {"--vcd", "IMAGE", "IMAGE"}, ": that is the image"},
        SameFileCase{
            "coverage_on_the_image", {"--coverage", "IMAGE", "IMAGE"}, ": that is the image"},
        SameFileCase{"coverage_on_the_vcd",
                     {"--coverage", "OUT", "--vcd", "OUT", "IMAGE"},
                     ": that is the VCD file"},
        SameFileCase{"coverage_on_the_vcd_by_another_path",
                     {"--vcd", "OUT", "--coverage", "DIR/./out", "IMAGE"},
                     ": that is the VCD file"}),
    test_cases::ParamName());

TEST(VcdOfAnotherRun, IsNotWrittenAndTheFirstRunEndsWhole) {
    test_files::ScratchDir dir;
    const std::string path = dir.path("line.vcd");
    cli_test::Efr32simProcess first({"--vcd", path, RADIX_ELF});
    ASSERT_TRUE(first.wait_for_output("Enter number: ")) << first.err();

    const cli_test::Result second = cli_test::run_efr32sim({"--vcd", path, RADIX_ELF}, "7\r");
    EXPECT_EQ(second.ending.exit_code, kExitFailure) << second.err;
    EXPECT_NE(second.err.find(path + ": locked by efr32sim (pid "), std::string::npos)
        << second.err;
    EXPECT_EQ(second.out, "");

    first.send("7\r");
    const cli_test::Ending ending = first.finish();
    EXPECT_EQ(ending.exit_code, 0) << first.err();
    const std::string vcd = test_files::read_file(path);
    EXPECT_TRUE(vcd.starts_with("$version efr32sim $end\n")) << vcd.substr(0, 80);
    // The key's frame on PA1 and its echo on PA0, from the first run only.
    EXPECT_EQ(vcd.find("$version", 1), std::string::npos);
}

TEST(VcdWriteThatFails, StopsTheRunWithItsOwnStatus) {
    test_files::ScratchDir dir;
    const std::string path = dir.path("line.vcd");
    // Far more line than the limit takes, and a last answer the run must not reach.
    std::string typed;
    for (int i = 0; i < 3000; ++i) {
        typed += "255\r16\r";
    }
    typed += "4095\r16\r";
    constexpr rlim_t kFileLimit = 40'000;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = kFileLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::optional<cli_test::Efr32simProcess> sim;
    sim.emplace(std::vector<std::string>{"--vcd", path, RADIX_ELF});  // inherits the limit
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    sim->send(typed);
    const cli_test::Ending ending = sim->finish();

    EXPECT_EQ(ending.exit_code, kExitVcdFailed) << sim->err();
    EXPECT_EQ(sim->err(), "efr32sim: " + path + ": writing the VCD file failed: File too large\n");
    EXPECT_EQ(sim->out().find("FFF"), std::string::npos) << "the run went on to its end";
    const std::string vcd = test_files::read_file(path);
    EXPECT_GT(vcd.size(), 0u);
    EXPECT_LE(vcd.size(), kFileLimit);
    EXPECT_TRUE(vcd.ends_with("\n")) << vcd.substr(vcd.size() - std::min<size_t>(vcd.size(), 40));
}

}  // namespace
