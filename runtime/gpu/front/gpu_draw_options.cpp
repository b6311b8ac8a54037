// Switches, scope and counters of the draw path's optional behaviours.
#include "gpu_draw_options.h"

#include "gpu_internal.h"
#include "pgxp_render.h"
#include "psx_cycle_freeze.h"
#include "sw_renderer.h"
#include "ws_engine.h"

namespace {
int s_render_projective;
int s_render_scope;
PgxpProjectiveScope s_render_pgxp_scope;
int s_native_wide_projection_correction;
uint64_t s_native_wide_projection_vertices;
int s_texture_correction_enabled;
uint64_t s_texcorr[GPU_TEXCORR_COUNTERS];
}  // namespace

void psx_mod_set_render_projective(int on) {
    s_render_projective = on != 0;
    // Two options share projection tracking, so each setter passes on the OR of both; otherwise
    // switching one off would stop the tracking the other still needs.
    pgxp_set_projection_tracking(s_render_projective || s_native_wide_projection_correction);
}

int gpu_render_projective_begin(void) {
    // Success also covers having nothing to open: the option is off or a scope is already open.
    // Scopes do not nest, so one end call closes it. Only a failed PGXP begin gives 0.
    if (!s_render_projective || s_render_scope) return 1;
    if (!pgxp_projective_scope_begin(&s_render_pgxp_scope)) return 0;
    s_render_scope = 1;
    return 1;
}

void gpu_render_projective_end(void) {
    if (!s_render_scope) return;
    pgxp_projective_scope_end(&s_render_pgxp_scope);
    s_render_scope = 0;
}

int gpu_render_projective_enabled(void) {
    // The option alone is not enough: the scope must be open and a render pass running.
    return s_render_projective && s_render_scope && g_psx_render_pass_active ? 1 : 0;
}

void psx_mod_set_native_wide_projection_correction(int on) {
    // Every call restarts the vertex count, even one that leaves the setting unchanged.
    s_native_wide_projection_vertices = 0;
    s_native_wide_projection_correction = on != 0;
    pgxp_set_projection_tracking(s_native_wide_projection_correction || s_render_projective);
    gpu_pgxp_rederive_enable();
}

int gpu_ws_native_wide_projection_correction(uint64_t *vertices) {
    if (vertices) *vertices = s_native_wide_projection_vertices;
    return s_native_wide_projection_correction;
}

// Kept for mods (the draw-path options they are offered).
void psx_mod_set_native_wide_near_clip(int) {}

void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on != 0;
    // Switching on can enable PGXP directly, but switching off has to recheck the other users
    // before it may be disabled.
    if (s_texture_correction_enabled) pgxp_set_enabled(1);
    else gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }

// Kept for the debug server's geom_correction command.
int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t *calls, uint64_t *applied, uint64_t *disabled, uint64_t *no_source,
                                  uint64_t *missing) {
    // The order must match the GPU_TEXCORR_ values, which index s_texcorr; null outputs are
    // skipped.
    uint64_t *out[GPU_TEXCORR_COUNTERS] = {calls, applied, disabled, no_source, missing};
    for (int i = 0; i < GPU_TEXCORR_COUNTERS; i++)
        if (out[i]) *out[i] = s_texcorr[i];
}

void gpu_pgxp_rederive_enable(void) {
    const bool on = s_texture_correction_enabled || ws_precise_nclip_cfg || s_native_wide_projection_correction ||
                    gte_geometry_correction_enabled();
    pgxp_set_enabled(on ? 1 : 0);
}

// counter is used as an index unchecked, so it must be one of the GPU_TEXCORR_ values below
// GPU_TEXCORR_COUNTERS.
void gpu_texcorr_count(int counter) { s_texcorr[counter]++; }

void gpu_note_native_wide_vertex(void) { s_native_wide_projection_vertices++; }
