// Wide surfaces: up to four images wider than the console's frame, each kept for one frame
// buffer base, that the flushed batches are drawn onto a second time, shifted so the base lands
// at the left margin. The present shows one in place of the VRAM area; the read slot copies one
// back to the CPU.
#include <algorithm>

#include "vk_internal.h"

namespace {
// Keeps a few wide colour and depth-stencil surfaces, each tied to a frame buffer base, made when
// first asked for and freed together. The width and margin are configured first, then a target
// base is chosen, and wide_pass_begin opens the pass in which batches are drawn again onto that
// surface. All of it shares this state, so the functions that change it flush the pending batches
// first: those were queued under the old target, shift and margins. Clears and the read-back flush
// as well, to keep the drawing order.
VkWideState &W = g_vkr.w;

int ready(void) { return g_vkr.c.ctx_ok && g_vkr.t.ready; }

// The slot in use for base, -1 when none (nothing is made).
int existing(int base) {
    // The image is tested as well as the base, since a slot without an image has nothing to draw
    // on.
    for (int i = 0; i < kVkWideSlots; i++)
        if (W.img[i] && W.base[i] == base) return i;
    return -1;
}

int make_surface(int i) {
    // A surface spans all 512 VRAM rows, so y needs no shift, only the scale. A width of 400 at
    // scale 2 makes an 800 by 1024 image.
    const uint32_t s = (uint32_t)g_vkr.c.scale, w = (uint32_t)W.w * s, h = 512 * s;
    if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, w, h,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &W.img[i], &W.mem[i], &W.view[i]))
        return 0;
    W.layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!make_image(g_vkr.t.ds_format, w, h,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &W.ds_img[i], &W.ds_mem[i], &W.ds_view[i]))
        return 0;
    // The order has to match the attachments of the render pass: colour first, then depth-stencil.
    VkImageView views[2] = {W.view[i], W.ds_view[i]};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = g_vkr.t.rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = w;
    fb.height = h;
    fb.layers = 1;
    if (g_vkr.fn.p_vkCreateFramebuffer(g_vkr.c.dev, &fb, nullptr, &W.fb[i]) != VK_SUCCESS) {
        // The handle is undefined after a failure; null keeps wide_free_all from destroying it.
        W.fb[i] = VK_NULL_HANDLE;
        return 0;
    }
    VkCommandBuffer cmd = vk_work_cmd();
    if (!cmd) return 0;
    // Transparent black with the stencil clear: nothing drawn, no mask bit.
    img_to(cmd, W.img[i], &W.layout[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero{};
    VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkr.fn.p_vkCmdClearColorImage(cmd, W.img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
    img_to_attachment(cmd, W.img[i], &W.layout[i]);
    vk_clear_depth_stencil(cmd, W.ds_img[i]);
    g_vkr.c.work_pending = 1;
    return 1;
}

// Begins the drawing pass over a whole surface (for clears).
void begin_whole(VkCommandBuffer cmd, int i) {
    img_to_attachment(cmd, W.img[i], &W.layout[i]);
    const uint32_t s = (uint32_t)g_vkr.c.scale;
    begin_pass_on(cmd, W.img[i], W.ds_img[i], W.fb[i], (uint32_t)W.w * s, 512 * s);
}

// Clears rectangles of rows y..y+h of a surface to a console colour (k << 3 per channel, as
// uploads store it) and its mask bit as alpha and stencil.
void clear_rects(int base, int y, int h, uint16_t c, const int *xs, const int *ws, int n) {
    // Batches queued before the clear must be drawn first, or they would appear over the cleared
    // area.
    flush_tex_batch();
    flush_geometry();
    const int i = wide_surf_for(base);
    if (i < 0) return;
    g_vkr.c.perf.wclr += 1;
    const int s = g_vkr.c.scale;
    // Only the rows are scaled and clipped here; xs and ws arrive in surface pixels. With y = -8,
    // h = 16 and scale 2, the rows cleared are 0 to 15.
    const int top = std::max(y * s, 0), bottom = std::min((y + h) * s, 512 * s);
    if (top >= bottom) return;
    VkCommandBuffer cmd = vk_work_cmd();
    if (!cmd) return;
    begin_whole(cmd, i);
    VkClearAttachment at[2]{};
    at[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    at[0].colorAttachment = 0;
    // 31 gives 248/255, which an 8-bit channel stores as 248, the same byte an upload writes for
    // it.
    at[0].clearValue.color.float32[0] = (float)(c & 31) * (8.0f / 255.0f);
    at[0].clearValue.color.float32[1] = (float)((c >> 5) & 31) * (8.0f / 255.0f);
    at[0].clearValue.color.float32[2] = (float)((c >> 10) & 31) * (8.0f / 255.0f);
    at[0].clearValue.color.float32[3] = (c & 0x8000) ? 1.0f : 0.0f;
    at[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    at[1].clearValue.depthStencil.stencil = (c & 0x8000) ? 1u : 0u;
    for (int k = 0; k < n; k++) {
        VkClearRect r{{{xs[k], top}, {(uint32_t)ws[k], (uint32_t)(bottom - top)}}, 0, 1};
        // This command works only inside a render pass and ignores the scissor, so the rectangle
        // alone limits the clear.
        g_vkr.fn.p_vkCmdClearAttachments(cmd, 2, at, 1, &r);
    }
    g_vkr.fn.p_vkCmdEndRenderPass(cmd);
    g_vkr.c.work_pending = 1;
}
}  // namespace

int wide_surf_for(int base) {
    if (W.w <= 0 || !ready()) return -1;
    const int have = existing(base);
    if (have >= 0) return have;
    int i = 0;
    while (i < kVkWideSlots && W.img[i]) i++;
    // No surface is evicted to make room: with every slot taken, a new base gets -1 until
    // wide_free_all runs.
    if (i == kVkWideSlots) return -1;
    // What a failure leaves behind is released by the next wide_free_all.
    if (!make_surface(i)) return -1;
    // Set only after the surface is complete, so a half-made slot does not become known under this
    // base.
    W.base[i] = base;
    return i;
}

void wide_free_all(void) {
    bool any = false;
    for (int i = 0; i < kVkWideSlots; i++) any = any || W.img[i];
    // Submitted commands may still use the surfaces, and Vulkan forbids destroying them until
    // those have finished.
    if (any) g_vkr.fn.p_vkQueueWaitIdle(g_vkr.c.queue);
    VkDevice dev = g_vkr.c.dev;
    for (int i = 0; i < kVkWideSlots; i++) {
        if (W.fb[i]) g_vkr.fn.p_vkDestroyFramebuffer(dev, W.fb[i], nullptr);
        if (W.view[i]) g_vkr.fn.p_vkDestroyImageView(dev, W.view[i], nullptr);
        if (W.img[i]) g_vkr.fn.p_vkDestroyImage(dev, W.img[i], nullptr);
        if (W.mem[i]) g_vkr.fn.p_vkFreeMemory(dev, W.mem[i], nullptr);
        if (W.ds_view[i]) g_vkr.fn.p_vkDestroyImageView(dev, W.ds_view[i], nullptr);
        if (W.ds_img[i]) g_vkr.fn.p_vkDestroyImage(dev, W.ds_img[i], nullptr);
        if (W.ds_mem[i]) g_vkr.fn.p_vkFreeMemory(dev, W.ds_mem[i], nullptr);
        // Null handles let the slots be filled again and make a second call harmless.
        W.fb[i] = VK_NULL_HANDLE, W.view[i] = W.ds_view[i] = VK_NULL_HANDLE;
        W.img[i] = W.ds_img[i] = VK_NULL_HANDLE, W.mem[i] = W.ds_mem[i] = VK_NULL_HANDLE;
        W.layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
        W.base[i] = -1;
    }
    W.cur = -1;
}

// Added to a VRAM x, this gives the surface x. With base 320, offset 53 and no view shift it is
// -267, so column 320 lands on 53. Like the divisor below, it is in unscaled console pixels.
float wide_x_shift(void) { return (float)(W.view_shift + W.offset - W.cur_base); }
float wide_x_div(void) { return (float)W.w * 0.5f; }

void wide_pass_begin(VkCommandBuffer cmd) {
    // Needs a chosen target: W.cur is used as an index without a test. The caller also has to end
    // the pass.
    const int t = W.cur, s = g_vkr.c.scale;
    g_vkr.c.perf.wide += 1;
    img_to_attachment(cmd, W.img[t], &W.layout[t]);
    begin_pass_on(cmd, W.img[t], W.ds_img[t], W.fb[t], (uint32_t)(W.w * s), 512u * (uint32_t)s);
    VkViewport vp{0, 0, (float)(W.w * s), 512.0f * s, 0, 1};
    g_vkr.fn.p_vkCmdSetViewport(cmd, 0, 1, &vp);
    // The drawing area's rows clip mirrored drawing, its columns do not: drawing beside the
    // frame buffer in VRAM reaches the surface's margins.
    int x1, y1, x2, y2;
    vkb_get_draw_area(&x1, &y1, &x2, &y2);
    // y2 is inclusive, so 0 to 239 gives 240 rows. An inverted area gives 0, where a negative
    // count would turn huge in the unsigned extent.
    const int top = std::max(y1, 0), rows = std::max(std::min(y2, 511) - top + 1, 0);
    const int cols = std::max(W.w - W.pad_left - W.pad_right, 0);
    VkRect2D r{{W.pad_left * s, top * s}, {(uint32_t)(cols * s), (uint32_t)(rows * s)}};
    g_vkr.fn.p_vkCmdSetScissor(cmd, 0, 1, &r);
}

void vkb_wide_configure(int width, int offset) {
    // Repeating the current settings must cost nothing, so this returns before the flushes.
    if (!ready() || (width == W.w && offset == W.offset)) return;
    flush_tex_batch();
    flush_geometry();
    if (width <= 0) {
        wide_free_all();
        W.w = W.offset = 0;
        return;
    }
    // The surfaces have a fixed width; a new margin alone keeps them.
    if (width != W.w) wide_free_all();
    W.w = width, W.offset = offset;
}

void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    enabled = enabled ? 1 : 0;
    // A disabled view is stored as all zeros, so wide_x_shift adds nothing for it and repeated
    // disabling counts as no change.
    if (!enabled) shift = pad_left = pad_right = 0;
    if (enabled == W.view_enabled && shift == W.view_shift && pad_left == W.pad_left && pad_right == W.pad_right) return;
    flush_tex_batch();
    flush_geometry();
    W.view_enabled = enabled, W.view_shift = shift, W.pad_left = pad_left, W.pad_right = pad_right;
}

int vkb_wide_set_target(int base) {
    if (!ready()) {
        W.cur = -1;
        return 0;
    }
    if (W.cur < 0 || W.base[W.cur] != base) {
        // What is pending belongs to the old target and must be drawn before W.cur moves. Choosing
        // the same base again skips the flush.
        flush_tex_batch();
        flush_geometry();
        W.cur = wide_surf_for(base);
    }
    W.cur_base = base;
    return W.cur;
}

void vkb_wide_disable_target(void) {
    if (W.cur < 0) return;
    flush_tex_batch();
    flush_geometry();
    W.cur = -1;
}

void vkb_wide_clear(int base, int y, int h, uint16_t colour) {
    if (!ready() || W.w <= 0) return;
    const int x = 0, w = W.w * g_vkr.c.scale;
    clear_rects(base, y, h, colour, &x, &w, 1);
}

void vkb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    const int s = g_vkr.c.scale;
    // Margins that would meet or overlap are refused, as no frame would remain between them.
    if (!ready() || W.w <= 0 || W.offset <= 0 || 2 * W.offset * s >= W.w * s) return;
    const int m = W.offset * s;
    int xs[2], ws[2], n = 0;
    // Bit 0 selects the left margin and bit 1 the right. For width 426, offset 53 and scale 2,
    // each strip is 106 wide and the right one starts at 852 - 106 = 746.
    if (flags & 1) xs[n] = 0, ws[n++] = m;
    if (flags & 2) xs[n] = W.w * s - m, ws[n++] = m;
    clear_rects(base, y, h, colour, xs, ws, n);
}

int vkb_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h) {
    if (!ready() || W.w <= 0 || !out) return 0;
    // Only looks the surface up: reading a base that was never drawn must not create an empty one.
    const int i = existing(base);
    const int s = g_vkr.c.scale, row = W.w * s;
    // Rows closer together than a surface row would overlap the caller's next ones.
    if (i < 0 || (int64_t)pitch_bytes < (int64_t)row * 4) return 0;
    vk_flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    const int top = std::max(y * s, 0);
    int count = h * s;
    // Rows past the surface are cut off: y = 300 and h = 240 at scale 1 leaves 212.
    if (top + count > 512 * s) count = 512 * s - top;
    if (count <= 0) return 0;
    VkBuffer buf;
    VkDeviceMemory mem;
    void *map;
    if (!make_staging((VkDeviceSize)count * row * 4, &buf, &mem, &map)) return 0;
    VkCommandBuffer cmd = vk_work_cmd();
    if (!cmd) {
        staging_release(buf, mem);
        return 0;
    }
    img_to_src(cmd, W.img[i], &W.layout[i]);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {0, top, 0};
    region.imageExtent = {(uint32_t)row, (uint32_t)count, 1};
    g_vkr.fn.p_vkCmdCopyImageToBuffer(cmd, W.img[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    img_to_attachment(cmd, W.img[i], &W.layout[i]);
    g_vkr.c.work_pending = 1;
    // The copy must have run on the GPU before the mapped memory is read below.
    vk_gpu_sync_internal();
    const uint8_t *src = static_cast<const uint8_t *>(map);
    for (int r = 0; r < count; r++) {
        uint32_t *dst = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + (size_t)r * pitch_bytes);
        // Bytes in R, G, B order become 0xFFRRGGBB: 8, 16, 24 gives 0xFF081018. The stored alpha,
        // which holds the mask bit, is replaced by opaque.
        for (int x = 0; x < row; x++, src += 4) dst[x] = 0xFF000000u | (uint32_t)src[0] << 16 | (uint32_t)src[1] << 8 | src[2];
    }
    staging_release(buf, mem);
    // The number of pixels written, so 0 means that out was left untouched.
    return row * count;
}
