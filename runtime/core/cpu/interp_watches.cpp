// The interpreter's debug watches and diagnostic logs (see interp_watches.h).
#include "interp_watches.h"

#include "fntrace.h"
#include "psx_core_hooks.h"

namespace {
InterpWatches s_watches;
DirtyRamLogs s_logs;
}  // namespace

InterpWatches &interp_watches(void) { return s_watches; }
DirtyRamLogs &dirty_ram_logs(void) { return s_logs; }

extern "C" {

// Arming restarts the count and lifts an earlier freeze, so the same address can be armed twice in
// a row. Address 0 disarms the dispatch watch.
void insn_freeze_arm(uint32_t addr, uint32_t nth) {
    s_watches.insn_freeze_addr = addr;
    s_watches.insn_freeze_nth = nth;
    s_watches.insn_freeze_count = 0;
    g_fntrace.insn_log_frozen = 0;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_FREEZE, addr != 0);
}

void insn_freeze_note(uint32_t phys) {
    if (phys != s_watches.insn_freeze_addr || !g_psx_hooks.overlays.is_candidate || !g_psx_hooks.overlays.is_candidate(phys))
        return;
    if (g_fntrace.insn_log_frozen) return;   // the freeze holds its count
    // The count starts at one: with nth 3, the third matching candidate freezes the log. Notes
    // after that return above and leave the count at 3.
    if (++s_watches.insn_freeze_count == s_watches.insn_freeze_nth) g_fntrace.insn_log_frozen = 1;
}

}  // extern "C"
