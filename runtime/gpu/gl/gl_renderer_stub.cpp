// Stand-ins for the parts of the OpenGL renderer that later issues bring: texture banks, the
// native-wide fast path, swap timing and the bezel texture.
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"

int gl_renderer_texture_banks_supported(void) { return 0; }
void gl_renderer_set_wide_fast(int) {}
// No OpenGL swaps are timed: no members.
int gl_renderer_swap_timing_json(char *buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}

// The bezel entry stands in for the renderer's bezel texture: with no context there is nothing to
// draw it with, so only the artwork's size is kept (what the texture would be made with).
namespace {
int s_bezel_w, s_bezel_h;
}
void gl_renderer_set_bezel(const uint8_t *rgba, int width, int height) {
    const bool valid = rgba && width > 0 && height > 0;
    s_bezel_w = valid ? width : 0;
    s_bezel_h = valid ? height : 0;
}
int gl_renderer_bezel_size(int *width, int *height) {
    if (width) *width = s_bezel_w;
    if (height) *height = s_bezel_h;
    return s_bezel_w > 0 ? 1 : 0;
}
