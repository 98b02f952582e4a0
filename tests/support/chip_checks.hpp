// Running a radix image on efr32sim, and what every test demands of the core afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "efr32sim/chip.hpp"
#include "firmware_images.hpp"

namespace radix_test {

inline constexpr std::string_view kPrompt1 = "Enter number: ";
inline constexpr std::string_view kPrompt2 = "Enter base: ";
inline constexpr uint32_t kStackBottom = 0x20001000;  // STACK is 0x20001000-0x20002000
// Memory for a caller's buffers and strings: low in STACK, where a caller's frame could hold them,
// far below the few hundred bytes the routines' own frames use. (efr32sim's stack high-water is
// the lowest RAM byte changed since reset, so buffers elsewhere in RAM would count as stack.)
inline constexpr uint32_t kCallerMemory = 0x20001400;
// More than any pass of the dialogue needs by orders of magnitude; a core that spins in a loop of
// its own stops here instead of hanging the test.
inline constexpr uint64_t kInstructionBudget = 50'000'000;

// Bytes as text for a failure message: printable ASCII as is, anything else as \xNN.
std::string printable(std::string_view bytes);
// How much of a line a failure message shows: the end of a long run is where it went wrong.
inline constexpr std::size_t kShownLineBytes = 160;
// The end of a line for a failure message: its last kShownLineBytes bytes as printable text in
// quotes, saying how many bytes came before them; the whole line in quotes when that short.
std::string line_tail(std::string_view line);
// "0x2000FFF0".
std::string hex(uint32_t value);

// A chip holding the image, not yet run (nullptr, with a test failure, if the image won't load).
std::unique_ptr<efr32sim::Chip> make_chip(const FirmwareImage& image, efr32sim::Config config = {});

// The core has not faulted or held, kept its stack inside STACK, lost no byte it wrote to TXDATA,
// and efr32sim had nothing to report about its register accesses.
testing::AssertionResult healthy(const efr32sim::Chip& chip);

// Runs until the firmware waits for input, which must be how the run ends, on a healthy core.
testing::AssertionResult run_until_waiting(efr32sim::Chip& chip,
                                           uint64_t max_instructions = kInstructionBudget);

// Resets the chip and runs it to its first prompt: the line must show exactly "Enter number: " and
// the firmware wait for the first key. Leaves received() holding the prompt.
testing::AssertionResult run_to_first_prompt(efr32sim::Chip& chip);

// Calls a routine by symbol on a chip whose terminal is set up (e.g. after run_to_first_prompt); it
// must return, on a healthy core. Its result (r0) goes to *result when given.
testing::AssertionResult call_routine(efr32sim::Chip& chip, std::string_view symbol,
                                      std::initializer_list<uint32_t> args = {},
                                      uint32_t* result = nullptr);

// Every byte the terminal has received since the last take, once the transmitter has finished
// sending what the firmware wrote. Nothing may be left to type: the wait is a ReadChar that must
// find nothing to read (the core is left waiting in it).
std::string take_line(efr32sim::Chip& chip);

}  // namespace radix_test
