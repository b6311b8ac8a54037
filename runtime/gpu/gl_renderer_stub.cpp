// Stand-in for the OpenGL renderer until it exists: OpenGL is unavailable.
#include <cstdio>

#include "gpu_renderer_contexts.h"
#include "gpu_services.h"

const GpuBackend *gl_backend_get(void) { return nullptr; }
int gl_renderer_texture_banks_supported(void) { return 0; }
void gl_renderer_set_texture_window_batching(int) {}
void gl_renderer_set_wide_fast(int) {}

// No OpenGL context can be made: the session falls back to software presentation.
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
void gl_renderer_set_cpu_auth_dual(int) {}
int gl_renderer_cpu_auth_dual(void) { return 0; }
