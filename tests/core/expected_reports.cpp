#include "expected_reports.hpp"

namespace core_test {

// EXC_RETURN: fffffff9 thread mode on the main stack, fffffffd thread mode on the process stack,
// fffffff1 handler mode; ffffffe9 thread mode with the extended (FP) frame. HFSR 40000000 is
// FORCED: a fault whose own handler is disabled escalates to HardFault. CFSR bits: UFSR NOCP
// 00080000, UNALIGNED 01000000, DIVBYZERO 02000000, UNDEFINSTR 00010000, INVSTATE 00020000,
// INVPC 00040000; BFSR IBUSERR 00000100, PRECISERR 00000200, UNSTKERR 00000800, STKERR 00001000,
// BFARVALID 00008000; MMFSR IACCVIOL 00000001.
const std::vector<CoreCase>& core_cases() {
    static const std::vector<CoreCase> cases = {
        // An FP instruction with CPACR CP10/CP11 denying access is a NOCP UsageFault.
        {"fp_nocp_hardfault", "exception 3 return fffffff9 cfsr 00080000 hfsr 40000000\n"},
        {"fp_nocp_usagefault", "exception 6 return fffffff9 cfsr 00080000 hfsr 00000000\n"},
        {"fp_enabled", "fp 40700000\n"},  // 1.5 + 2.25
        // With FPCA set, the frame is extended; lazy stacking leaves LSPACT set until the handler
        // executes an FP instruction.
        {"fp_lazy_stacking",
         "fp 40700000\n"
         "exception 11 return ffffffe9\n"
         "lspact 00000001\n"
         "fp 40700000\n"
         "lspact 00000000\n"
         "resumed\n"},
        {"fp_lazy_context",
         "fp 40700000\n"
         "exception 11 return ffffffe9\n"
         "fpccr c0000019\n"
         "fp 40700000\n"
         "exception 11 return ffffffe9\n"
         "fpccr c0000079\n"},
        // FPSCR.DN is bit 25.
        {"fp_fpdscr_defaults",
         "fp 40700000\n"
         "fpscr 00000000\n"
         "exception 11 return ffffffe9\n"
         "fpscr 02000000\n"
         "fpscr 00000000\n"},

        // LDRD, STRD, LDM, STM and LDREX need word alignment whatever CCR.UNALIGN_TRP says.
        {"unaligned_ldrd", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_strd", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_ldm", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_stm", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_ldmdb", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_stmdb", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_ldrex", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_ldr_allowed", "ldr 15141312\n"},
        {"unaligned_ldr_trapped", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        // With UNALIGN_TRP, a halfword access at an odd address faults too, in every form.
        {"unaligned_ldrsh_register_trapped",
         "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_ldrsh_wide_trapped",
         "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_ldrh_register_trapped",
         "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_strh_trapped", "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},
        {"unaligned_strh_register_trapped",
         "exception 3 return fffffff9 cfsr 01000000 hfsr 40000000\n"},

        // A zero divisor gives a zero quotient unless CCR.DIV_0_TRP is set; SDIV rounds toward
        // zero (-7 / 2 = -3).
        {"divide_by_zero", "udiv 00000000\nsdiv 00000000\nsdiv fffffffd\n"},
        {"divide_udiv_trapped", "exception 3 return fffffff9 cfsr 02000000 hfsr 40000000\n"},
        {"divide_sdiv_trapped", "exception 3 return fffffff9 cfsr 02000000 hfsr 40000000\n"},

        {"usage_udf", "exception 3 return fffffff9 cfsr 00010000 hfsr 40000000\n"},
        {"usage_invstate", "exception 3 return fffffff9 cfsr 00020000 hfsr 40000000\n"},
        // A refused exception return stacks nothing: the fault handler is entered with LR set to
        // the EXC_RETURN the core refused (bits 31:28 forced to ones).
        {"usage_invpc_reserved",
         "exception 11 return fffffff9\n"
         "exception 3 return fffffff0 cfsr 00040000 hfsr 40000000\n"},
        {"usage_invpc_to_handler",
         "exception 11 return fffffff9\n"
         "exception 3 return fffffff1 cfsr 00040000 hfsr 40000000\n"},

        // Raised in the SVCall handler, at the UsageFault's own priority: escalated.
        {"usage_udf_at_running_priority",
         "exception 11 return fffffff9\n"
         "exception 3 return fffffff1 cfsr 00010000 hfsr 40000000\n"},

        // A precise data bus error records the address; an instruction fetch error does not.
        {"bus_load", "exception 3 return fffffff9 cfsr 00008200 hfsr 40000000 bfar 60000000\n"},
        {"bus_load_busfault",
         "exception 5 return fffffff9 cfsr 00008200 hfsr 00000000 bfar 60000000\n"},
        {"bus_fetch", "exception 3 return fffffff9 cfsr 00000100 hfsr 40000000\n"},
        {"bus_fetch_busfault", "exception 5 return fffffff9 cfsr 00000100 hfsr 00000000\n"},
        // 0x40000000-0x5FFFFFFF is execute-never in the default memory map: MemManage, no MMFAR.
        {"bus_fetch_execute_never", "exception 3 return fffffff9 cfsr 00000001 hfsr 40000000\n"},
        // So is the external device region 0xA0000000-0xDFFFFFFF (Armv7-M ARM B3.1, XN).
        {"bus_fetch_external_device", "exception 3 return fffffff9 cfsr 00000001 hfsr 40000000\n"},

        // A stacking error does not stop the entry: the fault's handler runs with the EXC_RETURN
        // of the entry that failed (thread mode, process stack) and without BFAR. The SVCall (or
        // the UsageFault) stays pending behind it; at equal priority the lower number goes first.
        {"stacking_svc", "exception 3 return fffffffd cfsr 00001000 hfsr 40000000\n"},
        {"stacking_svc_busfault", "exception 5 return fffffffd cfsr 00001000 hfsr 00000000\n"},
        {"stacking_udf", "exception 3 return fffffffd cfsr 00011000 hfsr 40000000\n"},
        {"stacking_unstack",
         "exception 11 return fffffffd\n"
         "exception 3 return fffffffd cfsr 00000800 hfsr 40000000\n"},
        {"stacking_unstack_busfault",
         "exception 11 return fffffffd\n"
         "exception 5 return fffffffd cfsr 00000800 hfsr 00000000\n"},

        {"vtor_ram", "vtor 20000000\nram table\nexception 11 return fffffff9\nresumed\n"},

        {"interrupts_svc", "exception 11 return fffffff9\nresumed\n"},
        {"interrupts_systick", "exception 15 return fffffff9\nsystick 00000001\n"},
        // Every tick is taken while the thread touches no register (a RAM loop, a branch to
        // itself) and the handler (a quiet one, from a table in RAM) touches none either.
        {"interrupts_systick_ram_loop", "systick 0000000a\n"},
        {"interrupts_systick_branch_to_self", "systick 0000000a\n"},
        {"interrupts_nvic", "exception 21 return fffffff9\nresumed\n"},
        {"interrupts_primask", "masked\nexception 21 return fffffff9\nresumed\n"},
        // BASEPRI 0x80 masks priority 0x80 and below, not 0x40.
        {"interrupts_basepri",
         "exception 22 return fffffff9\n"
         "masked\n"
         "exception 21 return fffffff9\n"
         "resumed\n"},
        // The higher-priority one first, the other chained on its return.
        {"interrupts_priority",
         "exception 22 return fffffff9\n"
         "exception 21 return fffffff9\n"
         "resumed\n"},
        {"interrupts_pend_lower",
         "exception 22 return fffffff9\n"
         "pended\n"
         "exception 21 return fffffff9\n"
         "resumed\n"},
        {"interrupts_preempt",
         "exception 21 return fffffff9\n"
         "exception 22 return fffffff1\n"
         "preempted\n"
         "resumed\n"},

        // Refused before unstacking: the fault is entered with the EXC_RETURN refused.
        {"interrupts_return_to_thread_nested",
         "exception 21 return fffffff9\n"
         "exception 22 return fffffff1\n"
         "exception 3 return fffffffd cfsr 00040000 hfsr 40000000\n"},
        {"interrupts_faultmask_cleared", "exception 11 return fffffff9\nfaultmask 00000000\n"},

        // CONTROL reads 2 after the return to a thread on PSP (EXC_RETURN fffffffd).
        {"threads_psp_svc", "exception 11 return fffffffd\ncontrol 00000002\nmsp kept\n"},
        {"threads_return_registers",
         "exception 11 return fffffff9\n"
         "reg 00000010\nreg 00000011\nreg 00000012\nreg 00000013\nreg 0000001c\nreg 0000001e\n"},
        // Masks: PRIMASK bit 0, FAULTMASK bit 1, BASEPRI bits 15:8, all left 0.
        {"threads_unprivileged_svc",
         "control 00000001\nmasks 00000000\nexception 11 return fffffff9\ncontrol 00000000\n"},
        {"threads_unprivileged_psp", "exception 11 return fffffffd\ncontrol 00000002\n"},
        // BFAR holds the SCS address; a read faults as a write does.
        {"threads_unprivileged_scs_write",
         "exception 3 return fffffff9 cfsr 00008200 hfsr 40000000 bfar e000ed20\n"},
        {"threads_unprivileged_scs_read",
         "exception 3 return fffffff9 cfsr 00008200 hfsr 40000000 bfar e000ed00\n"},
        {"threads_unprivileged_stir", "exception 21 return fffffff9\npended\n"},

        // An unprivileged thread reads PRIMASK and BASEPRI as zero and cannot write them, but
        // they mask as they did: the SVC under PRIMASK escalates (HFSR FORCED), the interrupt
        // under BASEPRI waits until a privileged thread clears it.
        {"privilege_primask_holds",
         "primask 00000000\nexception 3 return fffffff9 cfsr 00000000 hfsr 40000000\n"},
        {"privilege_basepri_holds",
         "unprivileged\nexception 11 return fffffff9\nprivileged\nexception 21 return "
         "fffffff9\ncleared\n"},
        // LDRT and STRT are unprivileged accesses in any mode (MMFSR DACCVIOL 00000002).
        {"privilege_ldrt_scs",
         "exception 3 return fffffff9 cfsr 00008200 hfsr 40000000 bfar e000ed00\n"},
        {"privilege_ldrt_mpu",
         "read 00001234\nexception 4 return fffffff9 cfsr 00000082 hfsr 00000000 mmfar "
         "20010000\n"},

        // VCVT with fixed point rounds as its own rule says, not by FPSCR.RMode (RP 00400000, RM
        // 00800000); IXC 00000010.
        {"fixed_point_from_fixed",
         "unsigned 4b800000\nfpscr 00400010\nsigned cb800000\nfpscr 00800010\n"},
        {"fixed_point_from_fixed_in_it_block",
         "unsigned 4b800000\nskipped 00000000\nfpscr 00400010\n"},
        {"fixed_point_to_fixed", "fixed 00000005\nfpscr 00400010\n"},

        // WFI sleeps until an interrupt is pending, even one PRIMASK masks (Armv7-M ARM B1.5.19).
        {"sleep_wfi_masked", "pended 00000001\nexception 15 return fffffff9\nresumed\n"},
        // QEMU runs WFE as a hint that does not sleep; the EFR32 sleeps until the event register
        // is set (Armv7-M ARM B1.5.18: SEV, an exception entry or return).
        {"sleep_wfe_event", "woke\n", "exception 15 return fffffff9\nwoke\n"},
        {"sleep_yield", "yielded\n"},
        // QEMU does not model SCR.SLEEPONEXIT; the EFR32 sleeps on each return to thread mode
        // (Armv7-M ARM B1.5.17, power management).
        {"sleep_sleep_on_exit", "exception 15 return fffffff9\nticks 00000001\n",
         "exception 15 return fffffff9\n"
         "exception 15 return fffffff9\n"
         "exception 15 return fffffff9\n"
         "ticks 00000003\n"},

        // The MPU (Armv7-M ARM B3.5). MMFSR: IACCVIOL 00000001, DACCVIOL 00000002, MUNSTKERR
        // 00000008, MSTKERR 00000010, MMARVALID 00000080.
        {"mpu_registers",
         "type 00000800\nrnr 00000005\nrbar 20010005\nrasr 16008112\nrbar 00000002\n"},
        {"mpu_read_no_access",
         "exception 4 return fffffff9 cfsr 00000082 hfsr 00000000 mmfar 20010004\n"},
        {"mpu_unprivileged_write",
         "read 00001234\nexception 4 return fffffff9 cfsr 00000082 hfsr 00000000 mmfar 20010008\n"},
        {"mpu_fetch_execute_never",
         "ran\nexception 4 return fffffff9 cfsr 00000001 hfsr 00000000\n"},
        {"mpu_privdefena",
         "read 00000055\nexception 4 return fffffff9 cfsr 00000082 hfsr 00000000 mmfar 20010040\n"},
        {"mpu_subregion",
         "read 00000066\nexception 4 return fffffff9 cfsr 00000082 hfsr 00000000 mmfar 20010800\n"},
        {"mpu_overlap",
         "read 00000077\nexception 4 return fffffff9 cfsr 00000082 hfsr 00000000 mmfar 20010200\n"},
        {"mpu_stacking_read_only", "exception 4 return fffffffd cfsr 00000010 hfsr 00000000\n"},
        {"mpu_unstacking_no_access",
         "exception 11 return fffffffd\nexception 4 return fffffffd cfsr 00000008 hfsr 00000000\n"},
        {"mpu_lazy_fp_read_only",
         "exception 11 return ffffffed\nexception 4 return fffffff1 cfsr 00000020 hfsr 00000000\n"},
        // MemManage disabled: DACCVIOL escalates (FORCED); the HardFault handler reads the area.
        {"mpu_hfnmiena_clear", "read 00000088\ncfsr 00000082\nhfsr 40000000\n"},
        {"mpu_faultmask",
         "read 00000099\nexception 4 return fffffff9 cfsr 00000082 hfsr 00000000 mmfar 20010000\n"},

        // QEMU models a Cortex-M4 r0p0; the EFR32MG12P has r0p1.
        {"cpuid_read", "cpuid 410fc240\n", "cpuid 410fc241\n"},

        {"bitband_sram", "bit8 00000001\nbit0 00000000\nword 00020008\n"},
        {"bitband_peripheral", "bit4 00000001\nregister 00000100\n"},
        // The EFR32 Series 1 reference manual's peripheral bit-set and bit-clear aliases.
        {"bitband_set_clear", "set 00000310\ncleared 00000200\n", nullptr, false},
        // A register whose clock is off reads 0 (and ignores writes), through an alias too.
        {"bitband_clock_gate", "gated 00000000\nclocked 00000001\n", nullptr, false},

        // An exception entry or return between LDREX and STREX clears the local monitor.
        {"exclusive_plain", "strex 00000000\nshared 00000002\n"},
        {"exclusive_after_svc", "exception 11 return fffffff9\nstrex 00000001\nshared 00000001\n"},
        {"exclusive_after_pendsv",
         "exception 14 return fffffff9\nstrex 00000001\nshared 00000001\n"},
        {"exclusive_inside_handler",
         "exception 11 return fffffff9\nstrex 00000000\nshared 00000003\n"},

        // DWT_CTRL.NUMCOMP is 4 on the Cortex-M4 (its TRM, 8.3); DWT_CYCCNT counts while
        // DEMCR.TRCENA and CYCCNTENA are set (Armv7-M ARM C1.8.8): eleven instructions from the
        // store that enables it to the load that reads it. QEMU has no DWT.
        {"debug_registers",
         "dhcsr 00000000\ndemcr 00000000\nnumcomp 00000004\nctrl 00000000\ncyccnt 00000000\n",
         nullptr, false},
        {"debug_cyccnt_counts", "demcr 01000000\ncyccnt 0000000b\n", nullptr, false},
        {"debug_cyccnt_needs_trcena", "cyccnt 00000000\n", nullptr, false},
        {"debug_cyccnt_holds", "wrapped 00000001\nheld 00000001\n", nullptr, false},

        // An INVSTATE frame keeps EPSR.T as the branch left it: clear.
        {"frames_invstate_thumb_clear",
         "exception 3 return fffffff9 cfsr 00020000 hfsr 40000000\nstacked_t 00000000\n"},
        {"frames_vector_thumb_clear",
         "exception 3 return fffffff1 cfsr 00020000 hfsr 40000000\nstacked_t 00000000\n"},
        {"frames_return_thumb_clear",
         "exception 11 return fffffffd\nexception 3 return fffffffd cfsr 00020000 hfsr "
         "40000000\nstacked_t 00000000\n"},
        {"frames_return_ipsr_mismatch",
         "exception 11 return fffffffd\nexception 6 return fffffffd cfsr 00040000 hfsr 00000000\n"},
        {"frames_ge_restored", "exception 11 return fffffffd\nge 000a0000\n"},
        // A refused return leaves the returning exception inactive: the fault it raises returns
        // to the thread, with nothing else active.
        {"frames_refused_return_hardfault",
         "exception 11 return fffffff9\n"
         "exception 3 return fffffff0 cfsr 00040000 hfsr 40000000\n"
         "svcallact 00000000\n"},
        {"frames_refused_return_usagefault",
         "exception 11 return fffffff9\n"
         "exception 6 return fffffff0 cfsr 00040000 hfsr 00000000\n"
         "svcallact 00000000\n"},
        // The UsageFault is taken, then preempted by the interrupt pending at a higher priority
        // (Armv7-M ARM ExceptionReturn); QEMU hands the interrupt the refused EXC_RETURN.
        {"frames_refused_return_preempted",
         "exception 11 return fffffff9\n"
         "exception 21 return fffffff0\n"
         "exception 6 return fffffff0 cfsr 00040000 hfsr 00000000\n"
         "svcallact 00000000\n",
         "exception 11 return fffffff9\n"
         "exception 21 return fffffff1\n"
         "exception 6 return fffffff0 cfsr 00040000 hfsr 00000000\n"
         "svcallact 00000000\n"},
        // The stacking BusFault (STKERR), less urgent than the SVCall, waits behind it
        // (BUSFAULTPENDED).
        {"frames_stacking_fault_lower_priority",
         "exception 11 return fffffffd\ncfsr 00001000\nbusfault_pended 00004000\n"},
        {"frames_vector_in_exc_return_region",
         "exception 3 return fffffff1 cfsr 00000001 hfsr 40000000\n"},
    };
    return cases;
}

std::vector<CoreCase> cases_on(Machine machine) {
    std::vector<CoreCase> cases;
    for (const CoreCase& core_case : core_cases()) {
        if (machine == Machine::Efr32sim || core_case.on_qemu) {
            cases.push_back(core_case);
        }
    }
    return cases;
}

std::string expected_console(const CoreCase& core_case, Machine machine) {
    const char* report = machine == Machine::Efr32sim && core_case.efr32_report != nullptr
                             ? core_case.efr32_report
                             : core_case.report;
    return std::string("case ") + core_case.name + "\n" + report + "end\n";
}

std::string image_path(const CoreCase& core_case, Machine machine) {
    return std::string(CORE_FIXTURE_DIR) + "/core_" + core_case.name +
           (machine == Machine::Qemu ? "_qemu.elf" : "_efr32.elf");
}

}  // namespace core_test
