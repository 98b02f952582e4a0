#include "efr32sim/gdb/server.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "efr32sim/gdb/chip_target.hpp"
#include "efr32sim/gdb/socket.hpp"
#include "efr32sim/gdb/stub.hpp"
#include "efr32sim/session/run_loop.hpp"
#include "efr32sim/session/signals.hpp"

namespace efr32sim::gdb {
namespace {

// What one turn reads from the client: with its replies, a bound on the work and memory a client
// that sends without pause can cause between two chunks of the run.
constexpr size_t kReceivePerTurn = 4096;
// Replies a client has not taken yet; beyond this it is not reading, and is dropped rather than
// let it hold the core, the terminal or memory.
constexpr size_t kMaxUnsent = 1 << 20;
// Connections taken from the listener in one turn; a second client is closed at once.
constexpr int kAcceptsPerTurn = 64;
// Turns that serving a client that hung up may take: the most a socket's receive queue holds.
constexpr int kTurnsToEnd = (8 << 20) / int(kReceivePerTurn);

// Stops that one instruction can end with and gdb must hear about as such.
bool is_reported(Stop stop) {
    return stop == Stop::Watchpoint || stop == Stop::Held || stop == Stop::Lockup;
}

class Session {
  public:
    Session(Chip& chip, session::TerminalLink& link, session::Reporter& reporter,
            const ServerSettings& settings, Socket listener)
        : chip_(chip),
          link_(link),
          reporter_(reporter),
          settings_(settings),
          listener_(std::move(listener)),
          target_(chip, [&reporter](const std::string& line) { reporter.line(line); }),
          feed_(chip, link, settings.pacing),
          halted_(settings.wait) {}

    session::Outcome run();

  private:
    struct Client {
        Client(Socket connection, Target& target) : socket(std::move(connection)), stub(target) {}
        Socket socket;
        Stub stub;
        std::string unsent;
        bool lost = false;
    };

    void run_chunk();
    void wait_for_events(int timeout_ms);
    void attach(Socket connection);
    void serve_client();
    void handle(const Request& request);
    void resume_continue(std::optional<uint32_t> address);
    void resume_step(std::optional<uint32_t> address);
    void halt_and_report(Stop stop);
    bool budget_ended();
    void drop_client(const char* why);
    void send(std::string_view bytes);
    void flush();
    void drop_broken_client();
    void accept_waiting();
    // True once the attached client's peer has closed its end: what it sent is all there is.
    bool client_hung_up() const;
    // Serves what a client that hung up sent before it went, then drops it.
    void serve_to_end();
    void feed_terminal();
    void pass_output();
    void announce_hold();

