// Seeded random typing through the endless dialogue, one key each time the firmware waits for one.
// After every pass the core must be healthy, the stack inside STACK, the pass's output exactly what
// the entry rules predict (so at most 32 digits), and the dialogue back at its number prompt.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "entry_model.hpp"
#include "radix_board.hpp"
#include "test_cases.hpp"
#include "typing_stream.hpp"

namespace {

using radix_robustness::Board;
using radix_robustness::FirmwareImage;

// 8 shards x 128 KiB per image: a million bytes through each image, split to keep cases short.
constexpr int kShards = 8;
constexpr std::size_t kBytesPerShard = 128 * 1024;
constexpr uint64_t kFirstSeed = 0x5eed0000;
constexpr std::size_t kMaxResultDigits = 32;

class RandomTyping : public testing::TestWithParam<std::tuple<FirmwareImage, int>> {};

TEST_P(RandomTyping, EveryPassAsTheRulesPredict) {
    const auto& [firmware, shard] = GetParam();
    const uint64_t seed = kFirstSeed + uint64_t(shard);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(kBytesPerShard) +
                 " bytes (radix_robustness::random_typing)");
    const std::string typed = radix_robustness::random_typing(seed, kBytesPerShard);

    Board board(firmware);
    ASSERT_TRUE(board.start());
    radix_model::Dialogue dialogue;
    std::size_t pass_begin = 0;
    std::string expected;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const uint64_t passes_before = dialogue.passes();
        expected += dialogue.feed(uint8_t(typed[i]));
        if (dialogue.passes() == passes_before) {
            continue;
        }
        board.chip().type(std::string_view(typed).substr(pass_begin, i + 1 - pass_begin));
        ASSERT_TRUE(board.run_to_wait())
            << "pass " << dialogue.passes() << ", typed bytes " << pass_begin << ".." << i;
        ASSERT_EQ(board.chip().take_received(), expected)
            << "pass " << dialogue.passes() << ", typed bytes " << pass_begin << ".." << i;
        ASSERT_LE(dialogue.last_result().size(), kMaxResultDigits);
        pass_begin = i + 1;
        expected.clear();
    }
    if (pass_begin < typed.size()) {
        board.chip().type(std::string_view(typed).substr(pass_begin));
        ASSERT_TRUE(board.run_to_wait());
        ASSERT_EQ(board.chip().take_received(), expected);
    }
    RecordProperty("passes", std::to_string(dialogue.passes()));
    EXPECT_GT(dialogue.passes(), kBytesPerShard / 64) << "the stream hardly ends any pass";
}

INSTANTIATE_TEST_SUITE_P(Images, RandomTyping,
                         testing::Combine(testing::ValuesIn(radix_test::firmware_images()),
                                          testing::Range(0, kShards)),
                         test_cases::ParamName());

}  // namespace
