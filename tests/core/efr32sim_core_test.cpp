// Each core image on efr32sim, run from reset until the core holds at the report's end, compared
// with the same table as the QEMU runs.
//
// A case runs only once efr32sim models what it shows: its name is in kOnEfr32sim. The others are
// registered under DISABLED_Core (ctest lists them as disabled); run them all with
// core_efr32sim_test --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "efr32sim/chip.hpp"
#include "expected_reports.hpp"

namespace core_test {
namespace {

constexpr std::string_view kOnEfr32sim[] = {"unaligned_ldr_allowed", "divide_by_zero"};

std::vector<CoreCase> CasesOnEfr32sim(bool on) {
    std::vector<CoreCase> chosen;
    for (const CoreCase& core_case : CoreCases()) {
        const bool listed = std::find(std::begin(kOnEfr32sim), std::end(kOnEfr32sim),
                                      core_case.name) != std::end(kOnEfr32sim);
        if (listed == on) {
            chosen.push_back(core_case);
        }
    }
    return chosen;
}

std::string CaseName(const ::testing::TestParamInfo<CoreCase>& info) {
    return info.param.name;
}

// The longest report takes far fewer: the budget only stops a run that never holds.
constexpr uint64_t kBudget = 50'000'000;

class Efr32simCoreTest : public ::testing::TestWithParam<CoreCase> {};

TEST_P(Efr32simCoreTest, ReportsAsDocumented) {
    const CoreCase& core_case = GetParam();
    std::string error;
    const auto image = efr32sim::Image::load(ImagePath(core_case, Machine::Efr32sim), error);
    ASSERT_TRUE(image) << error;
    efr32sim::Chip chip(*image);
    const efr32sim::Stop stop = chip.run(kBudget);
    const auto held = chip.held_report();
    EXPECT_EQ(std::string(efr32sim::to_string(stop)), efr32sim::to_string(efr32sim::Stop::Held))
        << (held ? held->to_string() : std::string());
    EXPECT_EQ(chip.received(), ExpectedConsole(core_case, Machine::Efr32sim));
}

// A misspelt name would leave its case disabled without a word.
TEST(Efr32simCoreList, NamesOnlyCasesOfTheTable) {
    for (const std::string_view name : kOnEfr32sim) {
        const auto& cases = CoreCases();
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const CoreCase& core_case) {
            return name == core_case.name;
        })) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Core, Efr32simCoreTest, ::testing::ValuesIn(CasesOnEfr32sim(true)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Core, Efr32simCoreTest,
                         ::testing::ValuesIn(CasesOnEfr32sim(false)), CaseName);

}  // namespace
}  // namespace core_test
