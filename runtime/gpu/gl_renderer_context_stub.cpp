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
int gl_renderer_internal_scale_live_capable(void) { return 0; }
int gl_renderer_set_internal_scale_live(int) { return 0; }
int gl_renderer_render_thread_running(void) { return 0; }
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
