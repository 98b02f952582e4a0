#include "efr32sim/session/tty_link.hpp"

#include "efr32sim/session/fd_io.hpp"
#include "efr32sim/session/raw_mode.hpp"

namespace efr32sim::session {

std::unique_ptr<TtyLink> TtyLink::open(int input_fd, int output_fd, std::string& error) {
    if (!enter_raw_mode(input_fd, error)) {
        return nullptr;
    }
    return std::unique_ptr<TtyLink>(new TtyLink(input_fd, output_fd));
}

TtyLink::~TtyLink() {
    if (last_written_ != '\n' && output_error_.empty()) {
        write_all(output_fd_, "\r\n");
    }
    restore_terminal();
}

bool TtyLink::wait_input(int timeout_ms) {
    if (at_end()) {
        return true;
    }
    return wait_fd(input_fd_, false, timeout_ms) == FdEvent::Readable;
}

std::string TtyLink::read_available(size_t max_bytes) {
    if (at_end()) {
        return {};
    }
    std::string bytes = read_now(input_fd_, max_bytes, ended_);
    if (size_t quit_at = bytes.find(kQuitKey); quit_at != std::string::npos) {
        quit_ = true;
        bytes.resize(quit_at);
    }
    return bytes;
}

void TtyLink::write(std::string_view bytes) {
    if (bytes.empty() || !output_error_.empty()) {
        return;
    }
    output_error_ = output_failure(output_fd_, bytes);
    last_written_ = bytes.back();
}

}  // namespace efr32sim::session
