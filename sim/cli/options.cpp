#include "options.hpp"

#include <unicorn/unicorn.h>

#include <charconv>
#include <functional>
#include <string_view>
#include <vector>

namespace efr32sim::cli {
namespace {

constexpr std::string_view kVersion = "1.1";

template <typename Number>
bool parse_number(std::string_view text, Number min, Number max, Number& out) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

// One option: its name, and what to do with it (value is empty for flags).
struct OptionRule {
    std::string_view name;
    bool takes_value;
    std::function<bool(Options&, std::string_view value, std::string& error)> apply;
};

bool set_flag(bool Options::*field, Options& options) {
    options.*field = true;
    return true;
}

const std::vector<OptionRule>& rules() {
    static const std::vector<OptionRule> table = {
        {"--pty", false, [](Options& o, auto, auto&) { return set_flag(&Options::pty, o); }},
        {"--wait-terminal", false,
         [](Options& o, auto, auto&) { return set_flag(&Options::wait_terminal, o); }},
        {"--paste", false, [](Options& o, auto, auto&) { return set_flag(&Options::paste, o); }},
        {"--trace", false, [](Options& o, auto, auto&) { return set_flag(&Options::trace, o); }},
        {"--stats", false, [](Options& o, auto, auto&) { return set_flag(&Options::stats, o); }},
        {"--strict", false, [](Options& o, auto, auto&) { return set_flag(&Options::strict, o); }},
        {"--help", false, [](Options& o, auto, auto&) { return set_flag(&Options::help, o); }},
        {"-h", false, [](Options& o, auto, auto&) { return set_flag(&Options::help, o); }},
        {"--version", false,
         [](Options& o, auto, auto&) { return set_flag(&Options::version, o); }},
        {"--baud", true,
         [](Options& o, std::string_view value, std::string& error) {
             if (parse_number<uint32_t>(value, 1, 10'000'000, o.baud)) {
                 return true;
             }
             error =
                 "--baud takes a whole number from 1 to 10000000, not '" + std::string(value) + "'";
             return false;
         }},
        {"--gdb", true,
         [](Options& o, std::string_view value, std::string& error) {
             uint16_t port = 0;
             if (parse_number<uint16_t>(value, 0, 65535, port)) {
                 o.gdb_port = port;
                 return true;
             }
             error = "--gdb takes a TCP port from 0 to 65535, not '" + std::string(value) + "'";
             return false;
         }},
        {"--vcd", true,
         [](Options& o, std::string_view value, std::string& error) {
             o.vcd_path = value;
             error = "--vcd takes a file name";
             return !value.empty();
         }},
        {"--itm", true,
         [](Options& o, std::string_view value, std::string& error) {
             o.itm_path = value;
             error = "--itm takes a file name, or - for stderr";
             return !value.empty();
         }},
        {"--wait", false, [](Options& o, auto, auto&) { return set_flag(&Options::gdb_wait, o); }},
        {"--coverage", true,
         [](Options& o, std::string_view value, std::string& error) {
             o.coverage_path = value;
             error = "--coverage takes a file name";
             return !value.empty();
         }},
        {"--budget", true,
         [](Options& o, std::string_view value, std::string& error) {
             if (parse_number<uint64_t>(value, 1, UINT64_MAX, o.budget)) {
                 return true;
             }
             error = "--budget takes a positive whole number of instructions, not '" +
                     std::string(value) + "'";
             return false;
         }},
    };
    return table;
}

const OptionRule* find_rule(std::string_view name) {
    for (const OptionRule& rule : rules()) {
        if (rule.name == name) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<Options> parse_options(std::span<const char* const> args, std::string& error) {
    Options options;
    bool have_image = false;
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (options_ended || !arg.starts_with("-") || arg == "-") {
            if (have_image) {
                error = "one image only, but got '" + options.image_path + "' and '" +
                        std::string(arg) + "'";
                return std::nullopt;
            }
            options.image_path = arg;
            have_image = true;
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        if (size_t equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            inline_value = arg.substr(equals + 1);
        }
        const OptionRule* rule = find_rule(name);
        if (rule == nullptr) {
            error = "unknown option '" + std::string(arg) + "'";
            return std::nullopt;
        }
        std::string_view value;
        if (rule->takes_value) {
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
        } else if (inline_value) {
            error = std::string(name) + " takes no value";
            return std::nullopt;
        }
        if (!rule->apply(options, value, error)) {
            return std::nullopt;
        }
    }
    if (options.wait_terminal && !options.pty) {
        error = "--wait-terminal needs --pty";
        return std::nullopt;
    }
    if (options.gdb_wait && !options.gdb_port) {
        error = "--wait needs --gdb PORT";
        return std::nullopt;
    }
    if (!have_image && !options.help && !options.version) {
        error = "no image given";
        return std::nullopt;
    }
    return options;
}

std::string help_text() {
    return R"(usage: efr32sim [options] IMAGE

Runs a firmware image on an emulated EFR32MG12P from reset, with a serial terminal on USART0.
IMAGE is an ELF file, a raw binary named *.bin (loaded at address 0) or Intel HEX; the last two
have no symbols, so reports give addresses.
  - stdin is a terminal: it is put in raw mode and attached to USART0; Enter sends CR;
    Ctrl-] quits. Keys go on the line at line rate as they come, as to a board.
  - stdin is not a terminal: once the firmware first waits for input, stdin's bytes are typed,
    each when the firmware is ready for it, so none is lost (see --paste); the run ends when they
    are spent and the firmware waits for more.
stdin is read only as fast as the line or the firmware takes it. The firmware's bytes go to
stdout; diagnostics go to stderr, each on a line of its own, in virtual-time order with the
bytes (a byte leaves when its frame has ended on the line). A frame lost on the line (the
receiver holds three: two in its RX buffer, one in its shift register) is reported when it first
happens, and the number lost at the end.

options:
  --pty         serve USART0 on a new pseudo-terminal and print its path; attach a terminal
                program to it (picocom -b 115200 /dev/pts/N); Ctrl-C here quits; the peer's
                bytes go on the line at line rate as they come
  --wait-terminal  with --pty: hold the core at reset until a program opens the pseudo-terminal,
                so the first prompt is not lost
  --paste       send piped stdin back to back at line rate, as a paste into a board's terminal
                does: a firmware that is busy writing loses what does not fit in its receiver
  --baud N      the terminal's baud (default 115200); a USART at another baud sees framing errors
  --budget N    stop after N instructions (default: no limit); with --gdb too: the session
                ends (status 6), and a gdb that let the core run sees it exit with code 6
  --gdb PORT    also serve gdb's remote protocol on 127.0.0.1:PORT (0: any free port, printed);
                the terminal stays attached; the session ends when gdb kills the target
                (exit status 0), or when the --budget is spent
  --wait        with --gdb: hold the core at its reset vector until gdb attaches
  --strict      stop, as stalled, at the firmware's misuse of the chip: an access to an
                unmodelled register or with its clock off, a TXDATA write with the TX buffer
                full (TX overflow), a frame sent with the TX pin or route not set (TX dropped);
                an RX overrun (the terminal outrunning the firmware) does not stop it, but
                a run that lost frames from the terminal exits with 8
  --trace       print every peripheral register access and line event with its virtual time,
                each diagnostic in its place among them
  --coverage FILE  write an lcov tracefile of the image's lines and branches that ran (genhtml
                makes HTML of it); the image needs its debug information
  --vcd FILE    write the pins PA0 (TX) and PA1 (RX) and USART0's TXBL and RXDATAV to FILE as
                a Value Change Dump in virtual time (1 ns), for sigrok, PulseView or GTKWave;
                locked while the run has it: a second run that names it writes nothing
  --itm FILE    write the bytes the firmware writes to the ITM's stimulus port 0 (0xE0000000,
                while DEMCR.TRCENA, ITM_TCR.ITMENA and ITM_TER bit 0 are set) to FILE, as a SWO
                viewer shows them; - writes them to stderr, in virtual-time order with the
                firmware's other output and efr32sim's lines
  --stats       print the counters at exit: instructions, virtual time, stack, line errors,
                diagnostics of each kind; the stack low-water is the lowest RAM word below the
                initial SP that changed since reset (RAM the image does not fill is painted at
                reset, so any pushed word counts; other data written there counts too)
  --help, -h    print this text
  --version     print efr32sim's version and the Unicorn it runs on

exit status:
  0    the input is spent and the firmware waits for more, the quit key was pressed, or gdb
       killed the target
  1    efr32sim could not go on (terminal or pseudo-terminal error, the --vcd file is locked
       by another run, or the --itm file cannot be opened)
  2    bad command line, or an output (--vcd, --coverage, --itm) that is the image or another
       output
  3    bad image: missing, truncated or malformed ELF or Intel HEX, a raw binary larger than
       flash, a segment outside flash and RAM or over
       another, no reset vector; not a regular file (a directory, FIFO or device), or over 64 MiB
  4    the core is held: it branches to itself, usually in a fault handler
  5    lockup: a fault with no usable handler
  6    the instruction budget is spent
  7    stalled: the core polls a flag that nothing will change
  8    with --strict: frames from the terminal were lost (RX overrun, or the receiver off)
       in a run that would otherwise exit with 0
  9    stdout is closed, or a write to it or to the --itm file failed (the reader has gone,
       the disk is full): the firmware's output was lost, so the run ends at once
  10   a write to the --vcd file failed (the disk is full, the file size limit): the run
       ends at once, the file cut after its last whole line
  11   --coverage cannot write its tracefile: the path cannot be written, or the image has no
       debug information (said before the run), or the write failed at the end
  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT), wherever efr32sim waited, after
       restoring the terminal; Ctrl-Z (SIGTSTP) gives the terminal back while efr32sim is stopped
       and raw mode returns with fg
)";
}

std::string version_text() {
    unsigned major = 0;
    unsigned minor = 0;
    uc_version(&major, &minor);
    return "efr32sim " + std::string(kVersion) + ", an EFR32MG12P (Cortex-M4F) on Unicorn " +
           std::to_string(major) + "." + std::to_string(minor) + "\n";
}

}  // namespace efr32sim::cli
