// Handlers of the status queries of the machine, GPU and video, pads, save states and movies,
// sound, device timing, widescreen and precise geometry, of the drawing-side ring dumps and of
// the wrapper queries (launch timings, mod counters, resident packs, memory words).
#pragma once

#define DEBUG_STATUS_HANDLERS(X)                                                                                    \
    X(irq_exc_stats) X(d44_ring) X(freeze_check) X(bios_info) X(dma_state) X(ws_dome_probe) X(netplay_status)     \
    X(synth_recurse) X(capture_quads) X(get_quads) X(c0_history) X(a0_history) X(gpu_opcodes) X(gpu_ring_stats)   \
    X(present_shot_seq) X(video_info) X(turbo_state) X(savestate_status) X(overlay_status) X(rewind_status)        \
    X(snapshot_status) X(fmv_state) X(mdec_state) X(spu_status) X(spu_voices) X(spu_ram) X(spu_events)            \
    X(audio_events) X(audio_stats) X(audio_wav) X(irq_state) X(cycles_to_next_event) X(timers_state)             \
    X(vblank_rate) X(dma_hold_stats) X(cdrom_state) X(ws_dome) X(ws_far_threshold) X(ws_backdrop_margin) X(ws_nw) \
    X(ws_tag_stats) X(gpu_state) X(pgxp) X(pgxp_shadow) X(geom_correction) X(gpu_frame_dump) X(gte_latch_dump)    \
    X(gte_frame_stats) X(gte_intpl_dump) X(gte_ring_dump) X(pgxp_store_ring) X(pgxp_tri_ring) X(ws_backdrop_ring) \
    X(host_launch_timings) X(mod_counters) X(resident_status) X(resident_events) X(mem_words)

#define DEBUG_STATUS_DECLARE(name) void handle_##name(int id, const char *line);
DEBUG_STATUS_HANDLERS(DEBUG_STATUS_DECLARE)
#undef DEBUG_STATUS_DECLARE
