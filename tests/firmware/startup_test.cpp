// From reset to the first prompt: the vector table, the image's layout symbols, and the exact
// register accesses of the reset handler and of the terminal port's set-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chip_checks.hpp"
#include "test_cases.hpp"

namespace {

using radix_test::FirmwareImage;

constexpr uint32_t kEmu = 0x400E3000;
constexpr uint32_t kCmu = 0x400E4000;
constexpr uint32_t kGpio = 0x4000A000;
constexpr uint32_t kUsart0 = 0x40010000;

class Startup : public testing::TestWithParam<FirmwareImage> {};

TEST_P(Startup, VectorTableHoldsStackTopResetAndDefaultHandler) {
    auto chip = radix_test::make_chip(GetParam());
    ASSERT_NE(chip, nullptr);
    const efr32sim::Image& image = chip->image();
    const std::optional<uint32_t> reset = image.address_of("Reset_Handler");
    const std::optional<uint32_t> fallback = image.address_of("Default_Handler");
    ASSERT_TRUE(reset && fallback);
    EXPECT_EQ(image.entry() & ~1u, *reset);

    for (uint32_t word = 0; word < 67; ++word) {
        SCOPED_TRACE("word " + std::to_string(word));
        uint32_t expected = *fallback | 1;
        if (word == 0) {
            expected = 0x20002000;
        } else if (word == 1) {
            expected = *reset | 1;
        } else if ((word >= 7 && word <= 10) || word == 13 || word == 66) {
            expected = 0;
        }
        EXPECT_EQ(chip->read_word(word * 4), expected);
    }
}

TEST_P(Startup, LayoutSymbolsMarkTableHeapAndStack) {
    const efr32sim::Image* image = radix_test::load_image(GetParam());
    ASSERT_NE(image, nullptr);
    const struct {
        const char* symbol;
        uint32_t address;
    } expected[] = {
        {"__Vectors", 0},
        {"__Vectors_End", 268},
        {"__heap_base", 0x20000000},
        {"__heap_limit", 0x20001000},
        {"__initial_sp", 0x20002000},
    };
    for (const auto& [symbol, address] : expected) {
        EXPECT_EQ(image->address_of(symbol), address) << symbol;
    }
}

// One step of a register sequence, matched against consecutive 32-bit accesses of the trace.
struct Step {
    enum Kind {
        Write,        // a write of value
        SetBits,      // a read, then a write of what it returned with value's bits set
        PollUntilSet  // reads until one returns with value's bits set
    };
    Kind kind;
    uint32_t address;
    uint32_t value;
};

std::string describe(const efr32sim::Access& access) {
    char text[80];
    std::snprintf(text, sizeof text, "%s%u 0x%08X = 0x%X", access.write ? "write" : "read",
                  access.size * 8, access.address, access.value);
    return text;
}

// Matches the steps against the trace from its first access; returns the index of the first
// access after them.
testing::AssertionResult match_steps(const std::vector<efr32sim::Access>& trace,
                                     const std::vector<Step>& steps, size_t& next) {
    next = 0;
    auto take = [&](bool write, uint32_t address) -> const efr32sim::Access* {
        if (next >= trace.size()) {
            return nullptr;
        }
        const efr32sim::Access& access = trace[next];
        if (access.write != write || access.address != address || access.size != 4) {
            return nullptr;
        }
        ++next;
        return &access;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        bool matched = false;
        if (step.kind == Step::Write) {
            const efr32sim::Access* write = take(true, step.address);
            matched = write != nullptr && write->value == step.value;
        } else if (step.kind == Step::SetBits) {
            const efr32sim::Access* read = take(false, step.address);
            const efr32sim::Access* write = read ? take(true, step.address) : nullptr;
            matched = write != nullptr && write->value == (read->value | step.value);
        } else {
            while (const efr32sim::Access* read = take(false, step.address)) {
                if ((read->value & step.value) == step.value) {
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) {
            return testing::AssertionFailure()
                   << "step " << i << " (register 0x" << std::hex << step.address
                   << ") does not match access " << std::dec << next << ": "
                   << (next < trace.size() ? describe(trace[next]) : "end of trace");
        }
    }
    return testing::AssertionSuccess();
}

TEST_P(Startup, ResetHandlerThenPortSetUpInOrderThenFirstPrompt) {
    auto chip = radix_test::make_chip(GetParam(), efr32sim::Config{.trace = true});
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(radix_test::run_to_first_prompt(*chip));

    const std::vector<Step> expected = {
        // Reset_Handler: power.
        {Step::Write, kEmu + 0x38, 2},          // PWRCFG
        {Step::SetBits, kEmu + 0x4C, 0xF0000},  // DCDCMISCCTRL
        {Step::SetBits, kEmu + 0x54, 0x2000},   // DCDCCLIMCTRL BYPLIMEN
        {Step::Write, kEmu + 0x40, 0},          // DCDCCTRL
        {Step::Write, kEmu + 0x3C, 0x400},      // PWRCTRL REGPWRSEL
        // Reset_Handler: clocks.
        {Step::Write, kCmu + 0x60, 0x190},           // OSCENCMD
        {Step::PollUntilSet, kCmu + 0x90, 1u << 9},  // STATUS LFXORDY
        {Step::Write, kCmu + 0x74, 1},               // HFCLKSEL
        {Step::SetBits, kCmu + 0xB0, 0x4},           // HFBUSCLKEN0
        {Step::Write, kCmu + 0x80, 2},               // LFACLKSEL
        {Step::Write, kCmu + 0x88, 2},               // LFECLKSEL
        // Terminal_setup.
        {Step::SetBits, kCmu + 0xC0, 0x10},    // HFPERCLKEN0 USART0
        {Step::SetBits, kCmu + 0xB0, 0x8},     // HFBUSCLKEN0 GPIO
        {Step::Write, kUsart0 + 0x14, 0x948},  // CLKDIV
        {Step::Write, kUsart0 + 0x74, 3},      // ROUTEPEN
        {Step::SetBits, kGpio + 0x04, 0x14},   // port A MODEL
        {Step::Write, kUsart0 + 0x0C, 5},      // CMD RXEN TXEN
        {Step::Write, kUsart0 + 0x4C, 4},      // IEN RXDATAV
    };
    const std::vector<efr32sim::Access>& trace = chip->trace();
    size_t next = 0;
    ASSERT_TRUE(match_steps(trace, expected, next));

    // From here on only the USART's byte registers are touched: IF polled, TXDATA written with
    // "Enter number: ", RXDATAV polled for the first key.
    std::string sent;
    for (; next < trace.size(); ++next) {
        const efr32sim::Access& access = trace[next];
        SCOPED_TRACE(describe(access));
        ASSERT_EQ(access.size, 1);
        if (access.write) {
            ASSERT_EQ(access.address, kUsart0 + 0x34);
            sent += static_cast<char>(access.value);
        } else {
            ASSERT_EQ(access.address, kUsart0 + 0x40);
        }
    }
    EXPECT_EQ(sent, radix_test::kPrompt1);
    EXPECT_NEAR(chip->usart_baud(), 115200.0, 115200.0 * 0.005);
}

TEST_P(Startup, DefaultHandlerHoldsTheCore) {
    auto chip = radix_test::make_chip(GetParam());
    ASSERT_NE(chip, nullptr);
    chip->reset();
    efr32sim::Stop why = efr32sim::Stop::Returned;
    EXPECT_FALSE(chip->call("Default_Handler", {}, 1'000'000, &why).has_value());
    EXPECT_EQ(why, efr32sim::Stop::Held);
    const std::optional<efr32sim::HeldReport> held = chip->held_report();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->held_pc, chip->image().address_of("Default_Handler"));
    EXPECT_FALSE(held->faulted);
}

// radix leaves USART0's RX line off at the NVIC, though it sets IEN.RXDATAV; an image that
// enabled the line would take the interrupt at the first key, and radix has no handler but
// Default_Handler for it.
TEST_P(Startup, RxInterruptEnabledAtTheNvicEntersDefaultHandlerAtTheFirstKey) {
    auto chip = radix_test::make_chip(GetParam());
    ASSERT_NE(chip, nullptr);
    ASSERT_EQ(chip->run(), efr32sim::Stop::WaitingForInput);
    constexpr uint32_t kNvicIser0 = 0xE000E100;
    constexpr uint32_t kUsart0RxIrq = 12;
    const uint32_t enable = 1u << kUsart0RxIrq;
    const uint8_t bytes[4] = {static_cast<uint8_t>(enable), static_cast<uint8_t>(enable >> 8),
                              static_cast<uint8_t>(enable >> 16),
                              static_cast<uint8_t>(enable >> 24)};
    ASSERT_TRUE(chip->write_memory(kNvicIser0, bytes));
    chip->type("7");
    EXPECT_EQ(chip->run(1'000'000), efr32sim::Stop::Held);
    const std::optional<efr32sim::HeldReport> held = chip->held_report();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->handler, "Default_Handler");
    EXPECT_FALSE(held->faulted);
    EXPECT_EQ(chip->reg(efr32sim::kXpsr) & 0x1FF, 16 + kUsart0RxIrq);
    EXPECT_EQ(chip->received(), std::string(radix_test::kPrompt1)) << "the key is not echoed";
}

INSTANTIATE_TEST_SUITE_P(BothImages, Startup, testing::ValuesIn(radix_test::firmware_images()),
                         test_cases::ParamName());

}  // namespace
