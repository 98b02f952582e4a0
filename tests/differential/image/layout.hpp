// Where a generated program and its runtime keep their state: fixed RAM addresses, the same on
// both machines and known to the generator, so that a program's pointers, its stacked frames and
// its report never depend on how the two images were linked.
#pragma once

#include <stdint.h>

namespace layout {

inline constexpr uint32_t kMainStackTop = 0x20008000;
inline constexpr uint32_t kProcessStackTop = 0x2000C000;

// The data a program loads and stores: filled with a pattern from the program's seed at reset,
// hashed into the report at the end.
inline constexpr uint32_t kScratch = 0x20010000;
inline constexpr uint32_t kScratchSize = 0x1000;

// The runtime's state.
inline constexpr uint32_t kState = 0x20011000;
inline constexpr uint32_t kCheckHash = kState + 0x00;    // registers at every checkpoint, folded
inline constexpr uint32_t kCheckCount = kState + 0x04;   // checkpoints passed
inline constexpr uint32_t kRecordCount = kState + 0x08;  // exceptions taken (records kept: fewer)
inline constexpr uint32_t kFinalRegs = kState + 0x40;    // the words of Final
inline constexpr uint32_t kFinalFp = kState + 0x100;     // s0-s31, FPSCR; valid if kFpSaved
inline constexpr uint32_t kFpSaved = kState + 0x0C;

// What a handler does besides logging, one-shot, per exception number: two words each, the
// NVIC_ISPR0 bits to set and the flags below. The handler clears the pair before it acts.
inline constexpr uint32_t kActions = 0x20011800;
inline constexpr uint32_t kActionCount = 48;
inline constexpr uint32_t kActionPendSv = 1u << 0;     // set PENDSVSET
inline constexpr uint32_t kActionUseFp = 1u << 1;      // run an FP instruction (lazy stacking)
inline constexpr uint32_t kActionStopTick = 1u << 2;   // turn SysTick off and drop its pending tick
inline constexpr uint32_t kActionBadReturn = 1u << 3;  // return with a reserved EXC_RETURN
// The EXC_RETURN a handler refused with kActionBadReturn should have used: the UsageFault that
// follows returns with it.
inline constexpr uint32_t kSavedReturn = kState + 0x14;
// Where a thread resumes after an exception entry that could not stack (the program sets it):
// the fault handler puts a frame returning there on a good process stack.
inline constexpr uint32_t kResumeAt = kState + 0x18;
// The SVC immediate whose handler clears CONTROL.nPRIV.
inline constexpr uint32_t kSvcPrivilege = 255;

// The log: one record of kRecordWords per exception taken, in order.
inline constexpr uint32_t kLog = 0x20012000;
inline constexpr uint32_t kRecordWords = 16;
inline constexpr uint32_t kMaxRecords = 96;

// A record's words.
enum Record : uint32_t {
    kRecException,
    kRecR0,  // the eight stacked words: r0-r3, r12, lr, pc, xpsr
    kRecR1,
    kRecR2,
    kRecR3,
    kRecR12,
    kRecLr,
    kRecPc,
    kRecXpsr,
    kRecExcReturn,
    kRecControl,
    kRecCfsr,
    kRecHfsr,
    kRecFar,  // MMFAR if MMARVALID, else BFAR if BFARVALID, else 0
    kRecIcsr,
    kRecShcsr,
};

// The state a program ends in, word by word from kFinalRegs: r0-r12 first.
enum Final : uint32_t {
    kFinApsr = 13,
    kFinMsp,
    kFinControl,
    kFinPrimask,
    kFinBasepri,
    kFinFaultmask,
    kFinPsp,
    kFinIser,  // the NVIC's first 32 lines
    kFinIspr,
    kFinIabr,
    kFinIcsr,
    kFinShcsr,
    kFinCfsr,
    kFinHfsr,
    kFinCcr,
    kFinAircr,  // PRIGROUP only
    kFinShpr1,  // the priorities' implemented bits only
    kFinShpr2,
    kFinShpr3,
    kFinCpacr,
    kFinIpr,                     // kFinIprWords words: lines 0-31
    kFinLateIspr = kFinIpr + 8,  // after every mask was cleared and what was pending was taken
    kFinLateIcsr,
    kFinalWords,
};
inline constexpr uint32_t kFinIprWords = 8;

// The scratch pattern's seed, set by the program before anything else.
inline constexpr uint32_t kSeed = kState + 0x10;

}  // namespace layout
