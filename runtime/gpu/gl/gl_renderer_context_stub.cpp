// Stands in for the OpenGL renderer's presentation, post effects, frame blending, dynamic
// resolution and PGXP depth until the later renderer issues bring them: the settings have
// nothing to change yet.
#include "gpu_renderer_contexts.h"

// The window presenter is not built yet: a game window keeps the software presenter, so its
// picture is never lost to an empty OpenGL present.
int gl_renderer_presents_on_window(void) { return 0; }

void gl_renderer_set_display_aspect(int, int) {}
int gl_renderer_set_scanlines(int, float) { return 0; }
void gl_renderer_set_frame_generation(int) {}
void gl_renderer_set_interpolation_blend(int) {}
int gl_renderer_internal_scale_live_capable(void) { return 0; }
int gl_renderer_set_internal_scale_live(int) { return 0; }
int gl_renderer_render_thread_running(void) { return 0; }
void gl_renderer_present_probe_take(uint64_t *swaps, uint64_t *skipped, uint64_t *dirty_marks, int *forced_left) {
    *swaps = *skipped = *dirty_marks = 0;
    *forced_left = 0;
}
int gl_renderer_present_rect_dirty(int, int, int, int) { return 0; }
// PGXP depth and the FMV filters come with the later renderer issues.
void gl_renderer_set_pgxp_depth(int) {}
void gl_renderer_set_pgxp_color_perspective(int) {}
void gl_renderer_set_pgxp_seam(int) {}
void gl_renderer_set_pgxp_depth_threshold(float) {}
void gl_renderer_set_fmv_chroma_smoothing(int) {}
void gl_renderer_set_fmv_filter(int) {}
// The post-effect chain, frame blending and dynamic resolution come with the later renderer
// issues.
void gl_renderer_set_dynamic_resolution(int) {}
void gl_renderer_set_post_aa(int) {}
void gl_renderer_set_bloom(float) {}
void gl_renderer_set_post_shader(const char *) {}
void gl_renderer_set_interpolation(int, double, int, double, int) {}
void gl_renderer_set_interpolation_source(int) {}
// Presenting stands in for the renderer's present quad and swap: nothing is shown yet.
void gl_renderer_present_vram(int, int, int, int, int, int) {}
void gl_renderer_present_blank(void) {}
void gl_renderer_note_present_depth24(int) {}
void gl_renderer_present(const uint32_t *, int, int, int, int, int, uint64_t, uint32_t, uint32_t) {}
