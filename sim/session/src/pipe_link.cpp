#include "efr32sim/session/pipe_link.hpp"

#include <cerrno>
#include <cstring>

#include "efr32sim/session/fd_io.hpp"

namespace efr32sim::session {

bool PipeLink::wait_input(int timeout_ms) {
    if (ended_) {
        return true;
    }
    return wait_fd(input_fd_, false, timeout_ms) == FdEvent::Readable;
}

std::string PipeLink::read_available(size_t max_bytes) {
    if (ended_) {
        return {};
    }
    return read_now(input_fd_, max_bytes, ended_);
}

void PipeLink::output_gone() {
    if (output_error_.empty()) {
        output_error_ = std::string("cannot write the firmware's output: ") + std::strerror(EPIPE);
    }
}

void PipeLink::write(std::string_view bytes) {
    if (output_error_.empty()) {
        output_error_ = output_failure(output_fd_, bytes);
    }
}

}  // namespace efr32sim::session
