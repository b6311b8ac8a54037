// Frame diagnostics of the per-VBlank work: the periodic frame report (PSX_FRAME_REPORT_MS),
// runtime performance accounting with its benchmark window (PSX_RUNTIME_PERF_DIAG,
// PSX_RUNTIME_PERF_DIAG_MS, PSX_BENCH_WINDOW), the FPS readout in the window title and on
// screen (PSX_FPS_TELEMETRY), and a sample of the main thread's stack use. Switches are read on
// the first frame that needs them; with all of them off a frame costs a few flag tests.
// Main thread.
#pragma once
#include <cstdint>

struct SDL_Window;

struct RuntimePerfSnapshot {
    uint64_t time;                 // counter ticks
    uint64_t frames;
    uint64_t guest_work_ticks, pacer_ticks, autocapture_ticks, provider_poll_ticks;
    uint64_t dirty_insns, dirty_dispatches;
    uint32_t overlay_regions, overlay_loads, overlay_invalidations, overlay_revalidations, overlay_unregistered;
    uint64_t overlay_native, overlay_fallback, overlay_stale;
    uint32_t hot_native_owner;
    uint64_t hot_native_count;
    uint64_t shadow_calls, shadow_divergences;
    uint32_t shadow_first_divergence;
    uint32_t capture_triggers;
    int capture_overlays;
    uint64_t capture_last_dispatch_delta;
    uint32_t captured_regions;
};

struct RuntimePerf {
    int initialized, enabled;
    uint32_t interval_ms;
    uint64_t freq;
    uint64_t last_end;             // counter at the end of the last body call
    uint64_t guest_work_ticks, pacer_ticks, autocapture_ticks, provider_poll_ticks;
    int bench_enabled, bench_started, bench_done;
    uint64_t bench_start, bench_end;
    RuntimePerfSnapshot bench_snap;
};
extern RuntimePerf g_runtime_perf;
extern uint64_t g_frame_report_wait_ticks;   // added to by the offline pacer

// The guest stack's use, sampled by the frame diagnostics and reported by the debug server.
struct StackSample {
    uint64_t frame;
    uint32_t kb;
};
struct HostStackProfile {
    uint32_t used_now_kb, used_max_kb;
    uint64_t frame_now;
    StackSample prof[512];
    uint64_t prof_seq;
};
extern HostStackProfile g_stack;

void runtime_perf_snapshot(RuntimePerfSnapshot *out, uint64_t now);

// Step B5 of the frame: frame report, accounting and benchmark window, FPS readout (skipped
// while netplay waits in its load barrier), stack sample. frame_address is the body's frame.
void frame_diag_tick(uint64_t frame, const void *frame_address, int netplay_load_barrier);
// The body's scope guard: the end time of this body call.
void frame_diag_body_end(void);
// The host pause loop: the FPS readout measures again from the end of the pause.
void frame_diag_fps_reset(void);

// "Game %.0f FPS  %.2fx" (with " | Display %.0f FPS" when display_hz > 0); the speed against
// 50 Hz for PAL, 59.94 Hz for NTSC.
int frame_diag_fps_status_text(char *out, int size, double game_fps, int pal, double display_hz);

// Tests only: every switch unread and every state to start.
void frame_diag_reset_for_test(void);
