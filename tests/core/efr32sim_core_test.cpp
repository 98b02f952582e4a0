// Each core image on efr32sim, run from reset until the core holds at the report's end, compared
// with the same table as the QEMU runs.
#include <gtest/gtest.h>

#include <string>

#include "efr32sim/chip.hpp"
#include "expected_reports.hpp"
#include "test_cases.hpp"

namespace core_test {
namespace {

// The longest report takes far fewer: the budget only stops a run that never holds.
constexpr uint64_t kBudget = 50'000'000;

class Efr32simCoreTest : public ::testing::TestWithParam<CoreCase> {};

TEST_P(Efr32simCoreTest, ReportsAsDocumented) {
    const CoreCase& core_case = GetParam();
    std::string error;
    const auto image = efr32sim::Image::load(image_path(core_case, Machine::Efr32sim), error);
    ASSERT_TRUE(image) << error;
    efr32sim::Chip chip(*image);
    const efr32sim::Stop stop = chip.run(kBudget);
    const auto held = chip.held_report();
    EXPECT_EQ(std::string(efr32sim::to_string(stop)), efr32sim::to_string(efr32sim::Stop::Held))
        << (held ? held->to_string() : std::string());
    EXPECT_EQ(chip.received(), expected_console(core_case, Machine::Efr32sim));
    // The core holds after a fault only where a fault handler reported one; an SVC, PendSV,
    // SysTick or interrupt taken on purpose and returned from leaves a plain hold.
    const bool fault_reported =
        expected_console(core_case, Machine::Efr32sim).find("cfsr ") != std::string::npos;
    ASSERT_TRUE(held);
    EXPECT_EQ(held->faulted, fault_reported) << held->to_string();
}

INSTANTIATE_TEST_SUITE_P(Core, Efr32simCoreTest, ::testing::ValuesIn(cases_on(Machine::Efr32sim)),
                         test_cases::ParamName());

}  // namespace
}  // namespace core_test
