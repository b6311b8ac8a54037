// The CPU-side slots that change VRAM: single writes and transfers go to the console VRAM and
// queue their rectangles; VRAM-to-VRAM copies run on both copies; 24-bit movie frames stay on the
// CPU while the display shows them.
#include "gpu.h"
#include "gpu_renderer_contexts.h"
#include "sw_renderer.h"
#include "vk_internal.h"

namespace {
// Entering or leaving the 24-bit display: what was queued is uploaded first; on leaving, the
// movie frames kept on the CPU go to the GPU too.
void note_depth24(int depth24) {
    if (depth24 == g_vkr.u.depth24_skip) return;
    if (!depth24) {
        const VkDirtyRect m = g_vkr.u.movie_skip;
        if (m.valid) vk_up_add(m.x1, m.y1, m.x2, m.y2);
        g_vkr.u.movie_skip.valid = 0;
        gpu_depth24_upload_span_reset();
    }
    vk_flush_cpu_upload();
    g_vkr.u.depth24_skip = depth24;
}

}  // namespace

int vk_movie_frame(const GpuDisplayInfo &d, int x, int y, int w, int h) {
    int span = ((int)d.width * 3 + 1) >> 1;
    if (span < 8) span = 8;
    const int rows = d.visible_height > 0 ? (int)d.visible_height : 1;
    const int tx = x & 1023, ty = y & 511, dx = (int)d.x, dy = (int)d.y;
    if (!(w > 256 || h > 256)) return 0;
    if (!(dx < tx + w && tx < dx + span && dy < ty + h && ty < dy + rows)) return 0;
    return (rows - 8 <= h && h <= rows + 16 && w >= (3 * span) >> 2) || w * h >= (span * rows) >> 1;
}

void vkb_vram_write(int x, int y, uint16_t word) {
    sw_vram_write(x, y, word);
    if (!g_vkr.c.ctx_ok) return;
    note_depth24(gpu_display_is_depth24());
    vk_up_add(x & 1023, y & 511, x & 1023, y & 511);
}

void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
    sw_vram_transfer_in(x, y, w, h, src);
    if (!g_vkr.c.ctx_ok) return;
    int depth24 = gpu_display_is_depth24();
    note_depth24(depth24);
    GpuDisplayInfo display;
    gpu_get_display_info(&display);
    if (depth24 && w > 0 && h > 0 && vk_movie_frame(display, x, y, w, h) && !(w > 1023 && h > 511)) {
        // Kept from the GPU while shown from the console VRAM; its area goes up when the mode
        // ends or before a read-back would overwrite it.
        int x0 = x & 1023, y0 = y & 511;
        vk_dirty_grow(&g_vkr.u.movie_skip, x0, y0, x0 + w - 1 > 1023 ? 1023 : x0 + w - 1,
                      y0 + h - 1 > 511 ? 511 : y0 + h - 1);
        if (x0 + w > 1024 || y0 + h > 512) vk_dirty_grow(&g_vkr.u.movie_skip, 0, 0, 1023, 511);
        return;
    }
    vk_up_add_transfer(x, y, w, h);
}

void vk_renderer_restage_vram_after_savestate(void) {
    if (!g_vkr.c.ctx_ok || !g_vkr.d.vram) return;
    g_vkr.u.n = 0;
    g_vkr.u.movie_skip.valid = 0;
    g_vkr.u.depth24_skip = 0;
    // The state's VRAM is the truth now: nothing the GPU drew before may come back.
    g_vkr.d.gpu_dirty = 0;
    g_vkr.d.pack_dirty.valid = 0;
    vk_up_add(0, 0, 1023, 511);
    vk_flush_cpu_upload();
    if (gpu_display_is_depth24()) g_vkr.u.depth24_skip = 1;
}
