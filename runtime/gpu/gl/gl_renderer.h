// The OpenGL renderer: the back-end table "opengl" (GL_BACKEND) drawing into a scaled VRAM
// surface beside the console-exact VRAM, on a context made on the game window (SDL3) or, for
// the guest runner and the tests, without any window (EGL surfaceless).
//
// The session's calls (context on the window, shutdown, option setters) are declared in
// gpu_renderer_contexts.h; this header adds what the programs and tests reach directly.
#pragma once
#include "gl_context.h"
#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"

extern const GpuBackend GL_BACKEND;
// GL_BACKEND, or GL_RT_BACKEND while the render thread runs.
const GpuBackend *gl_backend_get(void);

// Set-up on a context seam: 1 ready; 0 after the failure's line, with no context left.
int gl_renderer_init_with(const GlContextSeam *seam);
// Set-up without a window: EGL on the surfaceless platform.
int gl_renderer_init_surfaceless(void);
// A w x h framebuffer that presents draw into and swap as the window (a context without a
// surface has no other); 1 when made.
int gl_present_offscreen_window(int w, int h);
int gl_renderer_ready(void);
// Without a window (the guest runner): presents swap into a w x h offscreen window; 1 made.
int gl_renderer_offscreen_window(int w, int h);

// What the renderer asks of subsystems above it, filled by the host when the session starts.
struct GlRendererHooks {
    int (*netplay_active)(void);                              // null: never
    int (*bank_batchable)(int bank, int mask_check, int semi);  // null: every bank batches
    int (*present_wanted)(void);   // the host draws over or paces every present; null: never
    // Before each swap, with the window bound: the host's layers drawn over the picture and
    // its shot of the window taken (gl_renderer_draw_osd_layers, gl_renderer_read_window).
    void (*before_swap)(int window_w, int window_h);
    // The on-screen layers of a recorded present (null pixels: none), answering whether the
    // message box needs every present; and the message box told its frame was presented.
    int (*osd_layers)(GlOsdLayers *out);
    int (*osd_presented)(void);
    // A texture bank's words, width x height (null: the bank has none); whether the title's
    // netplay profile needs banks (null: never).
    const uint16_t *(*bank_pixels)(int bank, int *width, int *height);
    int (*netplay_requires_banks)(void);
    // The frame loop's clock: ticks, their frequency, and a wait until a deadline (at most max
    // ticks) giving the ticks waited. Null: the steady clock and plain sleeps.
    uint64_t (*counter)(void);
    uint64_t (*counter_frequency)(void);
    uint64_t (*wait_until)(uint64_t deadline, uint64_t freq, uint64_t max);
    // The latency ring's stage stamp: 2 before a swap, 3 after it (null: none).
    void (*latency_mark)(int stage);
    // Every swap of the window, on the thread that swaps: 1 shown, 0 failed (null: none).
    void (*telemetry_present)(int result);
    // Before the swap of a present replayed on the render thread, after the layers its record
    // carried: the host's draw callbacks over the picture and its shot of the window.
    void (*before_recorded_swap)(int window_w, int window_h);
    // Before every swap of the window, on the thread that swaps: the picture's composition for
    // the video telemetry (2, the output scale, the source size of the last drawn present, the
    // window's size in pixels, the size the picture was fitted to). Null: none.
    void (*telemetry_compose)(int backend, int scale, int src_w, int src_h, int out_w, int out_h, int extra_a,
                              int extra_b);
};
void gl_renderer_set_hooks(const GlRendererHooks *hooks);

// Texture banks: selected for the next draws (bank 0 deselects; 1 on success), selected with the
// CLUT read from live VRAM, and a range of bank ids forgotten (their textures deleted; a range
// past id 65535 is ignored).
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_select_texture_bank_live_clut(int bank);
void gl_renderer_forget_texture_bank_range(unsigned first, unsigned count);

// Textured batching policy: the batch class (a new class flushes the open textured batch) and
// whether the primitive must be drawn alone.
struct GlBatchClass {
    int semi_class;
    int alone;
};
GlBatchClass gl_batch_classify(int semi, int mask_check, int batchable);
GlBatchClass gl_batch_policy_hle(int semi, int mask_check, int batchable);
GlBatchClass gl_batch_policy_lle(int semi, int mask_check, int batchable);
const char *gl_batch_policy_name(void);

// Coherence events: the total recorded, and event n (16 bytes: frame, kind, x0, y0, x1, y1);
// 0 when n is not below the total or more than 65536 behind it.
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t n, uint8_t out[16]);

