// The GTKWave save file written beside a --vcd file (FILE.gtkw): PA0 and PA1 first, named TX and
// RX, then TXBL and RXDATAV, zoomed to the first frames on the line, so that `gtkwave FILE.gtkw`
// opens ready to read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace efr32sim::cli {

// The time of the first change of PA0 or PA1 after reset, read from the head of the VCD file
// (the first frame's start bit); nullopt if there is none in its first MiB.
std::optional<uint64_t> first_frame_ns(const std::string& vcd_path);

// The save file's text for the VCD file at vcd_path (made absolute), with the view starting a
// little before first_frame and spanning the first frames of it.
std::string gtkwave_save_text(const std::string& vcd_path, std::optional<uint64_t> first_frame);

// Writes vcd_path + ".gtkw"; false with a one-line reason in error.
bool write_gtkwave_save(const std::string& vcd_path, std::string& error);

}  // namespace efr32sim::cli
