// The renderer's quality options (clamped; the shader ones flushed so that batched primitives
// keep the old value, then pushed into the programs) and its statistics readers.
#include <SDL3/SDL_timer.h>

#include <cstring>

#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_services.h"

namespace {

void flush_for_option(void) {
    if (g_glr.raster_ok) flush_batches(SITE_OPTION);
}

int render_wanted(void) {
    const GlRenderer &r = g_glr;
    return r.pgxp_depth || r.pgxp_cpersp || r.pgxp_seam || r.bcls_on ? 1 : 0;
}

}  // namespace

// Setters of the session and of the debug server's rows.
void gl_renderer_set_accurate_blending(int on) {
    flush_for_option();
    g_glr.accurate_blend = on != 0;
    if (g_glr.raster_ok) accurate_apply_uniforms();
}
int gl_renderer_accurate_blending(void) { return g_glr.accurate_blend; }

void gl_renderer_set_dithering(int mode) {
    const int m = mode == 1 || mode == 2 ? mode : 0;
    if (m == g_glr.dither_mode) return;
    flush_for_option();
    g_glr.dither_mode = m;
    if (g_glr.raster_ok) dither_apply_uniforms();
}
int gl_renderer_dithering(void) { return g_glr.dither_mode; }

void gl_renderer_set_texture_lod(int on, int aniso) {
    flush_for_option();
    g_glr.tex_lod = on != 0;
    g_glr.tex_aniso = aniso < 1 ? 1 : aniso > 16 ? 16 : aniso;
    if (g_glr.raster_ok) lod_apply_uniforms();
}
int gl_renderer_texture_lod(void) { return g_glr.tex_lod; }
int gl_renderer_anisotropy(void) { return g_glr.tex_aniso; }

void gl_renderer_set_texture_window_batching(int on) { g_glr.twin_batching = on != 0; }
int gl_renderer_get_texture_window_batching(void) { return g_glr.twin_batching; }

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_set_pgxp_depth(int on) {
    GlRenderer &r = g_glr;
    r.depth_need_clear = 1;
    r.depth_need_reason = GL_DEPTH_CLEAR_SETTING;
    r.pgxp_depth = on != 0;
    r.pz_valid = 0;
    return render_wanted();
}
int gl_renderer_get_pgxp_depth(void) { return g_glr.pgxp_depth; }

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_set_pgxp_color_perspective(int on) {
    g_glr.pgxp_cpersp = on != 0;
    return render_wanted();
}
int gl_renderer_get_pgxp_color_perspective(void) { return g_glr.pgxp_cpersp; }

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_set_pgxp_seam(int mode) {
    g_glr.pgxp_seam = mode < 0 ? 0 : mode > 2 ? 2 : mode;
    return render_wanted();
}
int gl_renderer_get_pgxp_seam(void) { return g_glr.pgxp_seam; }

void gl_renderer_set_pgxp_depth_threshold(float threshold) { g_glr.pgxp_depth_threshold = threshold; }
int gl_renderer_pgxp_render_wanted(void) { return render_wanted(); }

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_set_fmv_chroma_smoothing(int on) {
    g_glr.fmv_chroma = on != 0;
    return g_glr.fmv_chroma;
}
int gl_renderer_fmv_chroma_smoothing(void) { return g_glr.fmv_chroma; }
uint64_t gl_renderer_fmv_chroma_frames(void) { return g_glr.fmv_chroma_frames; }

// Kept for the debug server's OpenGL commands to come.
void gl_renderer_set_fmv_filter(int mode) {
    if (mode >= 0 && mode <= 3) g_glr.fmv_filter = mode;
}
int gl_renderer_fmv_filter(void) { return g_glr.fmv_filter; }

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_set_ws_ablate(unsigned mode) {
    g_glr.ws_ablate = mode <= 3 ? (int)mode : 0;
    return 0;
}
int gl_renderer_get_ws_ablate(void) { return g_glr.ws_ablate; }

