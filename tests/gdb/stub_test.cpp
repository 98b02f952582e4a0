// What the stub does with well-formed packets: registers, memory, points, resumes, stop replies,
// acks and the target description.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "efr32sim/gdb/stub.hpp"
#include "efr32sim/gdb/target_description.hpp"
#include "fake_target.hpp"
#include "test_cases.hpp"
#include "wire.hpp"

namespace efr32sim::gdb {
namespace {

using wire::acked;
using wire::packet;

class StubTest : public ::testing::Test {
  protected:
    FakeTarget target;
    Stub stub{target};
};

TEST_F(StubTest, ReadsAllRegistersInOrderLittleEndian) {
    target.regs[0] = 0x11223344;
    target.regs[kPc] = 0x000001f5;
    std::string reply = stub.receive(packet("g"));
    ASSERT_EQ(reply.size(), 1 + 1 + 17 * 8 + 3);
    std::string values = reply.substr(2, 17 * 8);
    EXPECT_EQ(values.substr(0, 8), "44332211");
    EXPECT_EQ(values.substr(8, 8), "01030201");
    EXPECT_EQ(values.substr(15 * 8, 8), "f5010000");
    EXPECT_EQ(values.substr(16 * 8, 8), "10030201");
}

TEST_F(StubTest, WritesRegisters) {
    std::string all;
    for (int i = 0; i < 17; ++i) {
        char value[12];
        std::snprintf(value, sizeof value, "%02x0000%02x", i, 0xA0 + i);
        all += value;
    }
    EXPECT_EQ(stub.receive(packet("G" + all)), acked("OK"));
    EXPECT_EQ(target.regs[1], 0xA1000001u);
    EXPECT_EQ(target.regs[kXpsr], 0xB0000010u);
    EXPECT_EQ(stub.receive(packet("Pd=f0ff0320")), acked("OK"));
    EXPECT_EQ(target.regs[kSp], 0x2003fff0u);
}

TEST_F(StubTest, RefusesRegisterWritesTheTargetCannotTake) {
    target.registers_frozen = true;
    EXPECT_EQ(stub.receive(packet("P0=01000000")), acked("E03"));
    EXPECT_EQ(stub.receive(packet("G" + std::string(17 * 8, '0'))), acked("E03"));
    EXPECT_EQ(target.regs[0], 0x01020300u);
}

TEST_F(StubTest, WritesMemoryAsHexAndAsEscapedBinary) {
    EXPECT_EQ(stub.receive(packet("M20000004,2:beef")), acked("OK"));
    EXPECT_EQ(target.ram[4], 0xbe);
    EXPECT_EQ(target.ram[5], 0xef);
    // '}' then 0x03 ^ 0x20 stands for '#'; "}]" stands for '}'.
    EXPECT_EQ(stub.receive(packet("X20000008,3:}\x03}]z")), acked("OK"));
    EXPECT_EQ(target.ram[8], '#');
    EXPECT_EQ(target.ram[9], '}');
    EXPECT_EQ(target.ram[10], 'z');
    EXPECT_EQ(stub.receive(packet("m20000004,2")), acked("beef"));
}

TEST_F(StubTest, PassesBreakpointsAndWatchpointsToTheTarget) {
    std::string sent = packet("Z0,1f4,2") + packet("z0,1f4,2") + packet("Z1,200,4") +
                       packet("Z2,2003fff8,4") + packet("Z3,20000010,1") + packet("Z4,20000020,8") +
                       packet("z2,2003fff8,4");
    EXPECT_EQ(stub.receive(sent), acked("OK") + acked("OK") + acked("OK") + acked("OK") +
                                      acked("OK") + acked("OK") + acked("OK"));
    EXPECT_EQ(target.log,
              (std::vector<std::string>{"break+ 1f4", "break- 1f4", "break+ 200",
                                        "watch+ 2003fff8/4 write", "watch+ 20000010/1 read",
                                        "watch+ 20000020/8 access", "watch- 2003fff8/4 write"}));
}

struct ResumeCase : test_cases::Named {
    const char* payload;
    Request::Kind kind;
    std::optional<uint32_t> address;
};

class ResumeTable : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeTable, AsksTheRunLoopAndRepliesOnlyAtTheStop) {
    FakeTarget target;
    Stub stub(target);
    EXPECT_EQ(stub.receive(packet(GetParam().payload)), "+");
    auto request = stub.take_request();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->kind, GetParam().kind);
    EXPECT_EQ(request->address, GetParam().address);
    EXPECT_FALSE(stub.take_request().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Resumes, ResumeTable,
    ::testing::Values(ResumeCase{"continue", "c", Request::Continue, {}},
                      ResumeCase{"continue_at", "c1f4", Request::Continue, 0x1f4},
                      ResumeCase{"step", "s", Request::Step, {}},
                      ResumeCase{"step_at", "s200", Request::Step, 0x200},
                      ResumeCase{"continue_with_signal", "C02", Request::Continue, {}},
                      ResumeCase{"step_with_signal_at", "S05;300", Request::Step, 0x300},
                      ResumeCase{"vcont_continue", "vCont;c", Request::Continue, {}},
                      ResumeCase{"vcont_step_thread", "vCont;s:1;c", Request::Step, {}},
                      ResumeCase{"vcont_continue_signal", "vCont;C05:1", Request::Continue, {}},
                      ResumeCase{"kill", "k", Request::Kill, {}}),
    test_cases::ParamName());

TEST_F(StubTest, DetachAndVKillReplyOkAndAsk) {
    EXPECT_EQ(stub.receive(packet("D")), acked("OK"));
    EXPECT_EQ(stub.take_request()->kind, Request::Detach);
    EXPECT_EQ(stub.receive(packet("vKill;1")), acked("OK"));
    EXPECT_EQ(stub.take_request()->kind, Request::Kill);
}

struct StopCase : test_cases::Named {
    StopEvent stop;
    const char* reply;
};

class StopTable : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTable, FramesTheStopAndAnswersQuestionMarkWithIt) {
    FakeTarget target;
    Stub stub(target);
    EXPECT_EQ(stub.report_stop(GetParam().stop), packet(GetParam().reply));
    EXPECT_EQ(stub.receive(packet("?")), acked(GetParam().reply));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopTable,
    ::testing::Values(StopCase{"breakpoint", {kSigTrap, {}}, "T05thread:1;"},
                      StopCase{"interrupt", {kSigInt, {}}, "T02thread:1;"},
                      StopCase{"bus_fault", {kSigSegv, {}}, "T0bthread:1;"},
                      StopCase{"undefined_instruction", {kSigIll, {}}, "T04thread:1;"},
                      StopCase{"write_watch",
                               {kSigTrap, {{Chip::Watch::Write, 0x2003fff8}}},
                               "T05watch:2003fff8;thread:1;"},
                      StopCase{"read_watch",
                               {kSigTrap, {{Chip::Watch::Read, 0x20000010}}},
                               "T05rwatch:20000010;thread:1;"},
                      StopCase{"access_watch",
                               {kSigTrap, {{Chip::Watch::Access, 0x4}}},
                               "T05awatch:4;thread:1;"}),
    test_cases::ParamName());

