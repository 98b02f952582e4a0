// Binary data in a reply: the four bytes the framing gives a meaning to are escaped, and nothing
// else.
#include <gtest/gtest.h>

#include <string>

#include "efr32sim/gdb/packet_framer.hpp"
#include "test_cases.hpp"

namespace efr32sim::gdb {
namespace {

struct Escape : test_cases::Named {
    std::string bytes;
    std::string escaped;
};

class BinaryEscape : public ::testing::TestWithParam<Escape> {};

TEST_P(BinaryEscape, EscapesAndComesBack) {
    EXPECT_EQ(escape_binary(GetParam().bytes), GetParam().escaped);
    std::string back;
    ASSERT_TRUE(unescape_binary(GetParam().escaped, back));
    EXPECT_EQ(back, GetParam().bytes);
}

// '}' and the byte xor 0x20: '$' 0x24 -> 0x04, '#' 0x23 -> 0x03, '}' 0x7D -> ']', '*' 0x2A -> 0x0A.
INSTANTIATE_TEST_SUITE_P(Bytes, BinaryEscape,
                         ::testing::Values(Escape{"plain", "<xml a=\"1\"/>", "<xml a=\"1\"/>"},
                                           Escape{"dollar", "a$z", "a}\x04z"},
                                           Escape{"hash", "#", "}\x03"},
                                           Escape{"escape_itself", "}", "}]"},
                                           // A '*' would start run-length encoding for the client.
                                           Escape{"star", "x*y", "x}\x0ay"}),
                         test_cases::ParamName());

}  // namespace
}  // namespace efr32sim::gdb
