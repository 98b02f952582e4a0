// The target description gdb reads through qXfer:features:read:target.xml.
#pragma once

#include <string>

namespace efr32sim::gdb {

// An ARM M-profile core: r0-r12, sp, lr, pc, xpsr numbered 0 to 16, the system registers
// (org.gnu.gdb.arm.m-system), and with_fpu, D0-D15 and FPSCR (org.gnu.gdb.arm.vfp).
std::string target_description_xml(bool with_fpu);

}  // namespace efr32sim::gdb
