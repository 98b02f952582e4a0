#include "efr32sim/session/itm_sink.hpp"

#include <cerrno>
#include <cstring>

#include "efr32sim/session/fd_io.hpp"

namespace efr32sim::session {

void ItmSink::write(std::string_view bytes) {
    if (bytes.empty() || !error_.empty()) {
        return;
    }
    if (!write_all(fd_, bytes) && errno != EINTR) {
        error_ = "cannot write the ITM's output to " + name_ + ": " + std::strerror(errno);
    }
}

}  // namespace efr32sim::session
