// The CPUID the core reports (implementer, variant, part number, revision).
#include "runtime.hpp"

namespace cases {

void read() {
    report::value("cpuid", board::reg(scs::CPUID));
}

}  // namespace cases
