// Virtual time only moves forward: whatever a caller does between runs, now() and the cycles of the
// line's events never go back (until a reset), every cycle is an instruction or a skipped one, and
// a stop leaves the core where it stopped, so that no instruction runs twice.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "radix_board.hpp"

namespace {

using efr32sim::Chip;
using radix_robustness::Board;

const radix_test::FirmwareImage& radix_image() {
    return radix_test::firmware_images().front();
}

efr32sim::Config traced() {
    efr32sim::Config config;
    config.trace = true;
    return config;
}

// A key typed long after the firmware began to wait goes on the line when it is typed.
TEST(VirtualTime, KeyTypedAfterIdleRunsComesAfterThem) {
    Board board(radix_image(), traced());
    ASSERT_TRUE(board.start());
    Chip& chip = board.chip();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(chip.run(), efr32sim::Stop::WaitingForInput);
    }
    const uint64_t typed_at = chip.now();
    const uint64_t skipped = chip.counters().skipped_cycles;
    const size_t events_before = chip.line_events().size();
    chip.type("1");
    ASSERT_TRUE(board.run_to_wait());
    EXPECT_GE(chip.now(), typed_at);
    EXPECT_GE(chip.counters().skipped_cycles, skipped);
    const auto& events = chip.line_events();
    ASSERT_EQ(events.size(), events_before + 2) << "the key arrives, and its echo goes out";
    for (size_t i = events_before; i < events.size(); ++i) {
        EXPECT_GE(events[i].cycle, typed_at) << "line event " << i;
    }
    EXPECT_EQ(chip.take_received(), "1");
}

// After a routine called by name and a reset, the wait for a key stops in ReadChar's poll, and a
// step goes on from there.
TEST(VirtualTime, WaitStopsWhereTheCoreIs) {
    auto chip = radix_test::make_chip(radix_image());
    ASSERT_TRUE(chip);
    ASSERT_TRUE(radix_test::run_to_first_prompt(*chip));
    ASSERT_TRUE(radix_test::call_routine(*chip, "WriteChar", {'z'}));
    chip->reset();
    chip->type("1\rx");
    ASSERT_TRUE(radix_test::run_until_waiting(*chip));
    ASSERT_TRUE(chip->image().describe(chip->reg(efr32sim::kPc)).starts_with("ReadChar"))
        << chip->image().describe(chip->reg(efr32sim::kPc));
    const uint64_t before = chip->counters().instructions;
    EXPECT_EQ(chip->step(), efr32sim::Stop::BudgetSpent);
    EXPECT_EQ(chip->counters().instructions, before + 1);
    EXPECT_TRUE(chip->image().describe(chip->reg(efr32sim::kPc)).starts_with("ReadChar"));
}

// What the checks know of the chip's past since its last reset.
struct Seen {
    uint64_t now = 0;
    size_t events = 0;  // line events checked
    uint64_t last_event = 0;
};

testing::AssertionResult time_kept_forward(const Chip& chip, Seen& seen) {
    const efr32sim::Counters counters = chip.counters();
    if (counters.cycles != counters.instructions + counters.skipped_cycles ||
        counters.cycles != chip.now()) {
        return testing::AssertionFailure()
               << "cycles " << counters.cycles << ", now() " << chip.now() << ", instructions "
               << counters.instructions << " + skipped " << counters.skipped_cycles;
    }
    if (chip.now() < seen.now) {
        return testing::AssertionFailure()
               << "now() went back from " << seen.now << " to " << chip.now();
    }
    seen.now = chip.now();
    const auto& events = chip.line_events();
    for (; seen.events < events.size(); ++seen.events) {
        if (events[seen.events].cycle < seen.last_event) {
            return testing::AssertionFailure()
                   << "line event " << seen.events << " at cycle " << events[seen.events].cycle
                   << ", after one at " << seen.last_event;
        }
        seen.last_event = events[seen.events].cycle;
    }
    return testing::AssertionSuccess();
}

// Keys of the dialogue, and a few it refuses.
constexpr std::string_view kKeys = "0123456789-\r\r\n x";

struct Routine {
    const char* name;
    uint32_t argument;
};
constexpr std::array<Routine, 6> kRoutines = {{{"WriteChar", 'z'},
                                               {"WriteHex", 0xBEEF},
                                               {"WriteDec", 12345},
                                               {"NewLine", 0},
                                               {"ReadChar", 0},
                                               {"ReadInt", 0}}};

// Far more than a pass of the dialogue needs; a routine called before the port is set up spins on
// TXBL with the USART's clock off, for ever.
constexpr uint64_t kLongRun = 1'000'000;

// One random thing a caller may do to the chip; what it did, for a failure message.
std::string random_action(Chip& chip, std::mt19937_64& random) {
    const auto below = [&](uint64_t n) { return random() % n; };
    const auto keys = [&] {
        std::string text(1 + below(6), ' ');
        for (char& key : text) {
            key = kKeys[below(kKeys.size())];
        }
        return text;
    };
    switch (below(16)) {
        case 0:
        case 1:
        case 2:
        case 3:
            chip.run(kLongRun);
            return "run";
        case 4:
        case 5:
        case 6:
        case 7: {
            const uint64_t budget = 1 + below(20'000);
            chip.run(budget);
            return "run " + std::to_string(budget);
        }
        case 8: {
            // A few at a time: the run after them makes Unicorn clear its translations.
            const uint64_t steps = 1 + below(4);
            for (uint64_t n = 0; n < steps; ++n) {
                chip.step();
            }
            return "step " + std::to_string(steps);
        }
        case 9:
        case 10:
        case 11: {
            const std::string text = keys();
            chip.type(text);
            return "type \"" + radix_test::printable(text) + "\"";
        }
        case 12:
        case 13: {
            const std::string text = keys();
            chip.paste(text);
            return "paste \"" + radix_test::printable(text) + "\"";
        }
        case 14: {
            const Routine& routine = kRoutines[below(kRoutines.size())];
            const std::array<uint32_t, 1> argument = {routine.argument};
            chip.call(routine.name, argument, 200'000);
            return std::string("call ") + routine.name;
        }
        default:
            chip.reset();
            return "reset";
    }
}

// One process for every seed: the first run after a step makes Unicorn clear its translation
// buffer, whose first use costs the most.
constexpr uint64_t kFirstSeed = 0x71e0000;
constexpr int kSeeds = 6;
constexpr int kActions = 60;  // for each seed

TEST(VirtualTime, RandomCallersNeverTurnItBack) {
    for (uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
        std::mt19937_64 random(seed);
        auto chip = radix_test::make_chip(radix_image(), traced());
        ASSERT_TRUE(chip);
        Seen seen;
        std::string done = "seed " + std::to_string(seed) + ":";
        for (int i = 0; i < kActions; ++i) {
            const std::string action = random_action(*chip, random);
            done += " " + action + ";";
            if (action == "reset") {
                seen = {};
            }
            ASSERT_TRUE(time_kept_forward(*chip, seen)) << done;
        }
    }
}

}  // namespace
