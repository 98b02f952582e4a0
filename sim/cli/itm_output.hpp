// The place --itm names: stderr for "-", else a file, created or emptied, that is none of the
// run's other files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "efr32sim/session/itm_sink.hpp"
#include "output_files.hpp"

namespace efr32sim::cli {

class ItmOutput {
  public:
    // nullptr with a one-line reason in error and the exit status in status if it cannot be
    // opened, or if it is one of taken or one of others (the run's other outputs).
    static std::unique_ptr<ItmOutput> open(const std::string& path,
                                           const std::vector<TakenFile>& taken,
                                           const std::vector<OtherOutput>& others,
                                           std::string& error, int& status);
    ~ItmOutput();
    ItmOutput(const ItmOutput&) = delete;
    ItmOutput& operator=(const ItmOutput&) = delete;

    session::ItmSink& sink() { return sink_; }

  private:
    ItmOutput(int fd, bool own_fd, std::string name);

    int fd_;
    bool own_fd_;
    session::ItmSink sink_;
};

}  // namespace efr32sim::cli
