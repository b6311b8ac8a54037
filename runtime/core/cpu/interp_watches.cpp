// The interpreter's debug watches and diagnostic logs (see interp_watches.h).
#include "interp_watches.h"

#include "fntrace.h"
#include "psx_core_hooks.h"

extern "C" {

InterpWatches g_interp_watches;
DirtyRamLogs g_dirty_ram_logs;

void insn_freeze_arm(uint32_t addr, uint32_t nth) {
    g_interp_watches.insn_freeze_addr = addr;
    g_interp_watches.insn_freeze_nth = nth;
    g_interp_watches.insn_freeze_count = 0;
    g_fntrace.insn_log_frozen = 0;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_FREEZE, addr != 0);
}

void insn_freeze_note(uint32_t phys) {
    if (phys != g_interp_watches.insn_freeze_addr || !g_psx_hooks.overlays.is_candidate || !g_psx_hooks.overlays.is_candidate(phys))
        return;
    if (g_fntrace.insn_log_frozen) return;   // the freeze holds its count
    if (++g_interp_watches.insn_freeze_count == g_interp_watches.insn_freeze_nth) g_fntrace.insn_log_frozen = 1;
}

}  // extern "C"
