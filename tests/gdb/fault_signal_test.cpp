// The signal gdb is told for a fault, from the CFSR and HFSR the core recorded.
#include <gtest/gtest.h>

#include "efr32sim/gdb/chip_target.hpp"
#include "test_cases.hpp"

namespace efr32sim::gdb {
namespace {

// One row: the two status words given to signal_for_fault and the signal expected back.
struct FaultSignal : test_cases::Named {
    uint32_t cfsr;
    uint32_t hfsr;
    int signal;
};

// HFSR bit 30, FORCED: a configurable fault escalated to HardFault.
constexpr uint32_t kForced = 1u << 30;
// HFSR bit 31, DEBUGEVT: a debug event, such as a BKPT, with no debugger enabled to take it.
constexpr uint32_t kDebugEvent = 1u << 31;

class FaultSignals : public ::testing::TestWithParam<FaultSignal> {};

TEST_P(FaultSignals, FollowTheFaultStatus) {
    EXPECT_EQ(signal_for_fault(GetParam().cfsr, GetParam().hfsr), GetParam().signal);
}

// CFSR holds MemManage status in bits 0-7, BusFault in 8-15 and UsageFault in 16-31, so 1u << 9 |
// 1u << 15 is PRECISERR with BFARVALID. The nocp row leaves HFSR at 0, so the signal must come
// from CFSR without FORCED; the bkpt row leaves CFSR at 0, so only HFSR can decide it.
INSTANTIATE_TEST_SUITE_P(Causes, FaultSignals,
                         ::testing::Values(FaultSignal{"undefinstr", 1u << 16, kForced, kSigIll},
                                           FaultSignal{"invstate", 1u << 17, kForced, kSigIll},
                                           FaultSignal{"invpc", 1u << 18, kForced, kSigIll},
                                           FaultSignal{"nocp", 1u << 19, 0, kSigIll},
                                           FaultSignal{"unaligned", 1u << 24, kForced, kSigBus},
                                           FaultSignal{"divbyzero", 1u << 25, kForced, kSigFpe},
                                           FaultSignal{"precise_bus_error", 1u << 9 | 1u << 15,
                                                       kForced, kSigSegv},
                                           FaultSignal{"execute_never", 1u << 0, kForced, kSigSegv},
                                           FaultSignal{"bkpt", 0, kDebugEvent, kSigTrap}),
                         test_cases::ParamName());

}  // namespace
}  // namespace efr32sim::gdb
