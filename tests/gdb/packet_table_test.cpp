// The stub's answers on the wire to malformed, edge and unknown packets.
#include <gtest/gtest.h>

#include <string>

#include "efr32sim/gdb/stub.hpp"
#include "fake_target.hpp"
#include "test_cases.hpp"
#include "wire.hpp"

namespace efr32sim::gdb {
namespace {

using wire::acked;
using wire::packet;

// sent holds raw bytes, framing included, so a case can break the framing itself. expected is
// everything the stub returns for them, acks included; an empty string means it stays silent.
struct WireCase : test_cases::Named {
    std::string sent;
    std::string expected;
};

// Each is an ack followed by a framed reply. The two digits after # are the sum of the payload
// bytes modulo 256: for OK, 0x4f + 0x4b = 0x9a.
const std::string kMalformed = "+$E01#a6";
const std::string kInaccessible = "+$E02#a7";
const std::string kNotWritable = "+$E03#a8";
const std::string kEmpty = "+$#00";
const std::string kOk = "+$OK#9a";

class PacketTable : public ::testing::TestWithParam<WireCase> {};

// Each case gets a new target and stub, so no case depends on what another left behind.
TEST_P(PacketTable, RepliesExactly) {
    FakeTarget target;
    Stub stub(target);
    EXPECT_EQ(stub.receive(GetParam().sent), GetParam().expected);
    // A refused resume packet must not leave a request behind, or the core would run although the
    // client was told of an error.
    EXPECT_FALSE(stub.take_request().has_value());
}

// A packet with a wrong checksum gets a bare - and no reply, while an unfinished one gets nothing,
// since its rest may still come. $OK#9A is no known command: its empty reply shows that the
// upper-case checksum was accepted. A second $ drops the packet begun before it, so only qC is
// answered. The two size cases sit on either side of the limit: a payload of kMaxPacketPayload
// bytes is taken, and one byte more is an error.
INSTANTIATE_TEST_SUITE_P(
    Framing, PacketTable,
    ::testing::Values(
        WireCase{"bad_checksum", "$g#00", "-"}, WireCase{"checksum_not_hex", "$g#zz", "-"},
        WireCase{"checksum_upper_case_hex_is_fine", "$OK#9A", kEmpty},
        WireCase{"truncated_before_hash", "$m20000000,4", ""},
        WireCase{"truncated_inside_checksum", "$m20000000,4#f", ""},
        WireCase{"empty_packet", "$#00", kEmpty},
        WireCase{"garbage_outside_packets_is_dropped", "xyz\r\n+", ""},
        WireCase{"dollar_restarts_a_packet", "$m2000" + packet("qC"), acked("QC1")},
        WireCase{"oversized_packet", packet(std::string(kMaxPacketPayload + 1, 'a')), kMalformed},
        WireCase{"largest_packet_is_taken", packet(std::string(kMaxPacketPayload, 'a')), kEmpty},
        WireCase{"two_packets_at_once", packet("qC") + packet("qAttached"),
                 acked("QC1") + acked("1")}),
    test_cases::ParamName());

// The expected bytes count up from a0 at 20000000, so 2000003e holds de and 2000003f, the last
// mapped byte, holds df: a read of 4 from there returns just those two. A read with no mapped byte
// at its start gives E02 instead. Ranges are checked before memory is touched: fffffffe plus 4
// passes the end of the 32-bit space and is malformed, not unmapped. In an X packet } announces an
// escaped byte, so alone it carries no data; a length of 0 writes nothing and is answered OK.
INSTANTIATE_TEST_SUITE_P(
    Memory, PacketTable,
    ::testing::Values(
        WireCase{"read", packet("m20000000,4"), acked("a0a1a2a3")},
        WireCase{"read_stops_at_the_end_of_mapped_memory", packet("m2000003e,4"), acked("dedf")},
        WireCase{"read_upper_case_hex", packet("m2000000F,1"), acked("af")},
        WireCase{"read_unmapped", packet("m50000000,4"), kInaccessible},
        WireCase{"read_bad_hex_address", packet("m2000zz00,4"), kMalformed},
        WireCase{"read_bad_hex_length", packet("m20000000,q"), kMalformed},
        WireCase{"read_missing_length", packet("m20000000"), kMalformed},
        WireCase{"read_missing_address", packet("m,4"), kMalformed},
        WireCase{"read_absurd_length", packet("m20000000,ffffffff"), kMalformed},
        WireCase{"read_longer_than_a_reply_holds", packet("m20000000,801"), kMalformed},
        WireCase{"read_past_the_address_space", packet("mfffffffe,4"), kMalformed},
        WireCase{"read_address_beyond_32_bits", packet("m120000000,4"), kMalformed},
        WireCase{"write_data_shorter_than_length", packet("M20000000,4:0102"), kMalformed},
        WireCase{"write_bad_hex_data", packet("M20000000,2:zz01"), kMalformed},
        WireCase{"write_odd_hex_digits", packet("M20000000,1:012"), kMalformed},
        WireCase{"write_missing_data", packet("M20000000,4"), kMalformed},
        WireCase{"write_unmapped", packet("M50000000,1:00"), kInaccessible},
        WireCase{"binary_write_length_mismatch", packet("X20000000,2:a"), kMalformed},
        WireCase{"binary_write_lone_escape", packet("X20000000,1:}"), kMalformed},
        WireCase{"binary_write_probe", packet("X20000000,0:"), kOk}),
    test_cases::ParamName());

// Register numbers are hex: p10 is register 16, and its reply is little-endian, so 10030201 stands
// for 0x01020310. Number 28 is out of range and malformed, while 11 is a valid number the target
// does not have: E02 on a read, E03 on a write. G needs exactly 17 registers of 8 digits, 136 in
// all; the cases send 134, 144, and 136 with a bad last digit. P17 needs 16 digits, so 8 are too
// few.
INSTANTIATE_TEST_SUITE_P(
    Registers, PacketTable,
    ::testing::Values(
        WireCase{"read_xpsr", packet("p10"), acked("10030201")},
        WireCase{"read_past_the_last_register", packet("p28"), kMalformed},
        WireCase{"read_a_register_the_target_lacks", packet("p11"), kInaccessible},
        WireCase{"read_bad_number", packet("pzz"), kMalformed},
        WireCase{"read_no_number", packet("p"), kMalformed},
        WireCase{"write_short_value", packet("P0=1234"), kMalformed},
        WireCase{"write_bad_number", packet("Pzz=00000000"), kMalformed},
        WireCase{"write_past_the_last_register", packet("P28=00000000"), kMalformed},
        WireCase{"write_a_register_the_target_lacks", packet("P11=00000000"), kNotWritable},
        WireCase{"write_a_double_short", packet("P17=00000000"), kMalformed},
        WireCase{"write_missing_value", packet("P0"), kMalformed},
        WireCase{"write_all_too_short", packet("G" + std::string(17 * 8 - 2, '0')), kMalformed},
        WireCase{"write_all_too_long", packet("G" + std::string(17 * 8 + 8, '0')), kMalformed},
        WireCase{"write_all_bad_hex", packet("G" + std::string(16 * 8, '0') + "0000000z"),
                 kMalformed},
        WireCase{"read_all_with_junk", packet("g00"), kMalformed}),
    test_cases::ParamName());

// An unsupported type gets the empty reply, which tells gdb to do without it, whereas a badly
// formed packet gets E01. Watch ranges must have a length and end within 32 bits: fffffffe plus 4
// does not. That last case uses z, so removal is held to the same check as insertion.
INSTANTIATE_TEST_SUITE_P(
    Points, PacketTable,
    ::testing::Values(WireCase{"bad_hex_address", packet("Z0,zz,2"), kMalformed},
                      WireCase{"missing_kind", packet("Z0,20000000"), kMalformed},
                      WireCase{"missing_type", packet("Z,20000000,2"), kMalformed},
                      WireCase{"two_digit_type", packet("Z22,20000000,4"), kMalformed},
                      WireCase{"unsupported_type", packet("Z9,20000000,4"), kEmpty},
                      WireCase{"zero_length_watch", packet("Z2,20000000,0"), kMalformed},
                      WireCase{"absurd_length_watch", packet("Z2,20000000,ffffffff"), kMalformed},
                      WireCase{"watch_past_the_address_space", packet("z3,fffffffe,4"),
                               kMalformed}),
    test_cases::ParamName());

// Unknown commands get the empty reply, but a known command with bad arguments gets E01. The
// thread list takes two queries: m1 names the one thread and l ends the list. Bad addresses,
// signals and actions in c, C, S and vCont are refused before anything resumes.
INSTANTIATE_TEST_SUITE_P(
    Commands, PacketTable,
    ::testing::Values(WireCase{"unknown_query", packet("qFooBar"), kEmpty},
                      WireCase{"unknown_letter", packet("J12"), kEmpty},
                      WireCase{"must_reply_empty", packet("vMustReplyEmpty"), kEmpty},
                      WireCase{"unknown_set", packet("QNonStop:1"), kEmpty},
                      WireCase{"vcont_query", packet("vCont?"), acked("vCont;c;C;s;S")},
                      WireCase{"vcont_unsupported_action", packet("vCont;t:1"), kMalformed},
                      WireCase{"vcont_empty_action", packet("vCont;"), kMalformed},
                      WireCase{"continue_bad_address", packet("c12zz"), kMalformed},
                      WireCase{"continue_signal_not_hex", packet("Czz"), kMalformed},
                      WireCase{"step_signal_missing_address", packet("S05;"), kMalformed},
                      WireCase{"thread_queries",
                               packet("qfThreadInfo") + packet("qsThreadInfo") + packet("qC"),
                               acked("m1") + acked("l") + acked("QC1")},
                      WireCase{"set_thread", packet("Hg0"), kOk},
                      WireCase{"initial_stop", packet("?"), acked("T05thread:1;")},
                      WireCase{"features_unknown_annex",
                               packet("qXfer:features:read:other.xml:0,100"), kMalformed},
                      WireCase{"features_offset_past_the_end",
                               packet("qXfer:features:read:target.xml:ffff,10"), kMalformed},
                      WireCase{"features_missing_length",
                               packet("qXfer:features:read:target.xml:0"), kMalformed}),
    test_cases::ParamName());

}  // namespace
}  // namespace efr32sim::gdb