TEST_F(StubTest, ResendsTheLastPacketOnNak) {
    std::string first = stub.receive(packet("qC"));
    EXPECT_EQ(first, acked("QC1"));
    EXPECT_EQ(stub.receive("-"), packet("QC1"));
    EXPECT_EQ(stub.receive("+"), "");
}

TEST_F(StubTest, StopsAckingInNoAckMode) {
    EXPECT_EQ(stub.receive(packet("QStartNoAckMode")), acked("OK"));
    EXPECT_EQ(stub.receive(packet("qC")), packet("QC1"));
    EXPECT_EQ(stub.receive("$qC#00"), "");
    EXPECT_EQ(stub.receive("-"), "");
}

TEST_F(StubTest, NotesTheInterruptByteOnce) {
    EXPECT_EQ(stub.receive("\x03"), "");
    EXPECT_TRUE(stub.take_interrupt());
    EXPECT_FALSE(stub.take_interrupt());
}

TEST_F(StubTest, AnnouncesPacketSizeAndFeatures) {
    EXPECT_EQ(
        stub.receive(packet("qSupported:multiprocess+;swbreak+;xmlRegisters=i386")),
        acked("PacketSize=1000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+"));
}

TEST_F(StubTest, ServesTheTargetDescriptionInPieces) {
    std::string xml;
    for (int piece = 0; piece < 100; ++piece) {
        char request[64];
        std::snprintf(request, sizeof request, "qXfer:features:read:target.xml:%zx,80", xml.size());
        std::string reply = stub.receive(packet(request));
        ASSERT_GE(reply.size(), 5u);
        ASSERT_TRUE(reply[2] == 'm' || reply[2] == 'l') << reply;
        xml += reply.substr(3, reply.size() - 6);
        if (reply[2] == 'l') {
            break;
        }
    }
    EXPECT_EQ(xml, target_description_xml(false));
    // A read at the very end is the empty last piece: gdb asks for it when the description's
    // length is a multiple of the piece it reads.
    char at_end[64];
    std::snprintf(at_end, sizeof at_end, "qXfer:features:read:target.xml:%zx,80", xml.size());
    EXPECT_EQ(stub.receive(packet(at_end)), acked("l"));
    EXPECT_NE(xml.find("<feature name=\"org.gnu.gdb.arm.m-profile\">"), std::string::npos);
    size_t at = 0;
    for (const char* name : {"\"r0\"", "\"r12\"", "\"sp\"", "\"lr\"", "\"pc\"", "\"xpsr\""}) {
        size_t next = xml.find(name, at);
        EXPECT_NE(next, std::string::npos) << name << " missing or out of order";
        at = next == std::string::npos ? at : next;
    }
}

TEST(StubRandomPackets, EveryPacketGetsOneFramedReplyOrAResumeRequest) {
    // Payloads built from the characters the commands are made of, so most reach deep into them.
    const std::string alphabet = "gGpPmMXcsCSzZkDqQvH?;:,=0123456789abcdefxyz}*";
    const std::vector<std::string> heads = {
        "m",           "M", "X", "p", "P", "G",      "Z",
        "z",           "c", "s", "C", "S", "vCont;", "qXfer:features:read:target.xml:",
        "qSupported:", ""};
    std::mt19937 random(20261222);
    for (int round = 0; round < 20000; ++round) {
        FakeTarget target;
        Stub stub(target);
        std::string payload = heads[random() % heads.size()];
        for (size_t length = random() % 24; length > 0; --length) {
            payload += alphabet[random() % alphabet.size()];
        }
        std::string reply = stub.receive(packet(payload));
        if (reply == "+") {
            EXPECT_TRUE(stub.take_request().has_value()) << "no reply, no request: " << payload;
            continue;
        }
        ASSERT_GE(reply.size(), 5u) << payload;
        EXPECT_EQ(reply.substr(0, 2), "+$") << payload;
        std::string body = reply.substr(2, reply.size() - 5);
        EXPECT_EQ(reply, acked(body)) << payload;
    }
}

}  // namespace
}  // namespace efr32sim::gdb
