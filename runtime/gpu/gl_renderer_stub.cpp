// Stand-in for the OpenGL renderer until it exists: OpenGL is unavailable.
#include "gpu_services.h"

const GpuBackend *gl_backend_get(void) { return nullptr; }
int gl_renderer_texture_banks_supported(void) { return 0; }
void gl_renderer_set_texture_window_batching(int) {}
void gl_renderer_set_wide_fast(int) {}
// No OpenGL swaps are timed: no members.
int gl_renderer_swap_timing_json(char *buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
