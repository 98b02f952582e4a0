// gdb's `monitor` commands (qRcmd), named as OpenOCD names them: reset, reset halt, halt, fault,
// help.
#pragma once

#include <string>
#include <string_view>

#include "efr32sim/gdb/target.hpp"

namespace efr32sim::gdb {

struct MonitorReply {
    std::string text;    // shown by gdb as it is
    bool reset = false;  // the core was reset: it stops at its reset vector
    bool known = true;   // false: no such command (the text says so)
};

MonitorReply monitor_command(Target& target, std::string_view command);

}  // namespace efr32sim::gdb
