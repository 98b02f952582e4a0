// The file --vcd names, and the writer that fills it while the chip runs. The file is locked
// while the run has it, so a second run that names it says who has it and writes nothing.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "efr32sim/session/vcd_writer.hpp"
#include "file_sink.hpp"
#include "output_files.hpp"

namespace efr32sim::cli {

class VcdOutput {
  public:
    // Creates the file, or empties it once it is locked; nullptr with a one-line reason in error
    // and the exit status in status if it cannot, or if it is one of taken.
    static std::unique_ptr<VcdOutput> open(const std::string& path,
                                           const std::vector<TakenFile>& taken, std::string& error,
                                           int& status);
    ~VcdOutput();
    VcdOutput(const VcdOutput&) = delete;
    VcdOutput& operator=(const VcdOutput&) = delete;

    session::VcdWriter& writer() { return *writer_; }
    const session::VcdWriter& writer() const { return *writer_; }
    FileId id() const { return id_; }
    // Why a write failed, as one line; empty while none has.
    std::string failure() const;
    // Once the chip is gone (it tells its last changes as it goes): false with a one-line reason
    // in error if a write failed, the file then cut after its last whole line.
    bool close(std::string& error);

  private:
    VcdOutput(std::string path, int fd, FileId id);

    std::string path_;
    int fd_;
    FileId id_;
    FileSink sink_;
    std::ostream stream_;
    std::unique_ptr<session::VcdWriter> writer_;
};

}  // namespace efr32sim::cli
