// The clears: each empties rings, resets counters or disarms a probe at once and answers a fixed
// short reply. Rings are emptied in place (their pages handed back, never freed or moved), and a
// ring never allocated stays so. Emulation thread only.
#include "audio_trace.h"
#include "cdrom.h"
#include "debug_probes.h"
#include "debug_server_reply.h"
#include "debug_trace_commands.h"
#include "debug_trace_rings.h"
#include "dma.h"
#include "event_ring.h"
#include "fntrace.h"
#include "interp_diag.h"
#include "mdec.h"

namespace {

// The short reply used by most clears here.
void reply(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// The same object with a newline inside the text. Exchanging the two helpers would change the
// bytes a client receives.
void reply_line(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id); }

}  // namespace

// wtrace_clear and wtrace_reset.
void handle_wtrace_clear(int id, const char *) { debug_trace_ring_clear(DTR_WTRACE); reply(id); }
// The boot, all and trans write traces each have a ring of their own, so clearing one leaves the
// others and the main write trace as they were.
void handle_wtrace_boot_reset(int id, const char *) { debug_trace_ring_clear(DTR_WTRACE_BOOT); reply(id); }
void handle_wtrace_all_reset(int id, const char *) { debug_trace_ring_clear(DTR_WTRACE_ALL); reply(id); }
void handle_wtrace_trans_reset(int id, const char *) { debug_trace_ring_clear(DTR_WTRACE_TRANS); reply(id); }
// Acts on the armed ranges and calls no ring clear, the reverse of handle_wtrace_clear, which
// empties the ring and leaves the ranges alone.
void handle_wtrace_disarm_all(int id, const char *) { debug_wtrace_range_disarm_all(); reply(id); }
void handle_call_focus_reset(int id, const char *) { debug_trace_ring_clear(DTR_CALL_FOCUS); reply(id); }
void handle_mmio_clear(int id, const char *) { debug_trace_ring_clear(DTR_MMIO); reply(id); }
// Empties the I/O-read ring; the ranges armed for it are not touched here, so recording goes on
// into the emptied ring.
void handle_rtrace_clear(int id, const char *) { debug_trace_ring_clear(DTR_MMIO_READ); reply(id); }
void handle_probe_clear(int id, const char *) { debug_trace_ring_clear(DTR_PROBE); reply(id); }
void handle_sreg_trace_clear(int id, const char *) { debug_trace_ring_clear(DTR_SREG); reply(id); }
void handle_thread_trace_clear(int id, const char *) { debug_trace_ring_clear(DTR_THREAD); reply(id); }
void handle_restore_trace_clear(int id, const char *) { debug_trace_ring_clear(DTR_RESTORE); reply(id); }
void handle_sio_ctrl_reg_clear(int id, const char *) { debug_trace_ring_clear(DTR_SIO_CTRL_REG); reply(id); }
void handle_card_mgr_clear(int id, const char *) { debug_trace_ring_clear(DTR_CARD_MGR); reply(id); }

// The function-trace rings and statistics; the filter and its switch stay.
void handle_fn_clear(int id, const char *) {
    // This state is shared with the function tracer, so the rings and the counters are reset
    // together and totals do not describe records that are gone.
    DebugFnTraceState *fn = debug_fn_trace_state();
    debug_trace_ring_clear(DTR_FN_ENTRY);
    debug_trace_ring_clear(DTR_FN_EXIT);
    // Drops calls that were still open. Their entry records have just been cleared, so a later
    // exit must not be paired with them.
    fn->stack_top = 0;
    fn->unmatched_returns = fn->stack_overflows = fn->tail_calls = 0;
    fn->direct_seen = fn->direct_no_cpu = fn->direct_filtered = 0;
    reply(id);
}

// The three probes below are cleared through their own functions rather than as trace rings, as
// each keeps its state outside the DTR_ set used above.
void handle_pc_probe_clear(int id, const char *) { debug_pc_probe_clear(); reply(id); }
void handle_cyc_watch_clear(int id, const char *) { debug_cyc_watch_clear(); reply(id); }
void handle_dirty_break_clear(int id, const char *) { debug_dirty_break_clear(); reply(id); }

// The rings of other subsystems, through their owners' clears.
void handle_event_ring_clear(int id, const char *) {
    // The reply differs from the shared ones by its extra cleared member, so neither helper fits.
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}
// Clears the dispatcher's trace and leaves the armed set to the next handler, so the two can be
// reset separately.
void handle_fntrace_clear(int id, const char *) { fntrace_clear(); reply(id); }
// Empties the armed set, with the same effect as sending the arm command with target 0.
void handle_fntrace_arm_clear(int id, const char *) { fntrace_arm_clear(); reply(id); }
// This clear, the card read summary and the SPU events answer with the newline form; the others in
// this group use the plain one.
void handle_card_data_writes_reset(int id, const char *) { card_data_writes_reset(); reply_line(id); }
void handle_card_read_summary_reset(int id, const char *) { card_read_summary_reset(); reply_line(id); }
void handle_dma_trace_clear(int id, const char *) { dma_debug_clear_trace(); reply(id); }
void handle_cdrom_trace_clear(int id, const char *) { cdrom_debug_clear_trace(); reply(id); }
void handle_cdrom_command_history_clear(int id, const char *) { cdrom_debug_clear_command_history(); reply(id); }
void handle_cdrom_sector_history_clear(int id, const char *) { cdrom_debug_clear_sector_history(); reply(id); }
void handle_mdec_trace_clear(int id, const char *) { mdec_debug_clear(); reply(id); }
void handle_spu_events_reset(int id, const char *) { spu_event_reset(); reply_line(id); }
