// VRAM-to-VRAM copies. The console VRAM takes the software rasteriser's copy (mask bits,
// wrap-around, rows top to bottom each read whole before it is written); the GPU copy gives the
// same result: wrapped pieces each copied without wrapping, and when the destination overlaps
// the source lower down, bands of rows each taken after the band above was written.
#include <algorithm>
#include <vector>

#include "sw_renderer.h"
#include "vk_internal.h"

namespace {
struct Piece {
    int sx, sy, dx, dy, w, h;
};

// Offsets in [0, len) where the source or the destination wraps around size.
std::vector<int> cuts(int s, int d, int len, int size) {
    std::vector<int> at{0, len};
    int sc = size - (s & (size - 1)), dc = size - (d & (size - 1));
    if (sc < len) at.push_back(sc);
    if (dc < len) at.push_back(dc);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
}

void copy_band(const std::vector<Piece> &pieces) {
    const int s = g_vkr.c.scale;
    VkCommandBuffer cmd = vk_work_cmd();
    img_to_src(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    img_to(cmd, g_vkr.t.scratch_img, &g_vkr.t.scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    std::vector<VkImageCopy> regions;
    for (const Piece &p : pieces) {
        VkImageCopy c{};
        c.srcSubresource = c.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.srcOffset = c.dstOffset = {p.sx * s, p.sy * s, 0};
        c.extent = {(uint32_t)(p.w * s), (uint32_t)(p.h * s), 1};
        regions.push_back(c);
    }
    g_vkr.fn.p_vkCmdCopyImage(cmd, g_vkr.c.vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, g_vkr.t.scratch_img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)regions.size(), regions.data());
    g_vkr.c.perf.blit += 1;
    g_vkr.c.work_pending = 1;

    VkDescriptorSet set = vk_next_blit_set(g_vkr.t.scratch_view);
    cmd = vk_work_cmd();
    img_to_shader_read(cmd, g_vkr.t.scratch_img, &g_vkr.t.scratch_layout);
    img_to_attachment(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    VkDirtyRect dst{};
    for (const Piece &p : pieces) vk_dirty_grow(&dst, p.dx, p.dy, p.dx + p.w - 1, p.dy + p.h - 1);
    begin_geo_pass(cmd, vk_scaled_area(dst.x1, dst.y1, dst.x2, dst.y2));
    VkViewport vp{0, 0, 1024.0f * s, 512.0f * s, 0, 1};
    g_vkr.fn.p_vkCmdSetViewport(cmd, 0, 1, &vp);
    g_vkr.fn.p_vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vkr.t.pl_blit, 0, 1, &set, 0, nullptr);
    const int K = g_vkr.d.mask_check, M = g_vkr.d.mask_set;
    VkPipeline clear_src = get_pipeline(2, 0, K ? (M ? 2 : 1) : 0, 0);
    VkPipeline set_src = get_pipeline(2, 0, K ? 2 : 0, 0);
    for (const Piece &p : pieces) {
        VkRect2D sc{{p.dx * s, p.dy * s}, {(uint32_t)(p.w * s), (uint32_t)(p.h * s)}};
        g_vkr.fn.p_vkCmdSetScissor(cmd, 0, 1, &sc);
        struct {
            float bias;
            int mask_mode, set_mask, scale, src[2], pad[2], dst[4];
        } push{vk_pixel_bias(), 1, M, 1, {(p.sx - p.dx) * s, (p.sy - p.dy) * s}, {0, 0},
               {p.dx, p.dy, p.dx + p.w, p.dy + p.h}};
        struct Draw {
            VkPipeline pipe;
            uint32_t ref;
            int mode;
        } draws[2] = {{clear_src, (uint32_t)(K ? 0 : M), 1}, {set_src, (uint32_t)(K ? 0 : 1), 2}};
        for (const Draw &d : draws) {
            if (!d.pipe) continue;
            push.mask_mode = d.mode;
            g_vkr.fn.p_vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, d.pipe);
            g_vkr.fn.p_vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, d.ref);
            g_vkr.fn.p_vkCmdPushConstants(cmd, g_vkr.t.pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof push, &push);
            g_vkr.fn.p_vkCmdDraw(cmd, 6, 1, 0, 0);
        }
        vk_dirty_grow(&g_vkr.d.pack_dirty, p.dx, p.dy, p.dx + p.w - 1, p.dy + p.h - 1);
    }
    g_vkr.fn.p_vkCmdEndRenderPass(cmd);
    img_to_src(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    g_vkr.c.work_pending = 1;
}
}  // namespace

void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    // What is queued goes up first: the upload reads the console VRAM, which the copy changes.
    if (g_vkr.c.ctx_ok) {
        vk_flush_cpu_upload();
        flush_tex_batch();
        flush_geometry();
    }
    sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!g_vkr.c.ctx_ok || w <= 0 || h <= 0) return;
    if (w > 1024) w = 1024;
    if (h > 512) h = 512;
    g_vkr.c.perf.copy += 1;
    // Rows at or past d read rows this copy wrote d rows earlier.
    int d = (dy - sy) & 511;
    int band = d > 0 && d < h ? d : h;
    std::vector<int> cols = cuts(sx, dx, w, 1024);
    for (int top = 0; top < h; top += band) {
        int rows_here = std::min(band, h - top);
        std::vector<int> rows = cuts(sy + top, dy + top, rows_here, 512);
        std::vector<Piece> pieces;
        for (size_t r = 0; r + 1 < rows.size(); r++)
            for (size_t c = 0; c + 1 < cols.size(); c++)
                pieces.push_back({(sx + cols[c]) & 1023, (sy + top + rows[r]) & 511, (dx + cols[c]) & 1023,
                                  (dy + top + rows[r]) & 511, cols[c + 1] - cols[c], rows[r + 1] - rows[r]});
        copy_band(pieces);
    }
    g_vkr.d.gpu_dirty = 1;
}