// Kept for the debug server's OpenGL commands to come.
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[GL_DEPTH_CLEAR_REASONS]) {
    if (out) std::memcpy(out, g_glr.depth_clear_reason, sizeof g_glr.depth_clear_reason);
}

// Kept for the debug server's OpenGL commands to come.
void gl_renderer_pgxp_render_stats(uint64_t *depth_tris, uint64_t *clears, uint64_t *seam_tris) {
    if (depth_tris) *depth_tris = g_glr.depth_tris;
    if (clears) *clears = g_glr.depth_clears;
    if (seam_tris) *seam_tris = g_glr.seam_tris;
}

// Kept for the debug server's OpenGL commands to come.
uint64_t gl_renderer_batch_diag(GlBatchDiag *out) {
    if (out) {
        out->total = g_glr.batch_total;
        std::memcpy(out->reason, g_glr.batch_reason, sizeof out->reason);
    }
    return g_glr.batch_total;
}

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_batch_sites(int untextured, int *codes, uint64_t *counts, int capacity) {
    if (capacity < 1 || !codes || !counts) return 0;
    int n = 0;
    for (const BatchSite &s : s_batch_sites[untextured ? 1 : 0]) {
        if (n >= capacity) break;
        if (!s.code) continue;
        codes[n] = s.code;
        counts[n] = s.count;
        n++;
    }
    return n;
}

// Kept for the debug server's OpenGL commands to come.
void gl_renderer_diag(int *gpu_dirty, GlUploadDiag *uploads, GlPackDiag *pack) {
    const GlRenderer &r = g_glr;
    if (gpu_dirty) *gpu_dirty = r.gpu_dirty;
    if (uploads) {
        *uploads = GlUploadDiag{};
        uploads->count = r.up_nrects;
        for (int i = 0; i < r.up_nrects; i++) {
            const int *u = r.up_rects[i];
            if (i == 0 || u[0] < uploads->x0) uploads->x0 = u[0];
            if (i == 0 || u[1] < uploads->y0) uploads->y0 = u[1];
            if (i == 0 || u[2] > uploads->x1) uploads->x1 = u[2];
            if (i == 0 || u[3] > uploads->y1) uploads->y1 = u[3];
        }
    }
    if (pack) *pack = GlPackDiag{r.pack_dirty.valid, r.pack_dirty.x0, r.pack_dirty.y0, r.pack_dirty.x1, r.pack_dirty.y1};
}

// Kept for the debug server's OpenGL commands to come.
void gl_renderer_note_wide_triangle_recovery(int flag) {
    // No native-wide surface is drawn into yet, so no triangle is recovered on one.
    (void)flag;
}
uint64_t gl_renderer_wide_triangle_recovery_count(void) { return g_glr.wide_triangle_recovery; }

// The render passes' frame trace reads these counts.
void gl_renderer_scene_prim_counts(uint64_t *prims, uint64_t *textured) {
    if (prims) *prims = g_glr.scene_prims;
    if (textured) *textured = g_glr.scene_prims_tex;
}

// The debug server's frame_perf reads the split and the aggregates.
uint64_t gl_renderer_perf_prim_split(double *textured_share) {
    const GlRenderer &r = g_glr;
    if (textured_share) *textured_share = r.scene_prims ? (double)r.scene_prims_tex / (double)r.scene_prims : 0.0;
    return r.scene_prims;
}

// Kept for the debug server's OpenGL commands to come.
uint64_t gl_renderer_perf_ticks(void) { return SDL_GetPerformanceCounter(); }
uint64_t gl_renderer_perf_frequency(void) { return SDL_GetPerformanceFrequency(); }

// No per-frame timing samples are kept, so every aggregate is empty.
int gl_renderer_perf_aggregate(int, GlPerfAggregate *out) {
    if (out) *out = GlPerfAggregate{};
    return 0;
}
