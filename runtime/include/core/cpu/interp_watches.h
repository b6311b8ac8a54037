// Watches a debug client arms on the fallback interpreter, and the interpreter's diagnostic logs
// of instructions and control transfers. Only the dispatch freeze acts: the dirty-RAM dispatch
// counts the dispatches that reach the armed overlay-candidate address and, at the n-th, freezes
// the instruction log (g_fntrace.insn_log_frozen). The other watches are stored for the client
// and the logs keep their newest entry; nothing in the interpreter fills them yet. Emulation
// thread only; every value starts at 0 and lasts for the process.
#pragma once
#include <cstdint>

#include "psx_dispatch_watch.h"

extern "C" {

// The watch variables, one record (members named as the watches are).
struct InterpWatches {
    // Dispatch freeze: the physical address (29 bits; 0 off), the dispatch to freeze at and the
    // dispatches counted so far.
    uint32_t insn_freeze_addr, insn_freeze_nth, insn_freeze_count;
    // Freeze-on-target and its snapshot.
    uint32_t insn_freeze_on_target;
    uint32_t freeze_snap_valid, freeze_snap_pc, freeze_snap_insn, freeze_snap_tcb;
    uint32_t freeze_snap_gpr[32];
    // Return-address load watch and its snapshot.
    uint32_t ra_load_watch;
    uint32_t ra_load_snap_valid, ra_load_snap_pc, ra_load_snap_insn, ra_load_snap_before_ra, ra_load_snap_srcaddr;
    uint32_t ra_load_snap_gpr[32];
    // s3 watch and its result.
    uint32_t s3_smear_lo, s3_smear_hi, s3_smear_excl;
    uint32_t s3_smear_valid, s3_smear_pc, s3_smear_insn, s3_smear_old, s3_smear_new, s3_smear_tgt, s3_smear_frame;
    // Instruction gate.
    uint32_t insn_gate_lo, insn_gate_hi;
};

// The instruction log and the flow log: the count of entries recorded and the newest one.
struct DirtyRamInsnLogEntry {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1,
        current_tcb, task_ptr, task_mode, task_submode, frame;
    uint8_t transferred;
};
struct DirtyRamFlowLogEntry {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
};
struct DirtyRamLogs {
    uint64_t insn_log_seq, flow_log_seq;
    DirtyRamInsnLogEntry insn_log;
    DirtyRamFlowLogEntry flow_log;
};

// Arms the dispatch freeze (addr already masked; 0 keeps it off) with count and frozen flag
// cleared; the dispatch then asks insn_freeze_note for its entries.
void insn_freeze_arm(uint32_t addr, uint32_t nth);
// A dispatch reached phys while the freeze is armed: counted when it is the armed address and
// an overlay candidate's entry (the overlay hooks say); the n-th freezes the instruction log.
void insn_freeze_note(uint32_t phys);

}  // extern "C"

// The one record of watches and of logs (the interpreter's and the debug server's to read and
// write); C++ linkage, as they return references.
InterpWatches &interp_watches(void);
DirtyRamLogs &dirty_ram_logs(void);
