// One request line for the query commands (frame history, snapshot regions, trace-ring statistics,
// dispatch, function filter, recorders, presentation records, the disc, card, SIO and kernel
// dumps, the machine, device and geometry status rows and their ring dumps, the renderer's reports
// and diagnostics) against a machine whose frame history holds 300 recorded frames, some of whose
// snapshot regions are set: every reply is one JSON object that starts with the request's id, and
// a number beyond the int range in a bounded key is refused.
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "debug_frame_history.h"
#include "debug_server.h"
#include "debug_trace_rings.h"
#include "fuzz_debug_line.h"
#include "psx_machine.h"

namespace {

const char *const kQueries[] = {
    "history",          "get_frame",         "frame_range",      "frame_timeseries", "first_failure",
    "get_snapshots",    "set_snapshot",      "read_frame_ram",   "display_ring_stats", "capture_freeze",
    "chain_trace",      "dispatch_stats",    "dispatch_check",   "dispatch_tail",    "fn_filter",
    "fn_disable",       "fn_stats",          "wtrace_stats",     "wtrace_boot_stats", "wtrace_all_stats",
    "wtrace_trans_stats", "call_focus_stats", "rtrace_stats",     "rtrace_ranges",    "sreg_trace_stats",
    "probe_trace",      "record_frame_dump", "record_reads_dump", "bioscall_dump",   "unknown_dispatch_log",
    "phase_profile",    "phase_hot",         "dirty_block_log",  "perf",             "present_ring",
    "frame_trace",      "vk_perf",
    // the disc, card, SIO and kernel dumps and queries that change nothing
    "cdrom_bursts",     "load_transitions",  "cd_read_log",      "cdrom_timing_dump", "cd_overwrite",
    "disc_tray_log",    "card_txn_dump",     "card_handoff",     "imask_trace",      "sio_irq_dump",
    "sio_trace",        "card_data_writes",  "card_read_summary", "evcb_walk_stats", "sio_pc_trace",
    "pace_state",       "sio_burst_stats",   "sio_arm_audit",    "sio_state",        "mc_status",
    "dma_cdrom_history", "dma_trace_dump",   "cdrom_trace_dump", "cdrom_command_history", "cdrom_sector_history",
    "cdrom_sector_dump", "card_buffer_dump", "card_trace_dump",  "card_mgr_trace",   "devtrace_dump",
    "parity_dump",      "evcb_walk_dump",    "evcb_snapshot",    "sio_irq_window",   "sio_trace_window",
    "sio_ctrl_reg_window", "sio_ctrl_reg_trace", "sio_pc_window", "sreg_trace_find",
    // the machine, GPU, sound, device-timing, widescreen and geometry status rows and dumps
    "irq_exc_stats",    "d44_ring",          "freeze_check",     "bios_info",        "dma_state",
    "netplay_status",   "c0_history",        "a0_history",
    "gpu_opcodes",      "gpu_ring_stats",    "turbo_state",      "savestate_status", "overlay_status",
    "rewind_status",    "snapshot_status",   "mdec_state",       "spu_status",       "spu_voices",
    "spu_ram",          "spu_events",        "audio_events",     "irq_state",        "cycles_to_next_event",
    "timers_state",     "vblank_rate",       "dma_hold_stats",   "cdrom_state",      "ws_tag_stats",
    "gpu_state",        "pgxp_shadow",       "geom_correction",  "gpu_frame_dump",   "gte_latch_dump",
    "gte_frame_stats",  "gte_intpl_dump",    "gte_ring_dump",    "pgxp_store_ring",  "pgxp_tri_ring",
    "ws_backdrop_ring", "host_launch_timings", "mod_counters",   "resident_status",  "resident_events",
    // the renderer's reports and diagnostics that change nothing
    "gl_interp",        "batch_sites",       "fmv_hd",           "hd_uploads",       "frame_gen",
    "render_thread",    "present_image_ring_stats", "render_pass_stats", "gl_vram_diff", "gl_fbo_peek",
    "frame_perf",       "gpu_timeline",      "gl_present_ring",  "gl_coh_ring",      "pgxp_miss_ring",
};

bool is_query(const char *name) {
    for (const char *q : kQueries)
        if (strcmp(q, name) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CPUState s_cpu;
    static const bool s_ready = [] {
        PsxMachineConfig cfg{};
        char err[256];
        if (psx_machine_start(&cfg, &s_cpu, err, sizeof err) != 1) return false;
        debug_server_set_cpu(&s_cpu);
        debug_server_clear_rings();
        debug_frame_set_snapshot(0, 0x80010000, 1);
        debug_frame_set_snapshot(2, 0x801FFF80, 1);
        for (int f = 0; f < 300; f++) {
            psx_frame_advance();
            s_cpu.gpr[8] = (uint32_t)f;
            debug_server_record_frame();
        }
        return true;
    }();
    if (!s_ready) std::abort();
    static FuzzDebugLine l;
    fuzz_debug_line(data, size, &l);
    // set_snapshot changes what later frames record, but no frame is recorded after the start.
    if (!is_query(l.name)) return 0;
    fuzz_debug_run(l);
    return 0;
}