// One present: host frame, milliseconds, path (0 vram, 2 cpu, 3 blank), the window's centre
// colour, the GL error, source and destination rectangles (x, y, w, h), the source's centre
// colour on the scaled surface and whether it was read (the colours and error with
// PSX_GL_PRESENT_PROBE=1 only).
struct GlPresentRecord {
    uint32_t frame, ms;
    uint8_t path, win_rgb[3];
    uint16_t gl_error;
    uint16_t src[4], dst[4];
    uint8_t src_rgb[3], src_valid;
};
uint64_t gl_renderer_pres_total(void);
// 1 and record n; 0 when n is not below the total, was overwritten, or was being overwritten.
int gl_renderer_pres_get(uint64_t n, GlPresentRecord *out);
void gl_renderer_present_probe_reset(void);
void gl_renderer_set_post_gamma(float gamma);   // 0.5..3; 1 (or within 0.005 of it) is none
float gl_renderer_get_post_gamma(void);

// Post effects. Bloom strength 0..2 (0 off), threshold above 0; anti-aliasing 0 off, 1 FXAA, 2
// high-quality FXAA; the user preset is a "pfx 1" file.
float gl_renderer_get_bloom(void);
struct GlBloomDebug {
    float strength, threshold;
    uint64_t runs;
    uint64_t real_samples;
    double real_mean_us;
    uint64_t generated_samples;
    double generated_mean_us;
    uint64_t reused;   // passes of generated frames that kept the real frame's output
};
// Sets strength (when in [0, 2]) and threshold (when above 0), then fills out.
void gl_renderer_bloom_debug(float strength, float threshold, float unused, GlBloomDebug *out);
int gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
int gl_renderer_post_aa_gpu_us(void);   // 0: not measured
int gl_renderer_post_shader_loaded(void);
// "path", "status" and "uniforms" as JSON members; the length, or 0 (empty) when size is short.
int gl_renderer_post_shader_debug(char *buf, size_t size);
// Temporal blending. Suspension (the host's pause, menu, rewind and netplay holds) is recorded
// while the render thread runs, so it takes effect in order with the recorded presents.
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_interpolation_owns_cadence(void);   // 1 while blending paces the presents
void gl_renderer_interpolation_source_diag(int *source, int *period, uint64_t *captures, uint64_t *duplicates);
void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *history, double *host_hz, double *target_hz,
                                    uint64_t *swaps);

// A live value for every chain uniform called name (under 32 characters, finite values).
void psx_host_set_post_uniform(const char *name, float x, float y, float z, float w);
int gl_renderer_has_bezel(void);
int gl_renderer_get_swap_interval(void);        // -2 without a context or when the driver does not say
int gl_renderer_get_scanlines(float *strength);
int gl_renderer_get_wide_fast(void);
// Narrows num:den when the native-wide surface it needs would pass the GPU's limit; 1 when it did.
int gl_renderer_fit_wide_aspect(int base_width, int *num, int *den);

// Options beyond the session's setters, and their getters.
int gl_renderer_accurate_blending(void);
int gl_renderer_dithering(void);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
int gl_renderer_get_texture_window_batching(void);
int gl_renderer_get_pgxp_depth(void);
int gl_renderer_get_pgxp_color_perspective(void);
int gl_renderer_get_pgxp_seam(void);
int gl_renderer_fmv_chroma_smoothing(void);
int gl_renderer_fmv_filter(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
int gl_renderer_set_ws_ablate(unsigned mode);   // 0..3 kept, else 0; answers 0
int gl_renderer_get_ws_ablate(void);

// Statistics: depth clears by reason (PGXP switched, area changed, fill, depth jump, new frame),
// precise-triangle counts, textured batch flushes with the reasons batches ended, the forced
// flushes per call site, the dirty state, primitive counts and the performance clock.
enum GlDepthClearReason {
    GL_DEPTH_CLEAR_SETTING,   // PGXP depth switched
    GL_DEPTH_CLEAR_AREA,      // drawing area changed while depth was in use
    GL_DEPTH_CLEAR_FILL,      // fill rectangle while depth was in use
    GL_DEPTH_CLEAR_JUMP,      // average depth jumped beyond the threshold
    GL_DEPTH_CLEAR_FRAME,     // a new frame began (present) while depth was in use
    GL_DEPTH_CLEAR_REASONS
};
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[GL_DEPTH_CLEAR_REASONS]);
void gl_renderer_pgxp_render_stats(uint64_t *depth_tris, uint64_t *clears, uint64_t *seam_tris);
struct GlBatchDiag {
    uint64_t total;
    uint64_t reason[8];
};
uint64_t gl_renderer_batch_diag(GlBatchDiag *out);
// Non-empty slots of the textured (0) or untextured (1) site table in slot order; the count copied.
int gl_renderer_batch_sites(int untextured, int *codes, uint64_t *counts, int capacity);
struct GlUploadDiag {
    int count, x0, y0, x1, y1;   // listed rectangles and their union (zeros when none)
};
struct GlPackDiag {
    int valid, x0, y0, x1, y1;
};
void gl_renderer_diag(int *gpu_dirty, GlUploadDiag *uploads, GlPackDiag *pack);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
void gl_renderer_scene_prim_counts(uint64_t *prims, uint64_t *textured);
uint64_t gl_renderer_perf_prim_split(double *textured_share);
// Frame timing averaged over the frames of one kind (selector -1 all, 1 16:9, 0 4:3): the frame
// count, milliseconds, primitives, mirror passes, batches, wide sets and surface creations.
struct GlPerfAggregate {
    uint64_t n;
    double total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg, scene_gpu_ms_avg, scene_gpu_ms_max;
    double present_gpu_ms_avg, present_gpu_ms_max, prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max;
    double mirror_passes_avg, cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
};
// The sample count, 0 (with a zeroed record) while no frame was timed.
int gl_renderer_perf_aggregate(int selector, GlPerfAggregate *out);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);

