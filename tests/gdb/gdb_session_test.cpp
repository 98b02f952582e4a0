// gdb-multiarch against efr32sim --gdb: breakpoints, finish, a watchpoint, faults in bt.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "served_sim.hpp"
#include "test_cases.hpp"
#include "test_match.hpp"

namespace gdb_test {
namespace {

// What both programs left behind. An exit field is empty if the program was never run or gave no
// exit status within its limit.
struct Session {
    std::string gdb_output;
    std::optional<int> gdb_exit;
    std::optional<int> sim_exit;
    std::string sim_out;
    std::string sim_err;
};

// Runs gdb in batch mode with the commands, attached to efr32sim held at reset, to both ends;
// "$PORT" in a command is the server's port.
Session debug(const std::string& image, const std::string& typed,
              const std::vector<std::string>& commands) {
    ServedSim served(image, typed, true);
    Session session;
    // With no port gdb is not started; the exit fields stay empty, so a test's check for status 0
    // fails and prints the sim's stderr.
    if (!served.port) {
        session.sim_err = served.err();
        return session;
    }
    // Nobody is there to answer a pager or a confirmation. The architecture is set before
    // connecting, so that gdb reads the first packets as an Arm target's.
    std::string script = "set pagination off\nset confirm off\nset architecture arm\n";
    script += "target remote 127.0.0.1:" + std::to_string(*served.port) + "\n";
    for (std::string command : commands) {
        // Replaces the first "$PORT" only, five characters long; a command that names it twice
        // keeps the second.
        if (size_t at = command.find("$PORT"); at != std::string::npos) {
            command.replace(at, 5, std::to_string(*served.port));
        }
        script += command + "\n";
    }
    test_files::write_file(served.dir.path("commands.gdb"), script);
    const StdioFiles files("/dev/null", served.dir.path("gdb.out"), "");
    // -nx keeps a user's gdbinit out of the session, and -batch makes gdb exit after the script.
    // An error in a command ends the script there, so the commands after it, the final kill among
    // them, do not run.
    test_process::ChildProcess gdb(
        {GDB_PROGRAM, "-batch", "-nx", "-x", served.dir.path("commands.gdb"), image}, files.in,
        files.out, files.err);
    // gdb is awaited first, since its kill is what ends the sim; the sim then needs only the short
    // limit. The output files are read after both waits, when they are complete.
    session.gdb_exit = exit_code(gdb, kSessionLimit);
    session.sim_exit = exit_code(*served.sim, kStartLimit);
    session.gdb_output = test_files::read_file(served.dir.path("gdb.out"));
    session.sim_out = served.out();
    session.sim_err = served.err();
    return session;
}

std::string fixture(const std::string& name) {
    return std::string(GDB_FIXTURE_DIR) + "/" + name + ".elf";
}

// The frames of the first backtrace in gdb's output: "#0 ... name", in order.
std::vector<std::string> frame_functions(const std::string& output) {
    std::vector<std::string> names;
    for (const auto& frame : test_match::search_all(
             output, R"(#([0-9]+) +(?:0x[0-9a-f]+ in )?([A-Za-z_][A-Za-z0-9_]*))")) {
        // Frame numbers have to count up from 0. A second backtrace, or a stop that prints #0
        // again, breaks the count and ends the list: after #0, #1, #2 the next number accepted is
        // 3.
        if (std::stoul(frame[1]) != names.size()) {
            break;
        }
        names.push_back(frame[2]);
    }
    return names;
}

// finish runs on until ReadInt has returned to its caller, where r0 holds the return value by the
// Arm calling convention. The carriage return ends the typed number.
TEST(GdbSession, FinishFromReadIntReturnsTheTypedNumber) {
    Session session =
        debug(RADIX_ELF, "42\r",
              {"break ReadInt", "continue", "finish", "printf \"r0=%d\\n\", $r0", "kill"});
    EXPECT_NE(session.gdb_output.find("Breakpoint 1, "), std::string::npos) << session.gdb_output;
    EXPECT_NE(session.gdb_output.find("r0=42\n"), std::string::npos) << session.gdb_output;
    EXPECT_NE(session.sim_out.find("42"), std::string::npos) << "ReadInt echoes what is typed";
    EXPECT_EQ(session.gdb_exit, 0);
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

// The star in `break *ReadInt` puts the breakpoint on the first instruction; plain `break ReadInt`
// may skip the prologue, and the step would then not start at the entry.
TEST(GdbSession, StepsAndReadsRegistersAndMemory) {
    Session session =
        debug(RADIX_ELF, "",
              {"break *ReadInt", "continue", "stepi", "printf \"pc=%x\\n\", $pc",
               "printf \"word0=%x sp0=%x\\n\", *(unsigned *)0, &__initial_sp", "kill"});
    // The first instruction of ReadInt is a two-byte push.
    const auto entry = test_match::search(session.gdb_output, R"(Breakpoint 1 at 0x([0-9a-f]+))");
    // gdb prints the breakpoint's address when it is set, which gives the entry address without a
    // fixed number in the test.
    ASSERT_FALSE(entry.empty()) << session.gdb_output;
    const auto pc = test_match::search(session.gdb_output, "pc=([0-9a-f]+)");
    ASSERT_FALSE(pc.empty()) << session.gdb_output;
    EXPECT_EQ(std::stoul(pc[1], nullptr, 16), std::stoul(entry[1], nullptr, 16) + 2);
    // Word 0 of the vector table is the initial SP.
    const auto words = test_match::search(session.gdb_output, "word0=([0-9a-f]+) sp0=([0-9a-f]+)");
    ASSERT_FALSE(words.empty()) << session.gdb_output;
    // The linker symbol's address is the value meant here, hence the & before __initial_sp in the
    // command.
    EXPECT_EQ(words[1], words[2]);
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

// The slot is first filled with 0xdeadbeef so that the push is sure to change it, as gdb reports a
// write watchpoint only when the value changes. eval turns $sp - 4 into a constant address;
// watching the expression itself would follow sp as it moves.
TEST(GdbSession, WriteWatchpointOnAStackSlotTriggers) {
    // At ReadInt's entry its push will store lr in the word just below sp.
    Session session = debug(RADIX_ELF, "",
                            {"break *ReadInt", "continue", "printf \"lr=%u\\n\", $lr",
                             "eval \"set *(unsigned *)0x%x = 0xdeadbeef\", $sp - 4",
                             "eval \"watch *(unsigned *)0x%x\", $sp - 4", "continue", "kill"});
    const auto lr = test_match::search(session.gdb_output, "lr=([0-9]+)");
    ASSERT_FALSE(lr.empty()) << session.gdb_output;
    // Without its first letter the text matches both "Watchpoint 2" and "Hardware watchpoint 2".
    // The number is 2 because the breakpoint took 1.
    EXPECT_NE(session.gdb_output.find("atchpoint 2: *(unsigned *)0x"), std::string::npos)
        << session.gdb_output;
    // 3735928559 is 0xdeadbeef in decimal. lr was printed with %u so that it compares with gdb's
    // decimal "New value".
    EXPECT_NE(session.gdb_output.find("Old value = 3735928559\nNew value = " + lr[1]),
              std::string::npos)
        << session.gdb_output;
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

TEST(GdbSession, ReadingRxdataShowsTheByteWithoutTakingIt) {
    // Stopped with "7" in the receive buffer; the next stops are with "8" and "9" there, by when
    // the echo of "7" has gone out.
    const std::string rxdata = "printf \"rxdata=%x\\n\", *(unsigned *)0x4001001c";
    Session session = debug(fixture("gdb_receive_byte"), "789",
                            {"break byte_waiting", "continue", rxdata, rxdata,
                             "printf \"rxdatav=%d\\n\", (*(unsigned *)0x40010040 >> 2) & 1",
                             "continue", rxdata, "continue", "kill"});
    // 0x37 is '7'. A debugger's read that took the byte would change the second rxdata or clear
    // rxdatav, bit 2 of the status word, so the same value twice and then a 1 show that neither
    // happened.
    EXPECT_NE(session.gdb_output.find("rxdata=37\nrxdata=37\nrxdatav=1\n"), std::string::npos)
        << session.gdb_output;
    // 0x38 is '8': reading '7' from gdb neither lost nor repeated a byte for the firmware.
    EXPECT_NE(session.gdb_output.find("rxdata=38\n"), std::string::npos) << session.gdb_output;
    // substr(0, 1) of an empty output is an empty string, so a silent sim fails the comparison
    // instead of throwing.
    EXPECT_EQ(session.sim_out.substr(0, 1), "7") << "the firmware reads the byte and echoes it";
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

// The monitor commands OpenOCD users type, and the memory map behind `info mem`.
TEST(GdbSession, MonitorCommandsAndMemoryMapAsOpenOcdUsersKnowThem) {
    // gdb does not know that a monitor command moved the core, so its register cache must be
    // flushed before $pc and $msp are printed; otherwise they could be the values from before the
    // reset.
    Session session =
        debug(RADIX_ELF, "",
              {"info mem", "break ReadInt", "continue", "monitor help", "monitor halt",
               "monitor reset halt", "maintenance flush register-cache",
               "printf \"pc=%x reset=%x\\n\", $pc, *(unsigned *)4 & ~1",
               "printf \"msp=%x sp0=%x\\n\", $msp, *(unsigned *)0",
               "info registers psp primask basepri faultmask control", "monitor reset", "continue",
               "monitor nonsense", "kill"});
    const std::string& out = session.gdb_output;
    for (const char* row :
         {"0x00000000 0x00100000 flash blocksize 0x800", "0x20000000 0x20040000 rw",
          "0x40000000 0x60000000 rw", "0xe0000000 0xe0100000 rw"}) {
        EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
    }
    // gdb says this when the memory map marks a breakpoint's address as read-only, which flash is
    // to it.
    EXPECT_NE(out.find("automatically using hardware breakpoints"), std::string::npos) << out;
    EXPECT_NE(out.find("monitor reset halt"), std::string::npos) << out;
    EXPECT_NE(out.find("the core is halted at pc 0x"), std::string::npos) << out;
    // The command clears bit 0 of the reset vector, the Thumb bit, which pc does not show.
    const auto pc = test_match::search(out, "pc=([0-9a-f]+) reset=([0-9a-f]+)");
    ASSERT_FALSE(pc.empty()) << out;
    EXPECT_EQ(pc[1], pc[2]) << "stopped at the reset vector";
    const auto msp = test_match::search(out, "msp=([0-9a-f]+) sp0=([0-9a-f]+)");
    ASSERT_FALSE(msp.empty()) << out;
    EXPECT_EQ(msp[1], msp[2]) << "MSP from word 0 of the vector table";
    for (const char* reg : {"psp ", "primask ", "basepri ", "faultmask ", "control "}) {
        // The leading newline ties the name to the start of a line, so a mention elsewhere in the
        // output does not count.
        EXPECT_NE(out.find(std::string("\n") + reg), std::string::npos) << reg << "\n" << out;
    }
    // After `monitor reset` the run starts over and meets ReadInt again.
    EXPECT_NE(out.find("Breakpoint 1, ReadInt"), out.rfind("Breakpoint 1, ReadInt")) << out;
    EXPECT_NE(out.find("unknown monitor command 'nonsense'"), std::string::npos) << out;
    // The dialogue started over (the reset dropped what the USART still held of the prompt).
    EXPECT_EQ(session.sim_out.find("Enter number"), 0u) << session.sim_out;
    // The last prompt is not the first one, so it was printed at least twice. The check before it
    // is needed, because rfind gives npos, also not 0, when there is no prompt at all.
    EXPECT_NE(session.sim_out.rfind("Enter number"), 0u) << session.sim_out;
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

// 0x8200 is bit 15 (BFARVALID) plus bit 9 (PRECISERR), and 0x40000000 is bit 30 (FORCED). Only
// BFAR is valid for a bus fault, so MMFAR has to be marked as not valid.
TEST(GdbSession, MonitorFaultNamesTheFaultStatusRegisters) {
    Session session = debug(fixture("gdb_fault_read"), "", {"continue", "monitor fault", "kill"});
    const std::string& out = session.gdb_output;
    EXPECT_NE(out.find("CFSR   0x00008200 PRECISERR BFARVALID"), std::string::npos) << out;
    EXPECT_NE(out.find("HFSR   0x40000000 FORCED"), std::string::npos) << out;
    EXPECT_NE(out.find("MMFAR  0x00000000 (not valid)"), std::string::npos) << out;
    const auto bfar = test_match::search(out, "BFAR   0x([0-9a-f]{8})\n");
    ASSERT_FALSE(bfar.empty()) << out;
    // The faulting address itself is left open; it only has to be something other than zero.
    EXPECT_NE(bfar[1], "00000000") << out;
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

// gdb's load writes flash through the memory map's flash region, as onto a board: radix is
// replaced by another image, which runs after a reset.
TEST(GdbSession, LoadWritesFlashAndTheResetRunsTheNewImage) {
    // `file` switches gdb to the new ELF, which `load` then writes and `compare-sections` checks
    // against the target's memory. The reset has to come after the load, so that sp and pc are
    // taken from the new vector table.
    Session session =
        debug(RADIX_ELF, "",
              {"file " + fixture("gdb_registers"), "load", "compare-sections", "monitor reset halt",
               "maintenance flush register-cache", "break registers_held", "continue",
               "printf \"r7=%x\\n\", $r7", "kill"});
    const std::string& out = session.gdb_output;
    EXPECT_NE(out.find("Start address 0x"), std::string::npos) << out;
    EXPECT_NE(out.find(": matched."), std::string::npos) << out;
    // One matching section is enough for the check above, so a mismatch in another one has to be
    // ruled out separately.
    EXPECT_EQ(out.find("MIS-MATCHED"), std::string::npos) << out;
    EXPECT_NE(out.find("Breakpoint 1, "), std::string::npos) << out;
    // The image loads r7 with 8 * 0x01010101 = 0x08080808, and %x drops the leading zero.
    EXPECT_NE(out.find("r7=8080808\n"), std::string::npos) << out;
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

// The FP registers are described to a gdb that attaches once the firmware turned the FPU on.
TEST(GdbSession, FpRegistersOnceTheFpuIsOn) {
    // gdb asks for the register description when it connects, so the session detaches and connects
    // again after fpu_ready. $PORT stands for the port, which is not known until the sim runs.
    Session session =
        debug(fixture("gdb_fpu_on"), "",
              {"print $d0", "break fpu_ready", "continue", "detach",
               "target remote 127.0.0.1:$PORT", "printf \"s0=%f s1=%f\\n\", $s0, $s1",
               "set $s2 = 3.5", "printf \"s2=%f\\n\", $s2", "info registers fpscr", "kill"});
    const std::string& out = session.gdb_output;
    // gdb prints an unknown convenience variable as void, which is how a register missing from the
    // description shows.
    EXPECT_NE(out.find("$1 = void"), std::string::npos) << "no $d0 while the FPU is off\n" << out;
    EXPECT_NE(out.find("s0=1.500000 s1=2.250000\n"), std::string::npos) << out;
    // s2 is written and read back through gdb, while s0 and s1 show values that the firmware
    // loaded.
    EXPECT_NE(out.find("s2=3.500000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nfpscr "), std::string::npos) << out;
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

// Named after the signal gdb reports for the stop.
struct FaultCase : test_cases::Named {
    const char* image;
    // Innermost first. Frames beyond these are allowed and ignored.
    std::vector<std::string> frames;
    const char* fault_status;  // CFSR and HFSR as gdb reads them after the stop
};

class GdbFault : public ::testing::TestWithParam<FaultCase> {};

// The first continue runs into the fault, which gdb reports as a signal while the core stays held.
// The backtrace and the status registers are then read from that same stop.
TEST_P(GdbFault, HeldCoreShowsTheFaultingFunctionInBacktrace) {
    // 0xe000ed28 is CFSR and 0xe000ed2c is HFSR, read as plain memory, so this also covers the
    // system control space.
    const std::string status =
        "printf \"cfsr=%x hfsr=%x\\n\", *(unsigned *)0xe000ed28, *(unsigned *)0xe000ed2c";
    Session session = debug(fixture(GetParam().image), "", {"continue", "bt", status, "kill"});
    EXPECT_NE(session.gdb_output.find(std::string("Program received signal ") + GetParam().name),
              std::string::npos)
        << session.gdb_output;
    std::vector<std::string> frames = frame_functions(session.gdb_output);
    // Checked before the resize, which would pad a short backtrace with empty names.
    ASSERT_GE(frames.size(), GetParam().frames.size()) << session.gdb_output;
    frames.resize(GetParam().frames.size());
    EXPECT_EQ(frames, GetParam().frames) << session.gdb_output;
    // The expected text ends in a newline, so a longer hfsr value cannot match by its first
    // digits.
    EXPECT_NE(session.gdb_output.find(GetParam().fault_status), std::string::npos)
        << session.gdb_output;
    EXPECT_EQ(session.sim_exit, 0) << session.sim_err;
}

// In the second row cfsr=10000 is bit 16, UNDEFINSTR. Each row's name is searched for in gdb's
// output, so it must be spelled as gdb spells the signal.
INSTANTIATE_TEST_SUITE_P(
    Faults, GdbFault,
    ::testing::Values(
        // A precise bus fault with BFAR valid, and an undefined instruction, both escalated.
        FaultCase{"SIGSEGV",
                  "gdb_fault_read",
                  {"read_nowhere", "check_sensor", "Reset_Handler"},
                  "cfsr=8200 hfsr=40000000\n"},
        FaultCase{"SIGILL",
                  "gdb_fault_undefined",
                  {"decode_opcode", "run_program", "Reset_Handler"},
                  "cfsr=10000 hfsr=40000000\n"}),
    test_cases::ParamName());

}  // namespace
}  // namespace gdb_test
