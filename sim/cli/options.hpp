// The command line of efr32sim: what the user asked for, and the help text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace efr32sim::cli {

struct Options {
    std::string image_path;
    bool pty = false;
    bool wait_terminal = false;  // --pty: hold the core at reset until a program opens the pty
    bool paste = false;          // piped stdin at line rate instead of typed
    bool trace = false;
    bool stats = false;
    bool strict = false;
    bool help = false;
    bool version = false;
    uint32_t baud = 115200;
    uint64_t budget = UINT64_MAX;      // instructions; UINT64_MAX: no limit
    std::optional<uint16_t> gdb_port;  // serve gdb's remote protocol on 127.0.0.1 (0: any port)
    bool gdb_wait = false;             // hold the core at its reset vector until gdb attaches
    std::string coverage_path;         // write an lcov tracefile of what ran here ("": none)
    std::string vcd_path;              // the serial signals as a Value Change Dump (empty: none)
    std::string itm_path;              // ITM stimulus port 0's bytes ("-": stderr; empty: none)
};

// Parses argv[1..]; on a bad command line returns nullopt with a one-line reason in error.
std::optional<Options> parse_options(std::span<const char* const> args, std::string& error);

// The --help text, exit statuses included.
std::string help_text();

// The --version line: efr32sim's version and the Unicorn it runs on.
std::string version_text();

}  // namespace efr32sim::cli
