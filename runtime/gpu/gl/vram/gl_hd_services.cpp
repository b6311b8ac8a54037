// What the HD texture session asks of the OpenGL renderer: its replacement-texture cache, the
// HD-native authority that the session's mode switches, and the parking of its render thread.
// Installed once the pipeline is ready (a session already open gets its mode applied then) and
// withdrawn at shutdown, when the session falls back to the neutral renderer.
#include "gl_hd_cache.h"
#include "gl_internal.h"
#include "gl_rth_internal.h"
#include "gpu_hd_textures.h"
#include "gpu_services.h"

void gl_renderer_clear_hd_texture_cache(void) {
    rth_borrow("clear_hd_texture_cache");
    hd_gl_cache_clear();
}

// The cache keeps an image under its generation and key.
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, uint32_t *width, uint32_t *height) {
    const int slot = hd_gl_find(generation, key);
    if (slot < 0) return 0;
    *width = s_hd_gl_cache[slot].width;
    *height = s_hd_gl_cache[slot].height;
    return 1;
}

namespace {

const GpuHdRendererServices kGlHdServices = {gl_renderer_clear_hd_texture_cache, gl_renderer_hd_texture_cached,
                                             gl_renderer_set_hd_texture_mode, gl_renderer_render_thread_sync};

}  // namespace

void gl_hd_services_install(int on) {
    gpu_hd_textures_set_renderer_services(on ? &kGlHdServices : nullptr);
    if (on) gl_renderer_set_hd_texture_mode(gpu_hd_textures_active());
}
