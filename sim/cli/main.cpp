// efr32sim: runs a firmware image on the emulated EFR32MG12P with a terminal on USART0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coverage_output.hpp"
#include "efr32sim/chip.hpp"
#include "efr32sim/coverage/tracefile.hpp"
#include "efr32sim/gdb/server.hpp"
#include "efr32sim/session/pipe_link.hpp"
#include "efr32sim/session/pty_link.hpp"
#include "efr32sim/session/reporter.hpp"
#include "efr32sim/session/run_loop.hpp"
#include "efr32sim/session/signals.hpp"
#include "efr32sim/session/terminal_feed.hpp"
#include "efr32sim/session/tty_link.hpp"
#include "exit_codes.hpp"
#include "gtkwave_save.hpp"
#include "image_check.hpp"
#include "itm_output.hpp"
#include "options.hpp"
#include "output_files.hpp"
#include "vcd_output.hpp"

using namespace efr32sim;
using namespace efr32sim::cli;
using namespace efr32sim::session;

namespace {

std::optional<Image> load_image(const std::string& path, Reporter& reporter) {
    std::string error;
    std::optional<Image> image = Image::load(path, error);
    if (image) {
        if (std::optional<std::string> problem = image_problem(*image)) {
            error = *problem;
            image.reset();
        }
    }
    if (!image && pending_signal() == 0) {
        // Image::load names the file itself; the checks here do not.
        bool named = error.starts_with(path + ": ");
        reporter.line(named ? error : path + ": " + error);
    }
    return image;
}

bool same_file(int fd, int other_fd) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && fstat(other_fd, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// /dev/null in place of a closed stdin, stdout or stderr, so that none of efr32sim's own
// descriptors (the signal pipe, a socket, an output file) takes a stream's number: a closed stdin
// reads as an input that has ended, and what goes to a closed stdout or stderr goes nowhere.
void fill_closed_streams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0) {
            continue;
        }
        // The lowest free number: this one, as the lower streams are open by now.
        int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

// The far end of USART0, announced on stderr.
struct Link {
    std::unique_ptr<TerminalLink> link;
    Pacing pacing = Pacing::LineRate;
    TtyLink* own_terminal = nullptr;  // the link, when it is the user's terminal
};

Link open_link(const Options& options, Reporter& reporter) {
    const std::string slower = "send more slowly, or pipe the input to have each byte typed";
    std::string error;
    if (options.pty) {
        std::unique_ptr<PtyLink> pty = PtyLink::create(error);
        if (pty) {
            reporter.set_overrun_advice("the peer's bytes come at line rate, as to a board; " +
                                        slower);
            reporter.line("USART0 is on " + pty->slave_path() + " at " +
                          std::to_string(options.baud) + " 8N1; Ctrl-C here quits");
            if (options.wait_terminal) {
                reporter.line("the core waits at reset until a terminal program opens " +
                              pty->slave_path());
                if (!pty->wait_for_peer()) {
                    return {};  // a signal: main ends by it
                }
            }
            return {std::move(pty), Pacing::LineRate, nullptr};
        }
    } else if (isatty(STDIN_FILENO)) {
        std::unique_ptr<TtyLink> tty = TtyLink::open(STDIN_FILENO, STDOUT_FILENO, error);
        if (tty) {
            if (isatty(STDERR_FILENO)) {
                reporter.set_line_end("\r\n");
            }
            reporter.set_shares_output(same_file(STDOUT_FILENO, STDERR_FILENO));
            reporter.set_overrun_advice("keys come at line rate, as to a board; " + slower);
            reporter.line(options.image_path + " on USART0 at " + std::to_string(options.baud) +
                          " 8N1; Ctrl-] quits");
            TtyLink* own = tty.get();
            return {std::move(tty), Pacing::LineRate, own};
        }
    } else {
        reporter.set_shares_output(same_file(STDOUT_FILENO, STDERR_FILENO));
        reporter.set_overrun_advice(
            "--paste sends at line rate, as a paste into a board's terminal does; without it "
            "each byte is typed when the firmware is ready for it");
        return {std::make_unique<PipeLink>(STDIN_FILENO, STDOUT_FILENO),
                options.paste ? Pacing::LineRate : Pacing::Typed, nullptr};
    }
    reporter.line(error);
    return {};
}

// Why the session ended, what it lost of the terminal's input, and the counters if asked.
void say_last_words(Reporter& reporter, const Chip& chip, Outcome outcome, Stop last_stop,
                    const std::string& output_error, const Options& options) {
    if (outcome == Outcome::OutputLost || outcome == Outcome::VcdLost) {
        reporter.line(output_error);
    }
    if (std::string why = describe_outcome(outcome, chip, last_stop, options.strict);
        !why.empty()) {
        reporter.line(why);
    }
    const Counters counters = chip.counters();
    if (const uint32_t lost = frames_lost(counters); lost > 0) {
        reporter.line(std::to_string(lost) + " frames from the terminal lost (" +
                      std::to_string(counters.rx_overruns) + " RX overruns, " +
                      std::to_string(counters.rx_dropped) +
                      " with the receiver off or not routed)");
    }
    if (options.stats) {
        reporter.stats(chip);
    }
}

int run(const Options& options, bool stdout_open, Reporter& reporter) {
    std::optional<Image> image = load_image(options.image_path, reporter);
    if (!image) {
        return kExitBadImage;
    }
    if (!options.pty && !stdout_open) {
        reporter.line("stdout is closed: the firmware's output has nowhere to go");
        return kExitOutputFailed;
    }
    if (!options.coverage_path.empty()) {
        if (std::optional<std::string> problem =
                coverage_problem(options.coverage_path, options.image_path)) {
            reporter.line(*problem);
            return kExitCoverageFailed;
        }
    }
    Config config;
    config.terminal_baud = options.baud;
    config.trace = options.trace;
    config.strict = options.strict;
    config.coverage = !options.coverage_path.empty();
    // Every output checked against the files the run has before any is written.
    const std::vector<TakenFile> taken = files_in_use(options.image_path);
    if (std::optional<std::string> what =
            options.coverage_path.empty() ? std::nullopt
                                          : output_taken_as(options.coverage_path, taken,
                                                            {{options.vcd_path, "the VCD file"}})) {
        reporter.line("--coverage " + options.coverage_path + ": that is " + *what +
                      "; nothing written");
        return kExitUsage;
    }
    std::unique_ptr<ItmOutput> itm;
    if (!options.itm_path.empty()) {
        std::string error;
        int status = kExitFailure;
        const std::string other = "another output of this run";
        if (itm = ItmOutput::open(options.itm_path, taken,
                                  {{options.vcd_path, other}, {options.coverage_path, other}},
                                  error, status);
            !itm) {
            reporter.line(error);
            return status;
        }
        config.itm = true;
    }
    std::unique_ptr<VcdOutput> vcd;  // outlives the chip, which writes to it up to its end
    if (!options.vcd_path.empty()) {
        std::string error;
        int status = kExitFailure;
        if (vcd = VcdOutput::open(options.vcd_path, taken, error, status); !vcd) {
            reporter.line(error);
            return status;
        }
        config.signals = &vcd->writer();
    }
    std::unique_ptr<Chip> chip;
    try {
        chip = std::make_unique<Chip>(*image, config);
    } catch (const std::exception& error) {
        reporter.line(options.image_path + ": " + error.what());
        return kExitBadImage;
    }

    auto [link, pacing, own_terminal] = open_link(options, reporter);
    if (!link) {
        return kExitFailure;
    }
    set_interrupt_target(chip.get());
    const session::VcdWriter* vcd_writer = vcd ? &vcd->writer() : nullptr;
    session::ItmSink* itm_sink = itm ? &itm->sink() : nullptr;
    RunLoop loop(*chip, *link, reporter,
                 RunSettings{.budget = options.budget,
                             .trace = options.trace,
                             .pacing = pacing,
                             .vcd = vcd_writer,
                             .itm = itm_sink});
    Outcome outcome = Outcome::Quit;
    if (!options.gdb_port) {
        outcome = loop.run();
    } else if (std::optional<Outcome> served = gdb::serve(*chip, *link, reporter,
                                                          {.port = *options.gdb_port,
                                                           .wait = options.gdb_wait,
                                                           .trace = options.trace,
                                                           .pacing = pacing,
                                                           .budget = options.budget,
                                                           .budget_status = kExitBudgetSpent,
                                                           .vcd = vcd_writer,
                                                           .itm = itm_sink})) {
        outcome = *served;
    } else {
        set_interrupt_target(nullptr);
        return kExitFailure;
    }
    set_interrupt_target(nullptr);
    if (own_terminal != nullptr) {
        // The terminal's last line is open only if the firmware left it so and no line of
        // efr32sim's followed on the same terminal; TtyLink ends it, and the last words follow.
        if (reporter.at_line_start()) {
            own_terminal->note_line_start();
        } else {
            own_terminal->note_line_open();
        }
        reporter.output_shown("\r\n");
    }
    std::string output_error = outcome == Outcome::VcdLost ? vcd->failure() : link->output_error();
    if (output_error.empty() && itm_sink != nullptr) {
        output_error = itm_sink->error();
    }
    link.reset();  // the terminal's own settings again before the last words
    reporter.set_line_end("\n");

    say_last_words(reporter, *chip, outcome, loop.last_stop(), output_error, options);
    const uint32_t lost = frames_lost(chip->counters());
    bool coverage_failed = false;
    if (std::string error;
        config.coverage &&
        !coverage::write_tracefile(
            options.image_path,
            std::vector{coverage::TestRuns{coverage_test_name(), {chip->coverage()}}},
            options.coverage_path, error)) {
        reporter.line("--coverage: " + error);
        coverage_failed = true;
    }
    chip.reset();  // its coverage marks written, if the environment asks for them
    if (std::string error; vcd && !vcd->close(error)) {
        if (outcome != Outcome::VcdLost) {
            reporter.line(error);  // the last write failed: the line has not been said yet
        }
        return kExitVcdFailed;
    }
    if (std::string error; vcd && !write_gtkwave_save(options.vcd_path, error)) {
        reporter.line(error);
        return kExitFailure;
    }
    if (outcome == Outcome::Signalled) {
        die_by_signal(pending_signal());
    }
    return coverage_failed ? kExitCoverageFailed : exit_code_for(outcome, lost, options.strict);
}

}  // namespace

int main(int argc, char** argv) {
    Reporter reporter(STDERR_FILENO);
    std::string error;
    std::optional<Options> options =
        parse_options(std::span<const char* const>(argv + 1, static_cast<size_t>(argc - 1)), error);
    if (!options) {
        reporter.line(error + " (see efr32sim --help)");
        return kExitUsage;
    }
    if (options->help || options->version) {
        std::string text = options->help ? help_text() : version_text();
        return write(STDOUT_FILENO, text.data(), text.size()) < 0 ? kExitFailure : kExitOk;
    }
    // Looked at before any descriptor is opened, which could take the number of a closed stream.
    const bool stdout_open = fcntl(STDOUT_FILENO, F_GETFD) >= 0;
    fill_closed_streams();
    install_signal_handlers();
    int status = run(*options, stdout_open, reporter);
    if (pending_signal() != 0) {
        die_by_signal(pending_signal());  // whichever step the signal cut short
    }
    return status;
}
