#include "efr32sim/gdb/target_description.hpp"

#include "efr32sim/gdb/system_registers.hpp"

namespace efr32sim::gdb {

std::string_view system_reg_name(int regnum) {
    static constexpr std::string_view kNames[kSystemRegCount] = {"msp",     "psp",       "primask",
                                                                 "basepri", "faultmask", "control"};
    const int index = regnum - kMspRegnum;
    return index >= 0 && index < kSystemRegCount ? kNames[index] : std::string_view{};
}

std::string target_description_xml(bool with_fpu) {
    std::string xml =
        R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>arm</architecture>
  <feature name="org.gnu.gdb.arm.m-profile">
    <reg name="r0" bitsize="32" regnum="0"/>
    <reg name="r1" bitsize="32"/>
    <reg name="r2" bitsize="32"/>
    <reg name="r3" bitsize="32"/>
    <reg name="r4" bitsize="32"/>
    <reg name="r5" bitsize="32"/>
    <reg name="r6" bitsize="32"/>
    <reg name="r7" bitsize="32"/>
    <reg name="r8" bitsize="32"/>
    <reg name="r9" bitsize="32"/>
    <reg name="r10" bitsize="32"/>
    <reg name="r11" bitsize="32"/>
    <reg name="r12" bitsize="32"/>
    <reg name="sp" bitsize="32" type="data_ptr"/>
    <reg name="lr" bitsize="32"/>
    <reg name="pc" bitsize="32" type="code_ptr"/>
    <reg name="xpsr" bitsize="32" regnum="16"/>
  </feature>
  <feature name="org.gnu.gdb.arm.m-system">
)";
    for (int regnum = kMspRegnum; regnum < kMspRegnum + kSystemRegCount; ++regnum) {
        const bool pointer = regnum < kMspRegnum + 2;
        xml += "    <reg name=\"" + std::string(system_reg_name(regnum)) +
               "\" bitsize=\"32\" regnum=\"" + std::to_string(regnum) + "\"" +
               (pointer ? " type=\"data_ptr\"" : "") + " group=\"system\"/>\n";
    }
    xml += "  </feature>\n";
    if (with_fpu) {
        xml += "  <feature name=\"org.gnu.gdb.arm.vfp\">\n";
        for (int d = 0; d < kFpDoubleCount; ++d) {
            xml += "    <reg name=\"d" + std::to_string(d) +
                   "\" bitsize=\"64\" type=\"ieee_double\" regnum=\"" +
                   std::to_string(kD0Regnum + d) + "\"/>\n";
        }
        xml += "    <reg name=\"fpscr\" bitsize=\"32\" type=\"int\" group=\"float\" regnum=\"" +
               std::to_string(kFpscrRegnum) + "\"/>\n  </feature>\n";
    }
    xml += "</target>\n";
    return xml;
}

}  // namespace efr32sim::gdb
