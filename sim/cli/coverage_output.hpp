// The file --coverage names: whether it can be written, asked before the run so that a bad path
// or an image without debug information is said at once, not after the session.
#pragma once

#include <optional>
#include <string>

namespace efr32sim::cli {

// Why the tracefile could not be written at path for the image at image_path, as one line, or
// nullopt. Nothing is left behind: a file created to try the path is removed again.
std::optional<std::string> coverage_problem(const std::string& path, const std::string& image_path);

}  // namespace efr32sim::cli
