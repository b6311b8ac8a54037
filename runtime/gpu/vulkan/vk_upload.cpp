// CPU to GPU: rectangles of the console VRAM queued by writes, transfers and fills, then copied
// into the raw mirror and drawn into the VRAM image (words without and with the mask bit in two
// draws, so the stencil's mask bit follows bit 15).
#include <cstring>
#include <vector>

#include "vk_internal.h"

namespace {
// Collects changed areas of the 1024 by 512 console VRAM in a bounded queue and sends them to the
// GPU in one go. vk_up_add merges or queues a rectangle, and vk_flush_cpu_upload packs the queue
// into two staging buffers, one of raw words and one of expanded colours. These are copied into
// the raw mirror and the upload image, and draw_upload then draws the latter into the scaled VRAM
// image. Rectangles have inclusive corners throughout. The commands are only recorded here, so
// buffers and descriptor sets must outlive the call.
int words_of(const VkDirtyRect &r) {
    int n = (r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1);
    return (n + 1) & ~1;   // each rectangle starts at an even word
}

// A staging buffer, after a sync has handed back the deferred ones when the first try fails.
int staging_with_retry(VkDeviceSize size, VkBuffer *buf, VkDeviceMemory *mem, void **map) {
    if (make_staging(size, buf, mem, map)) return 1;
    vk_gpu_sync_internal();
    return make_staging(size, buf, mem, map);
}

void draw_upload(const VkDirtyRect *rects, int n) {
    // Taken before the command buffer is fetched, because a used-up ring makes this call sync, and
    // what follows must be recorded after that sync.
    VkDescriptorSet set = vk_next_blit_set(g_vkr.t.up_view);
    VkCommandBuffer cmd = vk_work_cmd();
    img_to_shader_read(cmd, g_vkr.t.up_img, &g_vkr.t.up_layout);
    img_to_attachment(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    VkDirtyRect all{};
    for (int i = 0; i < n; i++) vk_dirty_grow(&all, rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    // The pass covers the bounding box of all rectangles; the scissor below then limits each draw
    // to its own one.
    begin_geo_pass(cmd, vk_scaled_area(all.x1, all.y1, all.x2, all.y2));
    const int s = g_vkr.c.scale;
    VkViewport vp{0, 0, 1024.0f * s, 512.0f * s, 0, 1};
    g_vkr.fn.p_vkCmdSetViewport(cmd, 0, 1, &vp);
    g_vkr.fn.p_vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vkr.t.pl_blit, 0, 1, &set, 0, nullptr);
    VkPipeline pipe = get_pipeline(2, 0, 0, 0);
    for (int i = 0; pipe && i < n; i++) {
        const VkDirtyRect &r = rects[i];
        // The corners are inclusive, hence the + 1. At scale 2, columns 10 to 13 of row 20 give
        // offset (20, 40) and extent 8 by 2.
        VkRect2D sc{{r.x1 * s, r.y1 * s}, {(uint32_t)((r.x2 - r.x1 + 1) * s), (uint32_t)((r.y2 - r.y1 + 1) * s)}};
        g_vkr.fn.p_vkCmdSetScissor(cmd, 0, 1, &sc);
        struct {
            float bias;
            int mask_mode, set_mask, scale, src[2], pad[2], dst[4];
        } push{vk_pixel_bias(), 1, 0, s, {0, 0}, {0, 0}, {r.x1, r.y1, r.x2 + 1, r.y2 + 1}};
        static_assert(sizeof push == 48, "blit push block");
        g_vkr.fn.p_vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        g_vkr.c.perf.blit += 1;
        for (int pass = 0; pass < 2; pass++) {
            // Mode and stencil reference change together: mode 1 goes with reference 0, mode 2
            // with reference 1.
            push.mask_mode = pass + 1;
            g_vkr.fn.p_vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, (uint32_t)pass);
            g_vkr.fn.p_vkCmdPushConstants(cmd, g_vkr.t.pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof push, &push);
            g_vkr.fn.p_vkCmdDraw(cmd, 6, 1, 0, 0);
        }
    }
    g_vkr.fn.p_vkCmdEndRenderPass(cmd);
    img_to_src(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    g_vkr.c.work_pending = 1;
}
}  // namespace

void vk_up_add(int x1, int y1, int x2, int y2) {
    if (x2 > 1023) x2 = 1023;
    if (y2 > 511) y2 = 511;
    // An empty or inverted rectangle is dropped. Only the far edges are clamped, so callers must
    // pass corners that are not negative.
    if (x2 < x1 || y2 < y1) return;
    VkDirtyRect n{1, x1, y1, x2, y2};
    for (int i = 0; i < g_vkr.u.n; i++) {
        VkDirtyRect &r = g_vkr.u.rects[i];
        if (r.x1 <= n.x1 && r.y1 <= n.y1 && r.x2 >= n.x2 && r.y2 >= n.y2) return;
        if (n.x1 <= r.x1 && n.y1 <= r.y1 && n.x2 >= r.x2 && n.y2 >= r.y2) {
            r = n;
            return;
        }
        // With equal rows, and columns that overlap or touch, the union is an exact rectangle.
        // Columns 0 to 9 and 10 to 19 become 0 to 19, while a rectangle starting at 11 leaves a
        // gap and stays separate. Writes running along a row thus keep growing one entry.
        if (n.y1 == r.y1 && n.y2 == r.y2 && n.x1 <= r.x2 + 1 && r.x1 - 1 <= n.x2) {
            r.x1 = n.x1 < r.x1 ? n.x1 : r.x1, r.x2 = n.x2 > r.x2 ? n.x2 : r.x2;
            return;
        }
        // The same rule for equal columns, joining rows that overlap or touch.
        if (n.x1 == r.x1 && n.x2 == r.x2 && n.y1 <= r.y2 + 1 && r.y1 - 1 <= n.y2) {
            r.y1 = n.y1 < r.y1 ? n.y1 : r.y1, r.y2 = n.y2 > r.y2 ? n.y2 : r.y2;
            return;
        }
    }
    // A successful flush empties the queue. A failed one leaves it full, which is why the count is
    // tested again below.
    if (g_vkr.u.n == kVkUploadRects && g_vkr.t.ready) vk_flush_cpu_upload();
    if (g_vkr.u.n == kVkUploadRects) {
        // Not ready, or the upload could not be staged: one bounding box keeps every area queued.
        VkDirtyRect box = n;
        for (int i = 0; i < g_vkr.u.n; i++) {
            const VkDirtyRect &r = g_vkr.u.rects[i];
            vk_dirty_grow(&box, r.x1, r.y1, r.x2, r.y2);
        }
        g_vkr.u.rects[0] = box;
        g_vkr.u.n = 1;
        return;
    }
    g_vkr.u.rects[g_vkr.u.n++] = n;
}

void vk_up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    int x0 = x & 1023, y0 = y & 511;
    // Transfers wrap at the VRAM edges, so one can need up to four rectangles. With x = 1000 and w
    // = 50, xe is 1050: the first piece covers columns 1000 to 1023 and the second 0 to 25, 24 +
    // 26 = 50 in all. Sizes are capped at the whole VRAM first.
    int xe = x0 + (w < 1024 ? w : 1024), ye = y0 + (h < 512 ? h : 512);
    int xr = (xe < 1024 ? xe : 1024) - 1, yb = (ye < 512 ? ye : 512) - 1;
    vk_up_add(x0, y0, xr, yb);
    if (xe > 1024) vk_up_add(0, y0, xe - 1025, yb);
    if (ye > 512) vk_up_add(x0, 0, xr, ye - 513);
    if (xe > 1024 && ye > 512) vk_up_add(0, 0, xe - 1025, ye - 513);
}

