// Stands in for the OpenGL renderer's context and presentation settings until that renderer
// exists: no context can be made, so the session presents in software; the settings have
// nothing to change.
#include <cstdio>

#include "gpu_renderer_contexts.h"

int gl_renderer_init_context(SDL_Window *) {
    std::printf("psxzorvek: OpenGL renderer is not in this build; presenting in software\n");
    return 0;
}
void gl_renderer_shutdown(void) {}
void gl_renderer_set_swap_interval(int) {}
void gl_renderer_set_display_aspect(int, int) {}
int gl_renderer_set_scanlines(int, float) { return 0; }
void gl_renderer_set_frame_generation(int) {}
void gl_renderer_set_interpolation_blend(int) {}
int gl_renderer_internal_scale_live_capable(void) { return 0; }
int gl_renderer_set_internal_scale_live(int) { return 0; }
int gl_renderer_render_thread_running(void) { return 0; }
// No GL surfaces to restage and no GL presents to count.
void gl_renderer_restage_vram_after_savestate(void) {}
void gl_renderer_invalidate_present(void) {}
void gl_renderer_present_probe_take(uint64_t *swaps, uint64_t *skipped, uint64_t *dirty_marks, int *forced_left) {
    *swaps = *skipped = *dirty_marks = 0;
    *forced_left = 0;
}
int gl_renderer_present_rect_dirty(int, int, int, int) { return 0; }
int gl_renderer_vendor_is_nvidia(void) { return 0; }
// The look setters stand in for the renderer's shader uniforms: without a context there is
// nothing to draw with them.
void gl_renderer_set_pgxp_depth(int) {}
void gl_renderer_set_pgxp_color_perspective(int) {}
void gl_renderer_set_pgxp_seam(int) {}
void gl_renderer_set_pgxp_depth_threshold(float) {}
void gl_renderer_set_fmv_chroma_smoothing(int) {}
void gl_renderer_set_fmv_filter(int) {}
void gl_renderer_set_texture_lod(int, int) {}
void gl_renderer_set_accurate_blending(int) {}
void gl_renderer_set_dithering(int) {}
void gl_renderer_set_cpu_auth_dual(int) {}
int gl_renderer_cpu_auth_dual(void) { return 0; }
// The context options stand in for the renderer's post-effect chain, frame blending and
// dynamic resolution: without a context they have nothing to configure.
void gl_renderer_set_dynamic_resolution(int) {}
void gl_renderer_set_post_aa(int) {}
void gl_renderer_set_bloom(float) {}
void gl_renderer_set_post_shader(const char *) {}
void gl_renderer_set_interpolation(int, double, int, double, int) {}
void gl_renderer_set_interpolation_source(int) {}
// Presenting stands in for the renderer's present quad and swap: with no context made these are
// never reached, and there is no surface to show.
void gl_renderer_present_vram(int, int, int, int, int, int) {}
void gl_renderer_present_blank(void) {}
void gl_renderer_sync_cpu(void) {}
void gl_renderer_flush_cpu_uploads(void) {}
void gl_renderer_note_present_depth24(int) {}
void gl_renderer_present(const uint32_t *, int, int, int, int, int, uint64_t, uint32_t, uint32_t) {}