    Chip& chip_;
    session::TerminalLink& link_;
    session::Reporter& reporter_;
    ServerSettings settings_;
    Socket listener_;
    ChipTarget target_;
    session::TerminalFeed feed_;
    std::optional<Client> client_;
    bool halted_;           // gdb has the core stopped (or it waits for the first client)
    bool idle_ = false;     // running, but nothing changes until input, a client or a signal
    bool feeding_ = false;  // from the firmware's first wait for input on, as without gdb
    bool killed_ = false;
    bool budget_spent_ = false;
    Stop last_stop_ = Stop::BudgetSpent;
    std::string last_hold_;
};

session::Outcome Session::run() {
    for (;;) {
        if (session::pending_signal() != 0) {
            return session::Outcome::Signalled;
        }
        if (killed_ || link_.quit_requested()) {
            return session::Outcome::Quit;
        }
        if (!link_.output_error().empty() ||
            (settings_.itm != nullptr && !settings_.itm->error().empty())) {
            return session::Outcome::OutputLost;
        }
        if (settings_.vcd != nullptr && !settings_.vcd->ok()) {
            return session::Outcome::VcdLost;
        }
        drop_broken_client();
        if (budget_spent_) {
            return session::Outcome::BudgetSpent;
        }
        bool running = !halted_ && !idle_;
        if (running) {
            run_chunk();
        }
        wait_for_events(running ? 0 : -1);
    }
}

void Session::run_chunk() {
    const uint64_t done = chip_.counters().instructions;
    last_stop_ = chip_.run(feed_.chunk(
        done < settings_.budget ? std::min(settings_.chunk, settings_.budget - done) : 0));
    pass_output();
    switch (last_stop_) {
        case Stop::BudgetSpent:
            budget_ended();
            break;
        case Stop::Interrupted:  // by a signal: the loop ends the session
            break;
        case Stop::WaitingForInput:
            feeding_ = true;
            idle_ = !chip_.input_pending();
            break;
        case Stop::Stalled:
            idle_ = true;
            break;
        case Stop::Held:
        case Stop::Lockup:
            announce_hold();
            if (client_ && chip_.held_report().value_or(HeldReport{}).faulted) {
                halt_and_report(last_stop_);
            } else {
                idle_ = true;  // as on a board: the core spins until someone looks
            }
            break;
        case Stop::Breakpoint:
        case Stop::Watchpoint:
        case Stop::Returned:
            if (client_) {
                halt_and_report(last_stop_);
            }
            break;
    }
}

void Session::wait_for_events(int timeout_ms) {
    std::vector<pollfd> fds;
    fds.push_back({listener_.fd(), POLLIN, 0});
    int client_index = -1, link_index = -1;
    if (client_) {
        client_index = int(fds.size());
        short events = short(POLLIN | (client_->unsent.empty() ? 0 : POLLOUT));
        fds.push_back({client_->socket.fd(), events, 0});
    }
    if (feeding_ && !link_.at_end() && link_.input_fd() >= 0 && feed_.wants_input()) {
        link_index = int(fds.size());
        fds.push_back({link_.input_fd(), POLLIN, 0});
    }
    if (session::signal_wake_fd() >= 0) {
        fds.push_back({session::signal_wake_fd(), POLLIN, 0});
    }
    // The terminal's reader going away ends the session, as the next write to it would; the core
    // may wait for input that never comes, with nothing to write.
    int output_index = -1;
    if (link_.output_fd() >= 0) {
        output_index = int(fds.size());
        fds.push_back({link_.output_fd(), 0, 0});
    }
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) {
        return;  // nothing yet, or a signal: the loop looks again
    }
    // The client first: one that has just gone is dropped before the next one is taken.
    if (client_index >= 0 && client_) {
        short revents = fds[size_t(client_index)].revents;
        if (revents & POLLOUT) {
            flush();
        }
        if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            serve_client();
        }
    }
    if (fds[0].revents != 0) {
        accept_waiting();
    }
    if (link_index >= 0 && fds[size_t(link_index)].revents != 0) {
        feed_terminal();
    }
    if (output_index >= 0 && (fds[size_t(output_index)].revents & (POLLERR | POLLHUP)) != 0) {
        link_.output_gone();
    }
}

void Session::accept_waiting() {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        Socket connection = accept_connection(listener_);
        if (!connection.valid()) {
            return;
        }
        if (client_ && client_hung_up()) {
            serve_to_end();  // a user who quits gdb and starts it again gets in
        }
        if (!client_) {
            attach(std::move(connection));
        }  // else: a second client while one is attached is closed at once
    }
}

