#include "vcd_output.hpp"

#include <cerrno>
#include <cstring>

namespace efr32sim::cli {

std::unique_ptr<VcdOutput> VcdOutput::open(const std::string& path, std::string& error) {
    errno = 0;
    std::unique_ptr<VcdOutput> output(new VcdOutput(path));
    if (!output->file_.is_open() || !output->writer_.ok()) {
        error = path + ": cannot write the VCD file" +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return nullptr;
    }
    return output;
}

bool VcdOutput::close(std::string& error) {
    errno = 0;
    file_.close();
    if (file_.fail()) {
        error = path_ + ": writing the VCD file failed" +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    return true;
}

}  // namespace efr32sim::cli
