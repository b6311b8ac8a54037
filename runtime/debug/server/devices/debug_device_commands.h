// Handlers of the disc and memory-card families: the load acceleration, drive timing and disc
// tray; the memory-card and SIO dumps; the CD-ROM, DMA and card histories; and the device, SIO
// and guest-kernel trace queries.
#pragma once

#define DEBUG_LOAD_HANDLERS(X)                                                                                     \
    X(turbo_loads) X(turbo_audio_sink) X(cdrom_instant_rate) X(cdrom_timing) X(cd_overwrite) X(cd_reinsert)       \
    X(disc_tray_log) X(disc_select) X(cdrom_bursts) X(load_transitions) X(cd_read_log) X(cdrom_timing_dump)

#define DEBUG_CARD_HANDLERS(X)                                                                                     \
    X(card_txn_dump) X(card_handoff) X(imask_trace) X(sio_irq_dump) X(sio_trace) X(card_data_writes)              \
    X(card_read_summary) X(evcb_walk_stats) X(sio_pc_trace) X(pace_state) X(sio_burst_stats) X(sio_arm_audit)     \
    X(sio_state) X(mc_status)

#define DEBUG_HISTORY_HANDLERS(X)                                                                                  \
    X(dma_cdrom_history) X(dma_trace_dump) X(cdrom_trace_dump) X(cdrom_command_history) X(cdrom_sector_history)   \
    X(cdrom_sector_dump) X(card_buffer_dump) X(card_trace_dump) X(card_mgr_trace)

#define DEBUG_KERNEL_TRACE_HANDLERS(X)                                                                             \
    X(devtrace_dump) X(parity_dump) X(event_ring_dump) X(evcb_walk_dump) X(evcb_snapshot) X(sio_irq_window)       \
    X(sio_trace_window) X(sio_ctrl_reg_window) X(sio_ctrl_reg_trace) X(sio_pc_window) X(sreg_trace_find)

#define DEBUG_DEVICE_DECLARE(name) void handle_##name(int id, const char *line);
DEBUG_LOAD_HANDLERS(DEBUG_DEVICE_DECLARE)
DEBUG_CARD_HANDLERS(DEBUG_DEVICE_DECLARE)
DEBUG_HISTORY_HANDLERS(DEBUG_DEVICE_DECLARE)
DEBUG_KERNEL_TRACE_HANDLERS(DEBUG_DEVICE_DECLARE)
#undef DEBUG_DEVICE_DECLARE