bool Session::client_hung_up() const {
    pollfd fd = {client_->socket.fd(), POLLRDHUP, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void Session::serve_to_end() {
    for (int turn = 0; client_ && turn < kTurnsToEnd; ++turn) {
        serve_client();
    }
    if (client_) {
        drop_client("gdb went away; the core runs on");
    }
}

void Session::attach(Socket connection) {
    client_.emplace(std::move(connection), target_);
    chip_.set_debugger_attached(true);
    reporter_.line("gdb attached");
    halted_ = true;
    bool held = last_stop_ == Stop::Held || last_stop_ == Stop::Lockup;
    // A core stopped anywhere but in a held fault handler reads as a plain SIGTRAP stop.
    client_->stub.set_stop(target_.stop_event(held ? last_stop_ : Stop::Breakpoint));
}

void Session::serve_client() {
    std::optional<std::string> bytes = receive_now(client_->socket, kReceivePerTurn);
    if (!bytes) {
        drop_client("gdb went away; the core runs on");
        return;
    }
    send(client_->stub.receive(*bytes));
    while (std::optional<Request> request = client_->stub.take_request()) {
        if (halted_ || request->kind == Request::Kill || request->kind == Request::Detach) {
            handle(*request);
        }
        if (!client_) {
            return;
        }
    }
    if (client_->stub.take_interrupt() && !halted_) {
        halt_and_report(Stop::Interrupted);
    }
    drop_broken_client();
}

void Session::handle(const Request& request) {
    switch (request.kind) {
        case Request::Continue:
            resume_continue(request.address);
            break;
        case Request::Step:
            resume_step(request.address);
            break;
        case Request::Kill:
            reporter_.line("killed by gdb");
            killed_ = true;
            client_.reset();
            break;
        case Request::Detach:
            drop_client("gdb detached; the core runs on");
            break;
    }
}

void Session::resume_continue(std::optional<uint32_t> address) {
    target_.resume_view();
    if (address) {
        chip_.set_reg(kPc, *address);
    }
    if (target_.at_breakpoint()) {
        // Off the breakpoint first; a stop on the way (or the next breakpoint) ends the resume.
        Stop stop = target_.step();
        pass_output();
        if (budget_ended()) {
            return;
        }
        if (is_reported(stop)) {
            halt_and_report(stop);
            return;
        }
        if (target_.at_breakpoint()) {
            halt_and_report(Stop::Breakpoint);
            return;
        }
    }
    halted_ = false;
    idle_ = false;
}

void Session::resume_step(std::optional<uint32_t> address) {
    target_.resume_view();
    if (address) {
        chip_.set_reg(kPc, *address);
    }
    Stop stop = target_.step();
    pass_output();
    if (stop == Stop::WaitingForInput) {
        feeding_ = true;
    }
    if (budget_ended()) {
        return;
    }
    halt_and_report(is_reported(stop) ? stop : Stop::Breakpoint);  // a plain step is a SIGTRAP
}

void Session::halt_and_report(Stop stop) {
    halted_ = true;
    if (client_) {
        send(client_->stub.report_stop(target_.stop_event(stop)));
    }
}

void Session::drop_broken_client() {
    if (client_ && client_->lost) {
        drop_client("gdb connection lost; the core runs on");
    } else if (client_ && client_->unsent.size() > kMaxUnsent) {
        drop_client("gdb client does not read its replies; dropped, the core runs on");
    }
}

// Once the core has run its budget the session ends; a client waiting for the core to stop hears
// that it exited.
bool Session::budget_ended() {
    if (chip_.counters().instructions < settings_.budget) {
        return false;
    }
    if (client_) {
        send(client_->stub.report_exit(settings_.budget_status));
    }
    budget_spent_ = true;
    halted_ = true;
    return true;
}

void Session::drop_client(const char* why) {
    if (client_ && !client_->lost) {
        flush();  // a last reply (detach's OK) goes out if the connection takes it now
    }
    target_.clear_points();
    target_.resume_view();
    client_.reset();
    chip_.set_debugger_attached(false);
    halted_ = false;
    idle_ = false;
    reporter_.line(why);
}

void Session::send(std::string_view bytes) {
    if (client_ && !bytes.empty() && !client_->lost) {
        client_->unsent.append(bytes);
        flush();
    }
}

void Session::flush() {
    if (std::optional<size_t> sent = send_now(client_->socket, client_->unsent)) {
        client_->unsent.erase(0, *sent);
    } else {
        client_->lost = true;
    }
}

void Session::feed_terminal() {
    if (link_.wait_input(0) && feed_.take()) {
        idle_ = false;
    }
}

void Session::pass_output() {
    session::pass_output(chip_, link_, reporter_, settings_.trace, settings_.itm);
}

void Session::announce_hold() {
    std::optional<HeldReport> report = chip_.held_report();
    std::string text = report ? report->to_string() : std::string("core locked up");
    if (text != last_hold_) {
        reporter_.line(text);
        last_hold_ = text;
    }
}

}  // namespace

std::optional<session::Outcome> serve(Chip& chip, session::TerminalLink& link,
                                      session::Reporter& reporter, const ServerSettings& settings) {
    std::string error;
    std::optional<Socket> listener = listen_on_loopback(settings.port, error);
    if (!listener) {
        reporter.line(error);
        return std::nullopt;
    }
    std::string where = "gdb server on 127.0.0.1:" + std::to_string(bound_port(*listener));
    reporter.line(settings.wait ? where + "; the core waits at its reset vector for gdb" : where);
    Session session(chip, link, reporter, settings, std::move(*listener));
    return session.run();
}

}  // namespace efr32sim::gdb
