// efr32sim: runs a firmware image on the emulated EFR32MG12P with a terminal on USART0.
#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "efr32sim/chip.hpp"
#include "efr32sim/gdb/server.hpp"
#include "efr32sim/session/pipe_link.hpp"
#include "efr32sim/session/pty_link.hpp"
#include "efr32sim/session/reporter.hpp"
#include "efr32sim/session/run_loop.hpp"
#include "efr32sim/session/signals.hpp"
#include "efr32sim/session/tty_link.hpp"
#include "exit_codes.hpp"
#include "image_check.hpp"
#include "options.hpp"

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
    if (!image) {
        // Image::load names the file itself; the checks here do not.
        bool named = error.starts_with(path + ": ");
        reporter.line(named ? error : path + ": " + error);
    }
    return image;
}

// The far end of USART0, announced on stderr.
std::unique_ptr<TerminalLink> open_link(const Options& options, Reporter& reporter) {
    std::string error;
    if (options.pty) {
        std::unique_ptr<PtyLink> pty = PtyLink::create(error);
        if (pty) {
            reporter.line("USART0 is on " + pty->slave_path());
            return pty;
        }
    } else if (isatty(STDIN_FILENO)) {
        std::unique_ptr<TtyLink> tty = TtyLink::open(STDIN_FILENO, STDOUT_FILENO, error);
        if (tty) {
            if (isatty(STDERR_FILENO)) {
                reporter.set_line_end("\r\n");
            }
            reporter.line(options.image_path + " on USART0 at " + std::to_string(options.baud) +
                          " 8N1; Ctrl-] quits");
            return tty;
        }
    } else {
        return std::make_unique<PipeLink>(STDIN_FILENO, STDOUT_FILENO);
    }
    reporter.line(error);
    return nullptr;
}

int run(const Options& options, Reporter& reporter) {
    std::optional<Image> image = load_image(options.image_path, reporter);
    if (!image) {
        return kExitBadImage;
    }
    Config config;
    config.terminal_baud = options.baud;
    config.trace = options.trace;
    config.strict = options.strict;
    std::unique_ptr<Chip> chip;
    try {
        chip = std::make_unique<Chip>(*image, config);
    } catch (const std::exception& error) {
        reporter.line(options.image_path + ": " + error.what());
        return kExitBadImage;
    }

    std::unique_ptr<TerminalLink> link = open_link(options, reporter);
    if (!link) {
        return kExitFailure;
    }
    set_interrupt_target(chip.get());
    RunLoop loop(*chip, *link, reporter,
                 RunSettings{.budget = options.budget, .trace = options.trace});
    Outcome outcome = Outcome::Quit;
    if (!options.gdb_port) {
        outcome = loop.run();
    } else if (std::optional<Outcome> served = gdb::serve(*chip, *link, reporter,
                                                          {.port = *options.gdb_port,
                                                           .wait = options.gdb_wait,
                                                           .trace = options.trace,
                                                           .budget = options.budget,
                                                           .budget_status = kExitBudgetSpent})) {
        outcome = *served;
    } else {
        set_interrupt_target(nullptr);
        return kExitFailure;
    }
    set_interrupt_target(nullptr);
    link.reset();  // the terminal's own settings again before the last words
    reporter.set_line_end("\n");

    if (std::string why = describe_outcome(outcome, *chip, loop.last_stop(), options.strict);
        !why.empty()) {
        reporter.line(why);
    }
    if (options.stats) {
        reporter.stats(*chip);
    }
    if (outcome == Outcome::Signalled) {
        die_by_signal(pending_signal());
    }
    return exit_code_for(outcome);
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
    if (options->help) {
        std::string text = help_text();
        return write(STDOUT_FILENO, text.data(), text.size()) < 0 ? kExitFailure : kExitOk;
    }
    install_signal_handlers();
    return run(*options, reporter);
}
