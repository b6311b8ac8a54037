// Handlers of the trace-ring dumps (write traces and their range table; call focus,
// s-registers, threads and restores; BIOS calls, dispatches and the function trace; device
// registers and interrupts), the commands that arm the observers, and the clears.
#pragma once

// The three lists stay defined after this header, while DEBUG_TRACE_DECLARE does not, so an
// includer can expand them again with a macro of its own.
#define DEBUG_TRACE_DUMP_HANDLERS(X)                                                                               \
    X(wtrace_dump) X(wtrace_boot_dump) X(wtrace_boot_summary) X(wtrace_all_dump) X(wtrace_trans_dump)              \
    X(wtrace_ranges) X(wtrace_del) X(call_focus_dump) X(sreg_trace_dump) X(thread_trace) X(thread_ctx_ring)        \
    X(restore_trace) X(restore_trace_window) X(hle_dump) X(guest_tty_dump) X(fntrace_dump) X(fntrace_armed)       \
    X(segment_misses) X(mmio_dump) X(rtrace_dump) X(gp1_dump) X(mdec_trace) X(disp_ring) X(sp_ring)               \
    X(dma_hold_ring) X(irqctx_ring)

#define DEBUG_TRACE_ARM_HANDLERS(X)                                                                                \
    X(rtrace_arm) X(wtrace_range) X(wtrace_add) X(pc_probe_arm) X(cyc_watch) X(dirty_break_range) X(fntrace_arm) \
    X(callret_watch)

// The name is pasted whole, suffix included: X(wtrace_boot_reset) declares
// handle_wtrace_boot_reset, and spelling it with _clear would declare a different function. A name
// repeated in two lists merely redeclares the same handler, which C++ accepts without a message.
#define DEBUG_CLEAR_HANDLERS(X)                                                                                    \
    X(wtrace_clear) X(wtrace_boot_reset) X(wtrace_all_reset) X(wtrace_trans_reset) X(wtrace_disarm_all)           \
    X(call_focus_reset) X(mmio_clear) X(rtrace_clear) X(probe_clear) X(sreg_trace_clear) X(thread_trace_clear)   \
    X(restore_trace_clear) X(sio_ctrl_reg_clear) X(card_mgr_clear) X(fn_clear) X(pc_probe_clear)                  \
    X(cyc_watch_clear) X(dirty_break_clear) X(event_ring_clear) X(fntrace_clear) X(fntrace_arm_clear)             \
    X(card_data_writes_reset) X(card_read_summary_reset) X(dma_trace_clear) X(cdrom_trace_clear)                  \
    X(cdrom_command_history_clear) X(cdrom_sector_history_clear) X(mdec_trace_clear) X(spu_events_reset)

// Dumps, arms and clears share one signature. A definition with other parameter types would be a
// separate overload, and the handler declared here would stay unresolved at link time.
#define DEBUG_TRACE_DECLARE(name) void handle_##name(int id, const char *line);
DEBUG_TRACE_DUMP_HANDLERS(DEBUG_TRACE_DECLARE)
DEBUG_TRACE_ARM_HANDLERS(DEBUG_TRACE_DECLARE)
DEBUG_CLEAR_HANDLERS(DEBUG_TRACE_DECLARE)
#undef DEBUG_TRACE_DECLARE
