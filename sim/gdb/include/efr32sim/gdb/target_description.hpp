// The target description gdb reads through qXfer:features:read:target.xml.
#pragma once

#include <string_view>

namespace efr32sim::gdb {

// An ARM M-profile core: r0-r12, sp, lr, pc, xpsr numbered 0 to 16.
std::string_view target_description_xml();

}  // namespace efr32sim::gdb
