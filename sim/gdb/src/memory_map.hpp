// The memory map gdb reads through qXfer:memory-map:read: flash as flash with its page size (so
// gdb sets hardware breakpoints there and writes it with vFlash packets), RAM, and the peripheral
// and system regions as RAM gdb may read and write.
#pragma once

#include <string>

namespace efr32sim::gdb {

inline constexpr uint32_t kFlashPageBytes = 2048;  // the EFR32MG12's flash page

std::string memory_map_xml();

}  // namespace efr32sim::gdb
