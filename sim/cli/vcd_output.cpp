#include "vcd_output.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exit_codes.hpp"

namespace efr32sim::cli {

std::unique_ptr<VcdOutput> VcdOutput::open(const std::string& path,
                                           const std::vector<TakenFile>& taken, std::string& error,
                                           int& status) {
    status = kExitFailure;
    // Not emptied yet: the file may be the image, or another run's.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = path + ": cannot write the VCD file: " + std::strerror(errno);
        return nullptr;
    }
    const FileId id = file_id(fd).value_or(FileId{});
    if (std::optional<std::string> what = taken_as(id, taken)) {
        error = "--vcd " + path + ": that is " + *what + "; nothing written";
        status = kExitUsage;
        ::close(fd);
        return nullptr;
    }
    // A device (/dev/null) is shared and cannot be emptied: only a regular file is locked and cut.
    struct stat file;
    const bool regular = fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
    if (regular && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = path + ": " +
                (errno == EWOULDBLOCK
                     ? "locked by " + lock_holder(id) + ", which writes it"
                     : std::string("cannot lock the VCD file: ") + std::strerror(errno)) +
                "; nothing written";
        ::close(fd);
        return nullptr;
    }
    if (regular && ftruncate(fd, 0) != 0) {
        error = path + ": cannot write the VCD file: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<VcdOutput> output(new VcdOutput(path, fd, id));
    if (!output->writer_->ok()) {  // the header is written at once
        error = path + ": cannot write the VCD file: " + std::strerror(output->sink_.error());
        return nullptr;
    }
    return output;
}

VcdOutput::VcdOutput(std::string path, int fd, FileId id)
    : path_(std::move(path)),
      fd_(fd),
      id_(id),
      sink_(fd),
      stream_(&sink_),
      writer_(std::make_unique<session::VcdWriter>(stream_)) {}

VcdOutput::~VcdOutput() {
    writer_.reset();  // its last bytes go out while the file is open
    ::close(fd_);
}

std::string VcdOutput::failure() const {
    if (sink_.error() == 0) {
        return {};
    }
    return path_ + ": writing the VCD file failed: " + std::strerror(sink_.error());
}

bool VcdOutput::close(std::string& error) {
    writer_->flush();
    if (sink_.error() == 0) {
        return true;
    }
    error = failure();
    if (!sink_.cut_to_whole_lines()) {
        error += "; and it cannot be cut after its last whole line: " +
                 std::string(std::strerror(errno));
    }
    return false;
}

}  // namespace efr32sim::cli
