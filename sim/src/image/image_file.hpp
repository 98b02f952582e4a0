// Reading an image file whole, bounded: only regular files, never blocking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace efr32sim {

// The bytes of the regular file at path, or nullopt and a one-line reason (without the path) for
// anything else: missing, unreadable, a directory, FIFO, device or socket, or more than
// largest bytes. A FIFO or device is refused before it is opened, so nothing waits for a writer.
std::optional<std::vector<uint8_t>> read_image_file(const std::string& path, uint64_t largest,
                                                    std::string& reason);

}  // namespace efr32sim
