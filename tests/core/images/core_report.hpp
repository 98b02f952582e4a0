// The one text format every core fixture reports in, line by line:
//   case <family>_<case>                   at reset
//   exception <n> return <EXC_RETURN>      at each handler entry, in the order taken; a fault
//       handler (3-6) adds " cfsr <CFSR> hfsr <HFSR>", then " mmfar <MMFAR>" if MMARVALID and
//       " bfar <BFAR>" if BFARVALID
//   <name> <value>                         what a case computed or saw
//   <note>                                 where a case got to
//   end                                    the last line: the core then branches to itself
// Words are eight lower-case hex digits; exception numbers are decimal.
#pragma once

#include <stdint.h>

#include "console.hpp"
#include "scs_registers.hpp"

namespace report {

inline void decimal(uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        console::put(digits[--count]);
    }
}

inline bool is_fault(uint32_t exception) {
    return exception >= scs::kHardFault && exception <= scs::kUsageFault;
}

inline void exception(uint32_t number, uint32_t exc_return) {
    console::text("exception ");
    decimal(number);
    console::text(" return ");
    console::hex(exc_return);
    if (is_fault(number)) {
        const uint32_t cfsr = board::reg(scs::CFSR);
        console::text(" cfsr ");
        console::hex(cfsr);
        console::text(" hfsr ");
        console::hex(board::reg(scs::HFSR));
        if ((cfsr & scs::CFSR_MMARVALID) != 0) {
            console::text(" mmfar ");
            console::hex(board::reg(scs::MMFAR));
        }
        if ((cfsr & scs::CFSR_BFARVALID) != 0) {
            console::text(" bfar ");
            console::hex(board::reg(scs::BFAR));
        }
    }
    console::put('\n');
}

inline void value(const char* name, uint32_t word) {
    console::text(name);
    console::put(' ');
    console::hex(word);
    console::put('\n');
}

inline void note(const char* text) {
    console::text(text);
    console::put('\n');
}

[[noreturn]] inline void end() {
    console::text("end\n");
    console::flush();
    for (;;) {
    }
}

}  // namespace report