void vk_flush_cpu_upload(void) {
    if (g_vkr.u.n == 0 || !g_vkr.t.ready || !g_vkr.d.vram) return;
    // Drawing batched before these CPU writes must be recorded first, or it would land on top of
    // them.
    flush_tex_batch();
    flush_geometry();
    g_vkr.c.perf.upload += 1;
    int total = 0;
    // Counted in pixels with the rounding included: a 3 by 3 rectangle takes 10, so the next one
    // starts at byte 20 of the word buffer and byte 40 of the colour buffer.
    for (int i = 0; i < g_vkr.u.n; i++) total += words_of(g_vkr.u.rects[i]);
    VkBuffer wbuf, cbuf;
    VkDeviceMemory wmem, cmem;
    void *wmap, *cmap;
    // Without both buffers the rectangles stay queued: the GPU has not seen them, so nothing is
    // marked as newer on the GPU, and a read-back cannot overwrite the CPU's writes.
    if (!staging_with_retry((VkDeviceSize)total * 2, &wbuf, &wmem, &wmap)) return;
    if (!staging_with_retry((VkDeviceSize)total * 4, &cbuf, &cmem, &cmap)) {
        // No command refers to this buffer yet, so it can go at once instead of being deferred.
        staging_release(wbuf, wmem);
        return;
    }
    VkDirtyRect rects[kVkUploadRects];
    int n = g_vkr.u.n;
    // Works from a copy, so that the queue can be emptied before anything is recorded.
    std::memcpy(rects, g_vkr.u.rects, sizeof rects);
    g_vkr.u.n = 0;

    std::vector<VkBufferImageCopy> wregions(n), cregions(n);
    uint16_t *words = static_cast<uint16_t *>(wmap);
    uint8_t *colours = static_cast<uint8_t *>(cmap);
    int at = 0;
    for (int i = 0; i < n; i++) {
        const VkDirtyRect &r = rects[i];
        int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
        for (int row = 0; row < h; row++) {
            const uint16_t *src = g_vkr.d.vram + (r.y1 + row) * 1024 + r.x1;
            for (int col = 0; col < w; col++) {
                uint16_t v = src[col];
                int k = at + row * w + col;
                words[k] = v;
                // Each 5-bit channel becomes k << 3 and bit 15 becomes alpha: 0x801F gives red
                // 248, green 0, blue 0 and alpha 255.
                colours[k * 4 + 0] = (uint8_t)((v & 31) << 3);
                colours[k * 4 + 1] = (uint8_t)(((v >> 5) & 31) << 3);
                colours[k * 4 + 2] = (uint8_t)(((v >> 10) & 31) << 3);
                colours[k * 4 + 3] = (v & 0x8000) ? 255 : 0;
            }
        }
        // The zeroed row length and image height tell Vulkan that the rows are tightly packed,
        // which is how the loop above wrote them.
        VkBufferImageCopy c{};
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageOffset = {r.x1, r.y1, 0};
        c.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
        c.bufferOffset = (VkDeviceSize)at * 2;
        wregions[i] = c;
        c.bufferOffset = (VkDeviceSize)at * 4;
        cregions[i] = c;
        at += words_of(r);
    }
    VkCommandBuffer cmd = vk_work_cmd();
    img_to(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    g_vkr.fn.p_vkCmdCopyBufferToImage(cmd, wbuf, g_vkr.t.raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)n,
                             wregions.data());
    img_to_shader_read(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout);
    img_to(cmd, g_vkr.t.up_img, &g_vkr.t.up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    g_vkr.fn.p_vkCmdCopyBufferToImage(cmd, cbuf, g_vkr.t.up_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, (uint32_t)n,
                             cregions.data());
    g_vkr.c.work_pending = 1;
    // The copies are recorded but have not run, so the buffers must stay alive until the GPU has
    // read them.
    vk_defer_release(wbuf, wmem);
    vk_defer_release(cbuf, cmem);
    draw_upload(rects, n);
    g_vkr.d.gpu_dirty = 1;
}

VkDescriptorSet vk_next_blit_set(VkImageView view) {
    // Recorded commands may still use the earlier sets, and a set must not be rewritten while in
    // use. The next line relies on the sync to bring the index back below kVkBlitSets.
    if (g_vkr.t.ds_blit_idx == kVkBlitSets) vk_gpu_sync_internal();
    VkDescriptorSet set = g_vkr.t.ds_blit_ring[g_vkr.t.ds_blit_idx++];
    VkDescriptorImageInfo image{g_vkr.t.samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &image;
    g_vkr.fn.p_vkUpdateDescriptorSets(g_vkr.c.dev, 1, &w, 0, nullptr);
    return set;
}
