// GPU to CPU: the drawn VRAM image packed into the raw mirror's 16-bit words, and the raw mirror
// copied over the console VRAM when the GPU's is newer and somebody reads it.
#include <cstring>

#include "gpu_renderer_contexts.h"
#include "psx_netplay_facts.h"
#include "sw_renderer.h"
#include "vk_internal.h"

void vk_pack_flush(void) {
    VkDirtyRect r = g_vkr.d.pack_dirty;
    g_vkr.d.pack_dirty.valid = 0;
    g_vkr.c.perf.pack += 1;
    VkCommandBuffer cmd = vk_work_cmd();
    img_to_shader_read(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    img_to(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout, VK_IMAGE_LAYOUT_GENERAL);
    g_vkr.fn.p_vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, g_vkr.t.pipe_pack);
    g_vkr.fn.p_vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, g_vkr.t.pl_pack, 0, 1, &g_vkr.t.ds_pack, 0, nullptr);
    int push[3] = {g_vkr.c.scale, r.x1, r.y1};
    g_vkr.fn.p_vkCmdPushConstants(cmd, g_vkr.t.pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
    g_vkr.fn.p_vkCmdDispatch(cmd, (uint32_t)(r.x2 - r.x1 + 8) / 8, (uint32_t)(r.y2 - r.y1 + 8) / 8, 1);
    img_to_shader_read(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout);
    img_to_src(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    g_vkr.c.work_pending = 1;
}

void vk_read_back(void) {
    // A plain batch marks the GPU newer only when it is flushed: flush first, then ask.
    flush_tex_batch();
    flush_geometry();
    if (!g_vkr.t.ready || !g_vkr.d.gpu_dirty || !g_vkr.d.vram) return;
    if (psx_netplay_active()) {
        g_vkr.d.gpu_dirty = 0;
        return;
    }
    // Movie frames kept on the CPU go up first, or the copy back would overwrite them.
    const VkDirtyRect m = g_vkr.u.movie_skip;
    if (m.valid) vk_up_add(m.x1, m.y1, m.x2, m.y2);
    g_vkr.u.movie_skip.valid = 0;
    vk_flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    vk_dirty_grow(&g_vkr.d.pack_dirty, 0, 0, 1023, 511);
    vk_pack_flush();
    VkBuffer buf;
    VkDeviceMemory mem;
    void *map;
    if (!make_staging(1024 * 512 * 2, &buf, &mem, &map)) return;
    VkCommandBuffer cmd = vk_work_cmd();
    img_to_src(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {1024, 512, 1};
    g_vkr.fn.p_vkCmdCopyImageToBuffer(cmd, g_vkr.t.raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    img_to_shader_read(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout);
    g_vkr.c.work_pending = 1;
    vk_gpu_sync_internal();
    std::memcpy(g_vkr.d.vram, map, 1024 * 512 * 2);
    staging_release(buf, mem);
    g_vkr.c.perf.readback += 1;
    g_vkr.d.gpu_dirty = 0;
}

uint16_t vkb_vram_read(int x, int y) {
    vk_read_back();
    return g_vkr.d.vram ? g_vkr.d.vram[(y & 511) * 1024 + (x & 1023)] : 0;
}

void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
    if (w <= 0 || h <= 0) return;
    vk_read_back();
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            dst[r * w + c] = g_vkr.d.vram ? g_vkr.d.vram[((y + r) & 511) * 1024 + ((x + c) & 1023)] : 0;
}

int vkb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    vk_read_back();
    return sw_render_display(out, pitch_bytes, x, y, w, h);
}

int vkb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    vk_read_back();
    return sw_render_display_hires(out, pitch_bytes, x, y, w, h);
}

// Kept for the host's dumps, screenshots and hand-over to software drawing, which ask it once the
// game window presents through Vulkan.
void vk_renderer_sync_cpu(void) {
    if (g_vkr.c.ctx_ok) vk_read_back();
}
