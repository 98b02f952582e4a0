/*
 * Builds the XML map that tells gdb which addresses exist and how to write them: flash goes
 * through the vFlash packets in blocks of kFlashPageBytes, the other regions through plain memory
 * writes.
 */
#include "memory_map.hpp"

#include <cstdint>
#include <cstdio>

#include "efr32sim/chip.hpp"

namespace efr32sim::gdb {
namespace {

// Device registers are listed as "ram" too, the map's type for memory that can be read and written
// directly.
constexpr uint32_t kPeripheralBase = 0x40000000;
constexpr uint32_t kPeripheralSize = 0x20000000;
constexpr uint32_t kSystemBase = 0xE0000000;  // the Private Peripheral Bus, the SCS in it
constexpr uint32_t kSystemSize = 0x00100000;

// Leaves the tag open: the caller ends it with "/>", or with ">" and the blocksize property for
// flash.
std::string region(const char* type, uint32_t start, uint32_t length) {
    char text[96];
    std::snprintf(text, sizeof text, "  <memory type=\"%s\" start=\"0x%x\" length=\"0x%x\"", type,
                  start, length);
    return text;
}

}  // namespace

std::string memory_map_xml() {
    char page[64];
    std::snprintf(page, sizeof page, "<property name=\"blocksize\">0x%x</property>",
                  kFlashPageBytes);
    return "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
           "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
           "<memory-map>\n" +
           region("flash", kFlashBase, kFlashSize) + ">" + page + "</memory>\n" +
           region("ram", kRamBase, kRamSize) + "/>\n" +
           region("ram", kPeripheralBase, kPeripheralSize) + "/>\n" +
           region("ram", kSystemBase, kSystemSize) + "/>\n" + "</memory-map>\n";
}

}  // namespace efr32sim::gdb
