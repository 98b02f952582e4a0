// A hundred thousand passes in one run from reset. Nothing may build up from pass to pass: in the
// steady state each kind of pass takes the same virtual time, gives the same bytes, and the stack
// goes no deeper late in the run than it went early on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "entry_model.hpp"
#include "radix_board.hpp"
#include "test_cases.hpp"

namespace {

using radix_robustness::Board;
using radix_robustness::FirmwareImage;

constexpr uint64_t kPasses = 100'000;
constexpr std::array<const char*, 5> kPassKinds = {"255\r16\r", "-1\r2\r", "0\r10\r",
                                                   "4294967295\r36\r", "12345\r1\r"};
// Passes timed one by one near the start and at the end; in between they are typed in batches.
constexpr uint64_t kTimedPasses = 50;
constexpr uint64_t kBatchPasses = 1000;

struct PassTimes {
    std::vector<uint64_t> cycles;  // virtual time of each timed pass, by pass number order
    uint32_t stack_low_water = 0;
};

class Soak : public testing::TestWithParam<FirmwareImage> {
  protected:
    Board board_{GetParam()};
    std::array<std::string, kPassKinds.size()> expected_{};
    uint64_t passes_ = 0;

    void SetUp() override {
        for (std::size_t kind = 0; kind < kPassKinds.size(); ++kind) {
            radix_model::Dialogue dialogue;
            expected_[kind] = dialogue.feed(kPassKinds[kind]);
        }
    }

    // Types the next pass on its own and returns its virtual time.
    uint64_t timed_pass() {
        const std::size_t kind = passes_ % kPassKinds.size();
        const uint64_t begin = board_.chip().now();
        board_.chip().type(kPassKinds[kind]);
        EXPECT_TRUE(board_.run_to_wait()) << "pass " << passes_;
        EXPECT_EQ(board_.chip().take_received(), expected_[kind]) << "pass " << passes_;
        ++passes_;
        return board_.chip().now() - begin;
    }

    PassTimes timed_passes() {
        PassTimes times;
        for (uint64_t i = 0; i < kTimedPasses; ++i) {
            times.cycles.push_back(timed_pass());
        }
        times.stack_low_water = board_.chip().counters().stack_low_water;
        return times;
    }

    void batch_of_passes(uint64_t count) {
        std::string typed;
        std::string expected;
        for (uint64_t i = 0; i < count; ++i) {
            const std::size_t kind = (passes_ + i) % kPassKinds.size();
            typed += kPassKinds[kind];
            expected += expected_[kind];
        }
        board_.chip().type(typed);
        ASSERT_TRUE(board_.run_to_wait()) << "passes " << passes_ << " to " << passes_ + count;
        ASSERT_EQ(board_.chip().take_received(), expected)
            << "passes " << passes_ << " to " << passes_ + count;
        passes_ += count;
    }
};

TEST_P(Soak, PassesStayAlikeForAHundredThousandPasses) {
    ASSERT_TRUE(board_.start());
    // The first passes warm up nothing on this chip, but leave them out of the comparison anyway.
    batch_of_passes(kPassKinds.size() * 2);
    const PassTimes early = timed_passes();
    ASSERT_FALSE(HasFailure());
    while (passes_ + kTimedPasses < kPasses) {
        batch_of_passes(std::min<uint64_t>(kBatchPasses, kPasses - kTimedPasses - passes_));
        if (HasFatalFailure()) {
            return;
        }
    }
    // Same kind of pass at the same place in the cycle of kinds, early and late.
    ASSERT_EQ((passes_ - (kPassKinds.size() * 2)) % kPassKinds.size(), 0u);
    const PassTimes late = timed_passes();
    EXPECT_EQ(passes_, kPasses);
    EXPECT_EQ(late.cycles, early.cycles);
    EXPECT_EQ(late.stack_low_water, early.stack_low_water);
    EXPECT_GE(late.stack_low_water, radix_robustness::kStackBottom);
    std::cout << "[ figure   ] " << GetParam().name << ": " << passes_ << " passes, "
              << board_.chip().now() << " cycles, stack down to 0x" << std::hex
              << late.stack_low_water << std::dec << "\n";
}

INSTANTIATE_TEST_SUITE_P(Images, Soak, testing::ValuesIn(radix_test::firmware_images()),
                         test_cases::ParamName());

}  // namespace
