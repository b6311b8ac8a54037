// The interpreter's debug watches and diagnostic logs (see interp_watches.h).
#include "interp_watches.h"

#include "fntrace.h"
#include "psx_core_hooks.h"

extern "C" {

uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;
uint32_t g_insn_freeze_on_target;
uint32_t g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb;
uint32_t g_freeze_snap_gpr[32];
uint32_t g_ra_load_watch;
uint32_t g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr;
uint32_t g_ra_load_snap_gpr[32];
uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
uint32_t g_s3_smear_valid, g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt,
    g_s3_smear_frame;
uint32_t g_insn_gate_lo, g_insn_gate_hi;
uint64_t g_dirty_ram_insn_log_seq, g_dirty_ram_flow_log_seq;
DirtyRamInsnLogEntry g_dirty_ram_insn_log;
DirtyRamFlowLogEntry g_dirty_ram_flow_log;

void insn_freeze_arm(uint32_t addr, uint32_t nth) {
    g_insn_freeze_addr = addr;
    g_insn_freeze_nth = nth;
    g_insn_freeze_count = 0;
    g_fntrace.insn_log_frozen = 0;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_FREEZE, addr != 0);
}

void insn_freeze_note(uint32_t phys) {
    if (phys != g_insn_freeze_addr || !g_psx_hooks.overlays.is_candidate || !g_psx_hooks.overlays.is_candidate(phys))
        return;
    if (g_fntrace.insn_log_frozen) return;   // the freeze holds its count
    if (++g_insn_freeze_count == g_insn_freeze_nth) g_fntrace.insn_log_frozen = 1;
}

}  // extern "C"
