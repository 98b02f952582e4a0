#include "image/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace efr32sim {
namespace {

std::string too_large(uint64_t largest) {
    return "is larger than " + std::to_string(largest >> 20) + " MiB: too large for an image";
}

// Why a file of this kind and size is no image, or nullopt.
std::optional<std::string> refusal(const struct stat& status, uint64_t largest) {
    if (S_ISDIR(status.st_mode)) {
        return "is a directory";
    }
    if (S_ISFIFO(status.st_mode)) {
        return "is a FIFO, not a file";
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return "is a device, not a file";
    }
    if (!S_ISREG(status.st_mode)) {
        return "is not a regular file";
    }
    if (static_cast<uint64_t>(status.st_size) > largest) {
        return too_large(largest);
    }
    return std::nullopt;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::optional<std::vector<uint8_t>> read_image_file(const std::string& path, uint64_t largest,
                                                    std::string& reason) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        reason = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (std::optional<std::string> why = refusal(status, largest)) {
        reason = *why;
        return std::nullopt;
    }
    // The path may name something else by now: O_NONBLOCK keeps open() of a FIFO from waiting for
    // a writer, and fstat() judges what was opened.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    const Descriptor file(fd);
    if (::fstat(file.get(), &status) != 0) {
        reason = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (std::optional<std::string> why = refusal(status, largest)) {
        reason = *why;
        return std::nullopt;
    }
    // st_size is a hint only (files in /proc say 0 and have bytes; a file may grow while it is
    // read), so the read itself stops one byte past the bound.
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > largest) {
                reason = too_large(largest);
                return std::nullopt;
            }
            bytes.resize(std::min<uint64_t>(largest + 1, 2 * bytes.size() + 4096));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = std::string("cannot read: ") + std::strerror(errno);
            return std::nullopt;
        }
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace efr32sim
