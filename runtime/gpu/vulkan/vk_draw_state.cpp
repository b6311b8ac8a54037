// The drawing state that drawing and transfers share: the console VRAM, the mask bits, what the
// GPU drew that the raw mirror and the console VRAM have not seen yet, and the render pass over
// the VRAM image.
#include "sw_renderer.h"
#include "vk_internal.h"

// Grows r to the bounding box of itself and the given inclusive rectangle; when valid is 0 the old
// coordinates are ignored and replaced. Growing (0,0)-(15,15) by (100,100)-(115,115) gives
// (0,0)-(115,115), so untouched pixels between the two are covered as well.
void vk_dirty_grow(VkDirtyRect *r, int x1, int y1, int x2, int y2) {
    if (!r->valid) {
        *r = {1, x1, y1, x2, y2};
        return;
    }
    if (x1 < r->x1) r->x1 = x1;
    if (y1 < r->y1) r->y1 = y1;
    if (x2 > r->x2) r->x2 = x2;
    if (y2 > r->y2) r->y2 = y2;
}

// Scale 1 gives 0.484375 and scale 4 gives 0.109375. The scale is a divisor, so it must not be
// zero.
float vk_pixel_bias(void) { return 0.5f / (float)g_vkr.c.scale - 0.015625f; }

namespace {
// Both images must already be in their attachment layouts: the barriers name the same old and new
// layout, so they only order memory accesses between passes.
void begin_pass_in(VkCommandBuffer cmd, VkImage colour, VkImage ds, VkFramebuffer fb, VkRect2D area) {
    VkImageMemoryBarrier b[2]{};
    for (VkImageMemoryBarrier &x : b) {
        x.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        x.srcQueueFamilyIndex = x.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    }
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].image = ds;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    // An earlier pass writes stencil as late as its late tests; without this wait the early tests
    // here could read stale values.
    g_vkr.fn.p_vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b[0]);
    // Blending reads the attachment, so earlier colour writes must be visible to reads as well as
    // to writes.
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].image = colour;
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkr.fn.p_vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b[1]);
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = g_vkr.t.rpass;
    rp.framebuffer = fb;
    rp.renderArea = area;
    g_vkr.fn.p_vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
}
}  // namespace

void begin_pass_on(VkCommandBuffer cmd, VkImage colour, VkImage ds, VkFramebuffer fb, uint32_t w, uint32_t h) {
    begin_pass_in(cmd, colour, ds, fb, VkRect2D{{0, 0}, {w, h}});
}

VkRect2D vk_scaled_area(int x1, int y1, int x2, int y2) {
    const int s = g_vkr.c.scale;
    // The first corner is clamped before the second is raised to it, so a reversed or outside
    // rectangle still yields one pixel. At scale 2, (-5,10)-(2000,20) becomes offset (0,20) and
    // extent 2048 x 22.
    x1 = x1 < 0 ? 0 : (x1 > 1023 ? 1023 : x1), y1 = y1 < 0 ? 0 : (y1 > 511 ? 511 : y1);
    x2 = x2 < x1 ? x1 : (x2 > 1023 ? 1023 : x2), y2 = y2 < y1 ? y1 : (y2 > 511 ? 511 : y2);
    return VkRect2D{{x1 * s, y1 * s}, {(uint32_t)((x2 - x1 + 1) * s), (uint32_t)((y2 - y1 + 1) * s)}};
}

void begin_geo_pass(VkCommandBuffer cmd, VkRect2D area) {
    begin_pass_in(cmd, g_vkr.c.vram_img, g_vkr.t.ds_img, g_vkr.t.fbo, area);
}

// Draws of one subpass keep their order on the attachments (stencil, blending), so batches
// need no pass boundary between them.
VkCommandBuffer vk_batch_pass(VkRect2D area) {
    const VkRect2D &open = g_vkr.t.batch_pass_area;
    // Only an identical area reuses the pass; a smaller one inside it starts a new pass.
    if (g_vkr.t.batch_pass_open && g_vkr.c.work_cb && open.offset.x == area.offset.x && open.offset.y == area.offset.y &&
        open.extent.width == area.extent.width && open.extent.height == area.extent.height)
        return g_vkr.c.work_cb;
    // This also ends a pass open over another area, so the layout change below is recorded outside
    // any render pass.
    VkCommandBuffer cmd = vk_work_cmd();
    if (!cmd) return cmd;
    img_to_attachment(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
    begin_geo_pass(cmd, area);
    g_vkr.t.batch_pass_open = 1;
    g_vkr.t.batch_pass_area = area;
    return cmd;
}

void vk_batch_pass_end(void) {
    if (!g_vkr.t.batch_pass_open) return;
    g_vkr.t.batch_pass_open = 0;
    VkCommandBuffer cmd = g_vkr.c.work_cb;
    g_vkr.fn.p_vkCmdEndRenderPass(cmd);
    // A layout transition like this has to come after the pass has ended.
    img_to_src(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
}

void vkb_init(uint16_t *vram) {
    // Only the pointer is kept, so the array must outlive its use here.
    g_vkr.d.vram = vram;
    sw_renderer_init(vram);
}

void vkb_set_mask_bits(int set_mask, int check_mask) {
    g_vkr.d.mask_set = set_mask ? 1 : 0;
    g_vkr.d.mask_check = check_mask ? 1 : 0;
    sw_set_mask_bits(set_mask, check_mask);   // the console VRAM's copies honour them too
}
