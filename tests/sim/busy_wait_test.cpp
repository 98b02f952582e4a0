// Skipping busy-waits moves virtual time, never changes it: the same workload delivers every byte
// at the same cycle (within one poll loop) with skipping off and on.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "efr32sim/chip.hpp"
#include "sim_fixture.hpp"
#include "test_cases.hpp"

namespace efr32sim {
namespace {

struct EchoRun {
    std::vector<LineEvent> events;
    Counters counters;
    std::string received;
};

EchoRun echo(bool skip, bool typed, const std::string& text) {
    Config config;
    config.trace = true;
    config.skip_busy_waits = skip;
    config.lfxo_startup_cycles = 30'000;
    Chip chip(test::load_fixture(SIM_USART0_ROUTINES_ELF), config);
    EXPECT_EQ(chip.run(), Stop::WaitingForInput);
    if (typed) {
        chip.type(text);
    } else {
        chip.paste(text);
    }
    EXPECT_EQ(chip.run(), Stop::WaitingForInput);
    return EchoRun{chip.line_events(), chip.counters(), chip.received()};
}

class BusyWaitSkipping : public ::testing::TestWithParam<bool> {};

TEST_P(BusyWaitSkipping, KeepsEveryLineEventAtItsCycle) {
    const std::string text = "0123456789 the quick brown fox";
    const EchoRun slow = echo(false, GetParam(), text);
    const EchoRun fast = echo(true, GetParam(), text);
    EXPECT_EQ(slow.received, text);
    EXPECT_EQ(fast.received, text);
    ASSERT_EQ(slow.events.size(), fast.events.size());
    ASSERT_EQ(slow.events.size(), 2 * text.size());
    for (size_t i = 0; i < slow.events.size(); ++i) {
        EXPECT_EQ(slow.events[i].kind, fast.events[i].kind) << i;
        EXPECT_EQ(slow.events[i].byte, fast.events[i].byte) << i;
        // Skipping lands on the poll that running the loop would make first after the event.
        EXPECT_EQ(slow.events[i].cycle, fast.events[i].cycle) << "event " << i;
    }
    EXPECT_EQ(slow.counters.skipped_cycles, 0u);
    EXPECT_GT(fast.counters.skipped_cycles, 0u);
    EXPECT_LT(fast.counters.instructions * 10, slow.counters.instructions);
    EXPECT_EQ(slow.counters.cycles, fast.counters.cycles);
}

INSTANTIATE_TEST_SUITE_P(PastedAndTyped, BusyWaitSkipping, ::testing::Bool());

struct InterruptedRun {
    std::vector<LineEvent> events;
    std::vector<uint8_t> ticks;  // tick_count and tick_values as the handler left them
    Counters counters;
    Stop stop;
};

InterruptedRun interrupted(bool skip) {
    Config config;
    config.trace = true;
    config.skip_busy_waits = skip;
    const Image image = test::load_fixture(SIM_SYSTICK_WHILE_SENDING_ELF);
    Chip chip(image, config);
    InterruptedRun run;
    run.stop = chip.run(50'000'000);
    const uint32_t count = image.address_of("tick_count").value_or(0);
    const uint32_t values = image.address_of("tick_values").value_or(0);
    EXPECT_EQ(values, count + 4);
    run.ticks.resize(4 + 64 * 4);
    EXPECT_TRUE(chip.read_memory(count, run.ticks));
    run.events = chip.line_events();
    run.counters = chip.counters();
    return run;
}

// SysTick wraps are events too: a skip lands before one that may raise an interrupt, so each
// handler entry comes at the same cycle as when the loop polls all along.
TEST(BusyWaitSkipping, KeepsEveryInterruptAtItsCycle) {
    const InterruptedRun slow = interrupted(false);
    const InterruptedRun fast = interrupted(true);
    EXPECT_EQ(slow.stop, Stop::Held);
    EXPECT_EQ(fast.stop, Stop::Held);
    uint32_t entries = 0;
    std::memcpy(&entries, slow.ticks.data(), 4);
    EXPECT_GT(entries, 50u) << "SysTick interrupted the polling";
    EXPECT_EQ(slow.ticks, fast.ticks) << "the handler saw SYST_CVR alike at every entry";
    ASSERT_EQ(slow.events.size(), fast.events.size());
    for (size_t i = 0; i < slow.events.size(); ++i) {
        EXPECT_EQ(slow.events[i].cycle, fast.events[i].cycle) << "event " << i;
    }
    EXPECT_EQ(slow.counters.cycles, fast.counters.cycles);
    EXPECT_GT(fast.counters.skipped_cycles, 0u);
}

// A routine of the poll-loop image, called with busy-waits skipped or not.
struct PollCase : test_cases::Named {
    const char* routine;
    uint32_t arg;
    uint32_t mask;      // the bits of its result that are checked
    uint32_t expected;  // and what they hold
    bool waits;         // a loop that waits for an event, which skipping leaves out
};

struct CallRun {
    std::optional<uint32_t> result;
    Stop why{};
    Counters counters;
};

CallRun call_poll_case(const PollCase& row, bool skip) {
    Config config;
    config.skip_busy_waits = skip;
    Chip chip(test::load_fixture(SIM_POLL_LOOPS_ELF), config);
    CallRun run;
    const std::vector<uint32_t> args = {row.arg};
    run.result = chip.call(row.routine, args, 1'000'000, &run.why);
    run.counters = chip.counters();
    return run;
}

class PollLoops : public ::testing::TestWithParam<PollCase> {};

// A poll is one load reached again by its loop: reads of a register at two instructions, or of one
// that never changes, run on as on the board; a wait is still skipped, to the same cycle.
TEST_P(PollLoops, RunOnAndSkipOnlyAWait) {
    const PollCase& row = GetParam();
    const CallRun slow = call_poll_case(row, false);
    const CallRun fast = call_poll_case(row, true);
    EXPECT_EQ(slow.why, Stop::Returned);
    EXPECT_EQ(fast.why, Stop::Returned);
    ASSERT_TRUE(slow.result.has_value());
    ASSERT_TRUE(fast.result.has_value());
    EXPECT_EQ(*slow.result & row.mask, row.expected);
    EXPECT_EQ(*fast.result, *slow.result);
    EXPECT_EQ(fast.counters.cycles, slow.counters.cycles);
    if (row.waits) {
        EXPECT_GT(fast.counters.skipped_cycles, 0u);
        EXPECT_LT(fast.counters.instructions * 4, slow.counters.instructions);
    } else {
        EXPECT_EQ(fast.counters.skipped_cycles, 0u);
    }
}

constexpr uint32_t kStatusTxc = 1u << 5;
constexpr uint32_t kSameStatus = 1u << 16;  // status_around_work: both reads alike
constexpr uint32_t kTableChecksum = ((((3 * 31 + 1) * 31 + 4) * 31 + 1) * 31 + 5) * 31 + 9;

INSTANTIATE_TEST_SUITE_P(
    Reads, PollLoops,
    ::testing::Values(
        PollCase{{"cpuid_twice"}, "cpuid_revision", 0, ~0u, 2, false},
        PollCase{{"cpuid_in_a_counted_loop"}, "cpuid_matches", 10, ~0u, 10, false},
        PollCase{{"status_around_a_computation"},
                 "status_around_work",
                 7,
                 kSameStatus,
                 kSameStatus,
                 false},
        PollCase{{"status_poll_loop"}, "wait_tx_complete", 0, kStatusTxc, kStatusTxc, true},
        PollCase{{"status_poll_loop_with_work"},
                 "wait_tx_complete_working",
                 0,
                 ~0u,
                 kTableChecksum,
                 true}),
    test_cases::ParamName());

TEST(BusyWaitStops, WaitingForTxblThatCannotComeStalls) {
    Chip chip(test::load_fixture(SIM_USART0_ROUTINES_ELF));
    const std::vector<uint32_t> receiver_only = {3, 0x14, 1};
    ASSERT_TRUE(chip.call("setup_port", receiver_only));
    const std::vector<uint32_t> text = {'a'};
    ASSERT_TRUE(chip.call("send_now", text));  // stays in the buffer: the transmitter is off
    Stop why{};
    EXPECT_FALSE(chip.call("send", text, 1'000'000, &why));
    EXPECT_EQ(why, Stop::Stalled);
}

TEST(BusyWaitStops, WaitingForTxblWithTheUsartClockOffStalls) {
    Chip chip(test::load_fixture(SIM_USART0_ROUTINES_ELF));
    const std::vector<uint32_t> text = {'a'};
    Stop why{};
    EXPECT_FALSE(chip.call("send", text, 1'000'000, &why));  // before any set-up
    EXPECT_EQ(why, Stop::Stalled);
    EXPECT_LT(chip.counters().instructions, 200u);
}

TEST(BusyWaitStops, WaitingForRxdatavWithNothingToComeWaitsForInput) {
    Chip chip(test::load_fixture(SIM_USART0_ROUTINES_ELF));
    ASSERT_TRUE(chip.call("setup"));
    Stop why{};
    EXPECT_FALSE(chip.call("receive", {}, 1'000'000, &why));
    EXPECT_EQ(why, Stop::WaitingForInput);
    EXPECT_LT(chip.counters().instructions, 200u);
    chip.paste("k");
    EXPECT_EQ(chip.run(), Stop::Returned);
    EXPECT_EQ(chip.reg(0), 'k');
}

}  // namespace
}  // namespace efr32sim
