// The file --vcd names, and the writer that fills it while the chip runs.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "efr32sim/session/vcd_writer.hpp"

namespace efr32sim::cli {

class VcdOutput {
  public:
    // Creates or truncates the file; nullptr with a one-line reason in error if it cannot.
    static std::unique_ptr<VcdOutput> open(const std::string& path, std::string& error);

    session::VcdWriter& writer() { return writer_; }
    // Once the chip is gone (it tells its last changes as it goes): false with a one-line
    // reason in error if a write failed.
    bool close(std::string& error);

  private:
    explicit VcdOutput(std::string path) : path_(std::move(path)), file_(path_, std::ios::binary) {}

    std::string path_;
    std::ofstream file_;
    session::VcdWriter writer_{file_};
};

}  // namespace efr32sim::cli
