#include "known_path_run.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "efr32sim/chip.hpp"
#include "efr32sim/coverage/tracefile.hpp"

namespace coverage_test {

using namespace efr32sim;

CoverageMarks run_known_path(bool by_steps) {
    std::string error;
    const std::optional<Image> image = Image::load(KNOWN_PATH_ELF, error);
    EXPECT_TRUE(image) << error;
    if (!image) {
        return {};
    }
    Config config;
    config.coverage = true;
    Chip chip(*image, config);
    if (!by_steps) {
        EXPECT_EQ(chip.run(10'000), Stop::Held);
        return chip.coverage();
    }
    const uint32_t held_at = image->address_of("Reset_Handler").value_or(0) + 6;  // the b .
    for (int i = 0; i < 100 && chip.reg(kPc) != held_at; ++i) {
        EXPECT_EQ(chip.step(), Stop::BudgetSpent);
    }
    EXPECT_EQ(chip.reg(kPc), held_at);
    EXPECT_EQ(chip.run(10'000), Stop::Held);  // the b . itself counts as run
    return chip.coverage();
}

std::string tracefile_of(const std::vector<CoverageMarks>& runs, const std::string& test) {
    std::string error;
    const auto info = coverage::read_debug_info(KNOWN_PATH_ELF, error);
    EXPECT_TRUE(info) << error;
    return info ? coverage::lcov_tracefile(coverage::file_records(*info, runs), test) : "";
}

int line_of(const char* path, const std::string& text) {
    std::ifstream source(path);
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (line.find(text) != std::string::npos) {
            return number;
        }
    }
    ADD_FAILURE() << "no line with " << text << " in " << path;
    return 0;
}

}  // namespace coverage_test
