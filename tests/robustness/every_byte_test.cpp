// Every byte value, 0 to 255, in each entry the firmware reads: the number and the base of the
// dialogue, ReadHex and ReadString called by symbol. Each must give what the entry rules predict
// and leave the core healthy, the stack inside STACK and the dialogue at its prompt.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "entry_model.hpp"
#include "radix_board.hpp"
#include "test_cases.hpp"

namespace {

using radix_robustness::Board;
using radix_robustness::FirmwareImage;

std::string as_text(uint8_t byte) {
    return std::string(1, char(byte));
}

class EveryByte : public testing::TestWithParam<FirmwareImage> {
  protected:
    Board board_{GetParam()};
    radix_model::Dialogue dialogue_;

    // Types one pass, then as many CRs as it takes to be back at the number prompt, and checks the
    // bytes sent against the model.
    void type_pass(const std::string& typed, uint8_t byte) {
        std::string all = typed;
        std::string expected = dialogue_.feed(typed);
        while (!dialogue_.at_number_prompt()) {
            all += '\r';
            expected += dialogue_.feed(uint8_t{'\r'});
        }
        board_.chip().type(all);
        ASSERT_TRUE(board_.run_to_wait()) << "byte " << int(byte);
        ASSERT_EQ(board_.chip().take_received(), expected) << "byte " << int(byte);
        ASSERT_FALSE(board_.chip().input_pending()) << "byte " << int(byte);
    }
};

TEST_P(EveryByte, InTheNumberEntry) {
    ASSERT_TRUE(board_.start());
    for (int byte = 0; byte < 256; ++byte) {
        type_pass("1" + as_text(uint8_t(byte)) + "5\r16\r", uint8_t(byte));
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_P(EveryByte, InTheBaseEntry) {
    ASSERT_TRUE(board_.start());
    for (int byte = 0; byte < 256; ++byte) {
        type_pass("1234567\r1" + as_text(uint8_t(byte)) + "6\r", uint8_t(byte));
        if (HasFatalFailure()) {
            return;
        }
    }
}

constexpr uint32_t kBuffer = 0x20003000;  // above the stack, in RAM the image leaves unused
constexpr uint32_t kGuard = 16;
constexpr uint8_t kGuardByte = 0x5A;

class EveryByteByCall : public testing::TestWithParam<FirmwareImage> {
  protected:
    Board board_{GetParam()};

    // Calls the routine until every typed byte is taken, checking each call against the model.
    // The last bytes a call writes are still on the line when it returns, so the echo is compared
    // as it grows, and in full once a ReadChar that finds no key has let the line drain.
    template <typename Model, typename Check>
    void call_until_taken(const std::string& typed, const char* routine,
                          std::array<uint32_t, 2> args, std::size_t arg_count, Model model,
                          Check check) {
        board_.chip().type(typed);
        std::string_view rest = typed;
        std::string expected_echo;
        std::string echo;
        while (!rest.empty()) {
            const auto expected = model(rest);
            ASSERT_TRUE(expected.has_value());
            efr32sim::Stop why = efr32sim::Stop::BudgetSpent;
            const auto result =
                board_.chip().call(routine, std::span<const uint32_t>(args.data(), arg_count),
                                   radix_test::kInstructionBudget, &why);
            ASSERT_TRUE(result.has_value())
                << routine << " stopped with " << efr32sim::to_string(why) << " at "
                << radix_robustness::where_stopped(board_.chip());
            expected_echo += expected->echo;
            echo += board_.chip().take_received();
            ASSERT_TRUE(expected_echo.starts_with(echo))
                << "echo \"" << radix_test::printable(echo) << "\", expected \""
                << radix_test::printable(expected_echo) << "\"";
            check(*result, *expected);
            rest.remove_prefix(expected->consumed);
        }
        efr32sim::Stop why = efr32sim::Stop::Returned;
        EXPECT_FALSE(board_.chip().call("ReadChar", {}, radix_test::kInstructionBudget, &why))
            << "a typed byte was left over";
        EXPECT_EQ(why, efr32sim::Stop::WaitingForInput);
        EXPECT_FALSE(board_.chip().input_pending());
        echo += board_.chip().take_received();
        EXPECT_EQ(radix_test::printable(echo), radix_test::printable(expected_echo));
        ASSERT_TRUE(radix_test::healthy(board_.chip()));
    }

    void fill_buffer_area(uint32_t size) {
        const std::string fill(size + 2 * kGuard, char(kGuardByte));
        ASSERT_TRUE(board_.chip().write_memory(
            kBuffer - kGuard,
            std::span(reinterpret_cast<const uint8_t*>(fill.data()), fill.size())));
    }

    std::string read_buffer_area(uint32_t size) {
        std::string area(size + 2 * kGuard, '\0');
        EXPECT_TRUE(board_.chip().read_memory(
            kBuffer - kGuard, std::span(reinterpret_cast<uint8_t*>(area.data()), area.size())));
        return area;
    }
};

TEST_P(EveryByteByCall, InReadHex) {
    ASSERT_TRUE(board_.start());
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("byte " + std::to_string(byte));
        const std::string typed =
            "1" + as_text(uint8_t(byte)) + "c\r" + "1234567" + as_text(uint8_t(byte)) + "9\n\r";
        call_until_taken(typed, "ReadHex", {}, 0, radix_model::read_hex,
                         [](uint32_t value, const radix_model::EntryOutcome& expected) {
                             EXPECT_EQ(value, expected.value);
                         });
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_P(EveryByteByCall, InReadString) {
    ASSERT_TRUE(board_.start());
    constexpr uint32_t kMaxLen = 4;
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("byte " + std::to_string(byte));
        const std::string typed =
            "a" + as_text(uint8_t(byte)) + "c\r" + "xyz" + as_text(uint8_t(byte)) + "!\r";
        auto check = [&](uint32_t, const radix_model::EntryOutcome& expected) {
            std::string area(kMaxLen + 1 + 2 * kGuard, char(kGuardByte));
            area.replace(kGuard, expected.stored.size() + 1, expected.stored + '\0');
            EXPECT_EQ(read_buffer_area(kMaxLen + 1), area) << "buffer or the bytes around it";
            fill_buffer_area(kMaxLen + 1);
        };
        fill_buffer_area(kMaxLen + 1);
        call_until_taken(
            typed, "ReadString", {kBuffer, kMaxLen}, 2,
            [](std::string_view rest) { return radix_model::read_string(rest, kMaxLen); }, check);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_P(EveryByteByCall, AllAtOnceInOneReadString) {
    ASSERT_TRUE(board_.start());
    std::string typed;
    for (int byte = 0; byte < 256; ++byte) {
        if (!radix_model::is_line_end(uint8_t(byte))) {
            typed += char(byte);
        }
    }
    const auto max_len = static_cast<uint32_t>(typed.size() + 1);
    typed += '\r';
    fill_buffer_area(max_len + 1);
    call_until_taken(
        typed, "ReadString", {kBuffer, max_len}, 2,
        [&](std::string_view rest) { return radix_model::read_string(rest, max_len); },
        [&](uint32_t, const radix_model::EntryOutcome& expected) {
            std::string area(max_len + 1 + 2 * kGuard, char(kGuardByte));
            area.replace(kGuard, expected.stored.size() + 1, expected.stored + '\0');
            EXPECT_EQ(read_buffer_area(max_len + 1), area);
        });
}

INSTANTIATE_TEST_SUITE_P(Images, EveryByte, testing::ValuesIn(radix_test::firmware_images()),
                         test_cases::ParamName());
INSTANTIATE_TEST_SUITE_P(Images, EveryByteByCall, testing::ValuesIn(radix_test::firmware_images()),
                         test_cases::ParamName());

}  // namespace
