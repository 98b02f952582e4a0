#include "coverage_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "efr32sim/coverage/debug_info.hpp"

namespace efr32sim::cli {

std::optional<std::string> coverage_problem(const std::string& path,
                                            const std::string& image_path) {
    // An existing file is opened without truncating it; a new one is created and removed.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    if (fd < 0) {
        return "--coverage: " + path + ": " + std::strerror(errno);
    }
    ::close(fd);
    if (created) {
        ::unlink(path.c_str());
    }
    std::string error;
    if (!coverage::read_debug_info(image_path, error)) {
        return "--coverage: " + error;
    }
    return std::nullopt;
}

}  // namespace efr32sim::cli