// VRAM authority and read-back. Peeks read the raw words of GL's VRAM (rows of w words); 0 for a
// rectangle outside VRAM or without GL.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out);
// The same peek in order with the render thread's drawing: 1 done or recorded, 0 refused; the
// caller reads (or frees) out only after gl_renderer_render_thread_sync.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *out);
struct GlDiffBox {
    int x_min, y_min, x_max, y_max;   // (1024, 512, -1, -1) when nothing differs
};
struct GlDiffSample {
    int x, y;
    uint32_t value;   // CPU word << 16 | GL word
};
// GL's VRAM against the CPU copy: the count, their box and up to 8 samples (every 977th
// difference); 1 + the samples stored, 0 without GL.
int gl_renderer_vram_diff(uint32_t *count, GlDiffBox *box, GlDiffSample samples[8]);
// The displayed area at the output scale as 0xAARRGGBB (alpha 0xFF), w·S x h·S pixels; 0 when
// refused (capacity in pixels).
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *pixels, int capacity, int *out_w, int *out_h);
// The same into rows stride bytes apart; what GL cannot serve comes from the software picture.
int gl_renderer_capture_display_hires(uint32_t *pixels, int stride, int x, int y, int w, int h);
struct GlScaleInfo {
    int32_t requested, output, maximum, max_dim, clamp_reason, alloc_retries, budget_mib;
    int32_t surface_w, surface_h, window_w, window_h, full_scale, window_mode;
    int32_t window_x, window_width, window_surface_w, window_surface_h, window_growth, window_tiles, window_mib;
    int32_t dynres_ceiling;
};
int gl_renderer_scale_info(GlScaleInfo *out);   // GL's readiness; 0 for a null record

// Dynamic resolution: set before set-up, it gives the surface step resources with its scale as
// the ceiling; a level is then applied at once (1: running at the resulting level; 0: refused,
// or deferred while a render pass runs).
int gl_renderer_dynamic_resolution(void);
int gl_renderer_dyn_apply(int scale);
// In high-resolution-window mode: a tile over the displayed columns, made at VBlank as the
// presenter makes it (no effect otherwise).
void gl_renderer_window_ensure_display(void);
// The steps so far: the level in use, the ceiling (0 while dynamic resolution is off) and the
// pending level, then what the scale step counted and timed.
struct GlDynresStats {
    int32_t level, ceiling, pending;
    uint64_t steps, deferred, refused;
    int32_t last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    int32_t last_rects;
    uint64_t hr_reallocs, wide_reallocs;
};
void gl_renderer_dynres_stats(GlDynresStats *out);
// What presenting cost the host's frame while dynamic resolution is on, in the host clock's
// ticks: blending's waits for due times, render-pass time, blended presents without their swaps,
// swaps, and the counts of blended presents and swaps.
struct GlHostLedger {
    uint64_t interp_wait_ticks, pass_ticks, interp_present_ticks, swap_ticks, interp_presents, swaps;
};
void gl_renderer_host_ledger(GlHostLedger *out);
// The ceiling while dynamic resolution is on and the renderer ready, else 0.
int gl_renderer_dynamic_resolution_ceiling(void);
// A level (1..the ceiling) applied now, or recorded for the render thread; 1 when it is (or will
// be) in use.
int gl_renderer_step_internal_scale_now(int level);
// A level left for the next present to apply; 1 when accepted.
int gl_renderer_request_internal_scale(int level);
