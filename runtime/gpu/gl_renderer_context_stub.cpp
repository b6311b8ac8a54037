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
void gl_renderer_set_cpu_auth_dual(int) {}
int gl_renderer_cpu_auth_dual(void) { return 0; }
