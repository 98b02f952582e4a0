#include "itm_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exit_codes.hpp"

namespace efr32sim::cli {

std::unique_ptr<ItmOutput> ItmOutput::open(const std::string& path,
                                           const std::vector<TakenFile>& taken,
                                           const std::vector<OtherOutput>& others,
                                           std::string& error, int& status) {
    if (path == "-") {
        return std::unique_ptr<ItmOutput>(new ItmOutput(STDERR_FILENO, false, "stderr"));
    }
    status = kExitUsage;
    if (std::optional<std::string> what = output_taken_as(path, taken, others)) {
        error = "--itm " + path + ": that is " + *what + "; nothing written";
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "--itm " + path + ": " + std::strerror(errno);
        status = kExitFailure;
        return nullptr;
    }
    return std::unique_ptr<ItmOutput>(new ItmOutput(fd, true, path));
}

ItmOutput::ItmOutput(int fd, bool own_fd, std::string name)
    : fd_(fd), own_fd_(own_fd), sink_(fd, std::move(name), !own_fd) {}

ItmOutput::~ItmOutput() {
    if (own_fd_) {
        close(fd_);
    }
}

}  // namespace efr32sim::cli
