#include "stack_usage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bench {
namespace {

TEST(RoutineName, TakesThePlainNameOutOfTheSignature) {
    const std::pair<const char*, const char*> cases[] = {
        {"int main()", "main"},
        {"void WriteChar(uint32_t)", "WriteChar"},
        {"void WriteString(const char*)", "WriteString"},
        {"uint32_t {anonymous}::DigitCharacter(uint32_t)", "DigitCharacter"},
        {"void radix::terminal::ReadString(char*, uint32_t)", "ReadString"},
        {"Default_Handler", "Default_Handler"},
    };
    for (const auto& [signature, name] : cases) {
        EXPECT_EQ(routine_name(signature), name) << signature;
    }
}

TEST(ReadStackUsage, ReadsEverySuFileButTheSkippedOnes) {
    const auto root = std::filesystem::temp_directory_path() / "radix_bench_su_test";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "radix.dir" / "app");
    std::filesystem::create_directories(root / "radix-checked.dir" / "app");
    std::ofstream(root / "radix.dir" / "app" / "main.cpp.su")
        << "/src/app/main.cpp:40:5:int main()\t56\tstatic\n"
        << "/src/app/main.cpp:12:6:void {anonymous}::Digits(uint32_t)\t24\tdynamic,bounded\n";
    std::ofstream(root / "radix.dir" / "terminal.cpp.su")
        << "/src/terminal.cpp:97:6:void NewLine()\t8\tstatic\n";
    std::ofstream(root / "radix-checked.dir" / "app" / "main.cpp.su")
        << "/src/app/main.cpp:40:5:int main()\t200\tstatic\n";
    std::ofstream(root / "radix.dir" / "notes.txt") << "int main()\t999\tstatic\n";

    const auto frames = read_stack_usage(root.string(), "checked");
    std::filesystem::remove_all(root);

    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames.at("main").bytes, 56u);
    EXPECT_EQ(frames.at("main").qualifier, "static");
    EXPECT_EQ(frames.at("Digits").bytes, 24u);
    EXPECT_EQ(frames.at("Digits").qualifier, "dynamic,bounded");
    EXPECT_EQ(frames.at("NewLine").bytes, 8u);
}

TEST(ReadStackUsage, AMissingFolderGivesNothing) {
    EXPECT_TRUE(read_stack_usage("/nonexistent/radix/build", "").empty());
}

}  // namespace
}  // namespace bench
