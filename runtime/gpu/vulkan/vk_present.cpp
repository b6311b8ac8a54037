// Presents: the displayed VRAM area, a CPU-side frame or a black frame, letterboxed into a
// swapchain image with the host's overlays copied on top. Two frame slots alternate; a slot's
// fence is waited for before its command buffer is reused.
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstring>

#include "gpu_renderer_contexts.h"
#include "vk_internal.h"

namespace {
// State that outlives one present: the overlay staging buffer, the cached image for CPU frames and
// the flag that the pass failed. Both frame slots use the same objects, so replacing one waits for
// the queue to go idle first.
VkPresentState &P = g_vkr.p;
// Kept as a pointer, so the table must stay alive while it is set. Null is allowed, and members
// are tested for null before they are called.
const VkPresentHooks *s_hooks;

// One present under way, filled by acquire and used up by finish. The slot picks the fence,
// command buffer and semaphores, and the index picks the swapchain image; the two advance
// independently.
struct Frame {
    VkImage image;
    VkCommandBuffer cmd;
    uint32_t index;
    int slot;
};

// Microseconds since the counter value t0, rounded down: 25000 ticks at 10 MHz give 2500. A zero
// frequency gives 0 instead of a division by zero.
uint32_t us_since(uint64_t t0) {
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f ? (uint32_t)((SDL_GetPerformanceCounter() - t0) * 1000000ull / f) : 0;
}

// Layout change and memory dependency for a colour image with one mip level and one layer; queue
// ownership is not transferred.
void barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
             VkAccessFlags dst_access, VkPipelineStageFlags src, VkPipelineStageFlags dst) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkr.fn.p_vkCmdPipelineBarrier(cmd, src, dst, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The swapchain image cleared to opaque black, ready for copies into it.
void sc_clear_black(VkCommandBuffer cmd, VkImage image) {
    // UNDEFINED drops the old contents, which the clear overwrites anyway. The transfer source
    // stage matches a stage at which the submit waits for the acquire semaphore, so the layout
    // change can't run before the image is available.
    barrier(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearColorValue black{};
    black.float32[3] = 1.0f;
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkr.fn.p_vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    // The layout stays the same; this orders the clear's write before the blits and copies that
    // follow. Without it, the clear could land on top of them.
    barrier(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT);
}

// A swapchain for the window as it is now; 0 (no message) while the window has no pixels.
int remake_swapchain(void) {
    VkSurfaceCapabilitiesKHR caps;
    if (g_vkr.fn.p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_vkr.c.phys, g_vkr.c.surface, &caps) != VK_SUCCESS)
        return 0;
    if (caps.currentExtent.width == 0 || caps.currentExtent.height == 0) return 0;
    return vk_create_swapchain();
}

// The swapchain dropped and made again for the window as it is now; the frame is skipped.
void restart_swapchain(void) {
    // Submitted frames may still use the swapchain images and the pass objects built on them, so
    // the device goes idle first; then the dependants go before the swapchain itself. If the
    // remake fails, it is up to a later acquire to try again.
    g_vkr.fn.p_vkDeviceWaitIdle(g_vkr.c.dev);
    pp_release_swapchain();
    vk_destroy_swapchain();
    remake_swapchain();
}

// Whether the window's size is no longer the swapchain's. Some drivers (lavapipe on X11) keep
// acquiring and presenting at the old size after a resize instead of reporting out of date, so
// the picture would stay clipped or stretched until the next restart.
int window_resized(void) {
    VkSurfaceCapabilitiesKHR caps;
    if (g_vkr.fn.p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_vkr.c.phys, g_vkr.c.surface, &caps) != VK_SUCCESS)
        return 0;
    VkExtent2D now = caps.currentExtent;
    // This special value means the surface has no size of its own and takes the swapchain's, so
    // the host is asked for the window's pixels. Without that callback, a resize can't be detected
    // here and the answer is no.
    if (now.width == 0xFFFFFFFFu) {
        if (!g_vkr.c.window_size) return 0;
        g_vkr.c.window_size(&now.width, &now.height);
    }
    return now.width != g_vkr.c.sc_extent.width || now.height != g_vkr.c.sc_extent.height;
}

// Returns 1 with the slot's command buffer recording, after which finish must be called; 0 means
// the frame is skipped and nothing was recorded.
int acquire(Frame *f) {
    if (!g_vkr.c.swapchain && !remake_swapchain()) return 0;
    if (!g_vkr.c.sc_extent.width || !g_vkr.c.sc_extent.height) return 0;
    // Checked before an image is acquired, so a restart here leaves no acquired image or pending
    // semaphore behind.
    if (window_resized()) {
        restart_swapchain();
        return 0;
    }
    // frame_idx moves on only in finish: frame 6 uses slot 0, frame 7 slot 1, and a skipped frame
    // leaves its slot to the next attempt.
    f->slot = (int)(g_vkr.c.frame_idx & 1);
    g_vkr.fn.p_vkWaitForFences(g_vkr.c.dev, 1, &g_vkr.c.fence[f->slot], VK_TRUE, UINT64_MAX);
    // The clock starts after the fence wait, so acquire_us holds the time spent getting an image,
    // not the time the GPU needed for the slot's last frame.
    const uint64_t t0 = SDL_GetPerformanceCounter();
    VkResult r = g_vkr.fn.p_vkAcquireNextImageKHR(g_vkr.c.dev, g_vkr.c.swapchain, UINT64_MAX,
                                                  g_vkr.c.sem_acquire[f->slot], VK_NULL_HANDLE, &f->index);
    g_vkr.c.perf.acquire_us += us_since(t0);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        // The window changed: this frame is skipped, the next one uses the new extent.
        restart_swapchain();
        return 0;
    }
    // A suboptimal swapchain still delivers a usable image, so the frame goes on. The index is
    // checked because it selects from sc_images below.
    if ((r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) || f->index >= g_vkr.c.sc_count) return 0;
    // Reset only once an image is in hand and a submit will follow. Reset earlier, a skipped frame
    // would leave the fence unsignalled with nothing to signal it, and the next wait on this slot
    // would never end.
    g_vkr.fn.p_vkResetFences(g_vkr.c.dev, 1, &g_vkr.c.fence[f->slot]);
    f->cmd = g_vkr.c.cmd[f->slot];
    g_vkr.fn.p_vkResetCommandBuffer(f->cmd, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    g_vkr.fn.p_vkBeginCommandBuffer(f->cmd, &begin);
    f->image = g_vkr.c.sc_images[f->index];
    return 1;
}

// One overlay image copied at (x, y), clipped to the swapchain image on every side.
void osd_copy(VkCommandBuffer cmd, VkImage image, const GlOsdImage &im, int x, int y, VkDeviceSize offset) {
    const int W = (int)g_vkr.c.sc_extent.width, H = (int)g_vkr.c.sc_extent.height;
    if (!im.px || im.w < 1 || im.h < 1) return;
    // The whole image is copied, tightly packed, even if part of it gets clipped; the clipping is
    // done through the copy's offset and extent.
    std::memcpy((uint8_t *)P.osd_map + offset, im.px, (size_t)im.w * im.h * 4);
    const int sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
    // The right and bottom edges are cut first, then what was skipped at the left and top. With x
    // = -10, a width of 100 and W = 50, sx is 10 and cw is (50 + 10) - 10 = 50.
    const int cw = (x + im.w > W ? W - x : im.w) - sx, ch = (y + im.h > H ? H - y : im.h) - sy;
    if (cw < 1 || ch < 1) return;
    VkBufferImageCopy copy{};
    // Starts at the first visible pixel, while the row length below remains the full image width,
    // so each row steps correctly past its clipped part.
    copy.bufferOffset = offset + ((VkDeviceSize)sy * im.w + sx) * 4;
    copy.bufferRowLength = (uint32_t)im.w;
    copy.bufferImageHeight = (uint32_t)im.h;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageOffset = {x + sx, y + sy, 0};
    copy.imageExtent = {(uint32_t)cw, (uint32_t)ch, 1};
    g_vkr.fn.p_vkCmdCopyBufferToImage(cmd, P.osd_buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
}

// An inner size that doesn't fit starts at 0 and is cut at the far edge, instead of starting at a
// negative position.
int centred(int outer, int inner) { return inner < outer ? (outer - inner) / 2 : 0; }

// Collects the host's layers, packs them one after another into a single staging buffer and
// records their copies. Later copies cover earlier ones, so the menu ends up on top. The image
// must be in the transfer destination layout.
void overlays(VkCommandBuffer cmd, VkImage image) {
    GlOsdLayers l{};
    if (s_hooks && s_hooks->layers) s_hooks->layers(&l);
    const VkFormat fmt = g_vkr.c.sc_format.format;
    // The layers are BGRA words: other swapchain formats show the picture without them.
    if (fmt != VK_FORMAT_B8G8R8A8_UNORM && fmt != VK_FORMAT_B8G8R8A8_SRGB) return;
    VkDeviceSize total = 0;
    for (const GlOsdImage &im : l.image)
        if (im.px && im.w > 0 && im.h > 0) total += (VkDeviceSize)im.w * im.h * 4;
    if (!total) return;
    // The buffer only grows. Earlier submits may still read the old one, hence the wait before it
    // is destroyed. If the new one can't be made, the capacity stays 0, this frame goes without
    // overlays and the next one tries again.
    if (P.osd_cap < total) {
        g_vkr.fn.p_vkQueueWaitIdle(g_vkr.c.queue);
        if (P.osd_buf) staging_destroy(P.osd_buf, P.osd_mem);
        P.osd_buf = VK_NULL_HANDLE, P.osd_mem = VK_NULL_HANDLE, P.osd_cap = 0;
        if (!make_staging(total, &P.osd_buf, &P.osd_mem, &P.osd_map)) {
            P.osd_buf = VK_NULL_HANDLE, P.osd_mem = VK_NULL_HANDLE;
            return;
        }
        P.osd_cap = total;
    }
    const int W = (int)g_vkr.c.sc_extent.width, H = (int)g_vkr.c.sc_extent.height;
    const GlOsdImage &msg = l.image[GL_OSD_MESSAGE], &vol = l.image[GL_OSD_VOLUME];
    const GlOsdImage &strip = l.image[GL_OSD_REWIND], &menu = l.image[GL_OSD_MENU];
    VkDeviceSize at = 0;
    // Hands out the layer's offset and moves past its bytes, under the same test that summed the
    // total, so the offsets can't run past the buffer.
    auto next = [&at](const GlOsdImage &im) {
        const VkDeviceSize here = at;
        if (im.px && im.w > 0 && im.h > 0) at += (VkDeviceSize)im.w * im.h * 4;
        return here;
    };
    osd_copy(cmd, image, msg, 8, 8, next(msg));
    osd_copy(cmd, image, vol, vol.w + 8 < W ? W - vol.w - 8 : 8, vol.h < H ? (H - vol.h) / 2 : 8, next(vol));
    // The strip slides up from the bottom edge: at slide 0 it starts at H and is clipped away
    // entirely, at 0.5 a strip of 40 rows shows its upper 20, and at 1 all of it.
    osd_copy(cmd, image, strip, centred(W, strip.w), H - (int)(strip.h * l.slide + 0.5f), next(strip));
    osd_copy(cmd, image, menu, centred(W, menu.w), centred(H, menu.h), next(menu));
}

// Ends the frame that acquire began: overlays, the change to the present layout, submit, present.
// The swapchain image must arrive in the transfer destination layout, whichever way the picture
// was drawn.
void finish(const Frame &f) {
    overlays(f.cmd, f.image);
    // The layers' pixels are already in staging or were skipped by now; nothing after this call
    // reads them.
    if (s_hooks && s_hooks->present_done) s_hooks->present_done();
    barrier(f.cmd, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
            VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    g_vkr.fn.p_vkEndCommandBuffer(f.cmd);
    // Both stages are needed, because the image may first be touched by the pass as an attachment
    // or by the clear as a transfer.
    const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &g_vkr.c.sem_acquire[f.slot];
    submit.pWaitDstStageMask = &wait;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &f.cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &g_vkr.c.sem_render[f.slot];
    g_vkr.fn.p_vkQueueSubmit(g_vkr.c.queue, 1, &submit, g_vkr.c.fence[f.slot]);
    const int W = (int)g_vkr.c.sc_extent.width, H = (int)g_vkr.c.sc_extent.height;
    if (s_hooks && s_hooks->telemetry_compose) s_hooks->telemetry_compose(3, g_vkr.c.scale, 0, 0, W, H, 0, 0);
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &g_vkr.c.sem_render[f.slot];
    present.swapchainCount = 1;
    present.pSwapchains = &g_vkr.c.swapchain;
    present.pImageIndices = &f.index;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    // Out of date is met again by the next acquire, which re-creates the swapchain.
    const VkResult r = g_vkr.fn.p_vkQueuePresentKHR(g_vkr.c.queue, &present);
    g_vkr.c.perf.present_us += us_since(t0);
    if (s_hooks && s_hooks->telemetry_present) s_hooks->telemetry_present(r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR);
    g_vkr.c.frame_idx += 1;
}

// Called before acquire, so that work still batched is handed over before the present's command
// buffer is recorded. Presents that don't show VRAM pass 0 and leave the CPU uploads pending.
void flush_pending(int with_uploads) {
    if (with_uploads) vk_flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
}

// The source region clamped to the image's edge; the destination shrinks in proportion, so the
// part of the display past the edge shows black instead of stretching what is inside.
struct Region {
    int sx0, sy0, sx1, sy1;
    VkRect dst;
};
// With x = 960, w = 128, an image 1024 wide and a destination from 0 to 640, the source ends at
// 1024 and the destination at 64 * 640 / 128 = 320; the right half stays black.
Region clamp_region(int x, int y, int w, int h, int img_w, int img_h, VkRect dst) {
    Region g{x < 0 ? 0 : x, y < 0 ? 0 : y, x + w > img_w ? img_w : x + w, y + h > img_h ? img_h : y + h, dst};
    // Nothing inside the image: the empty source is the signal that makes picture skip the pass
    // and blit do nothing, which leaves a black frame.
    if (g.sx1 <= g.sx0 || g.sy1 <= g.sy0 || w <= 0 || h <= 0) return Region{0, 0, 0, 0, dst};
    const int dw = dst.x1 - dst.x0, dh = dst.y1 - dst.y0;
    g.dst.x0 = dst.x0 + (int)((int64_t)(g.sx0 - x) * dw / w);
    g.dst.x1 = dst.x0 + (int)((int64_t)(g.sx1 - x) * dw / w);
    g.dst.y0 = dst.y0 + (int)((int64_t)(g.sy0 - y) * dh / h);
    g.dst.y1 = dst.y0 + (int)((int64_t)(g.sy1 - y) * dh / h);
    return g;
}

// An empty source or destination records nothing. The source must be in the transfer source layout
// and the destination in the transfer destination layout.
void blit(VkCommandBuffer cmd, VkImage src, VkImage dst, const Region &g, int linear) {
    if (g.sx1 <= g.sx0 || g.dst.x1 <= g.dst.x0 || g.dst.y1 <= g.dst.y0) return;
    VkImageBlit b{};
    b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.srcOffsets[0] = {g.sx0, g.sy0, 0};
    b.srcOffsets[1] = {g.sx1, g.sy1, 1};
    b.dstOffsets[0] = {g.dst.x0, g.dst.y0, 0};
    b.dstOffsets[1] = {g.dst.x1, g.dst.y1, 1};
    g_vkr.fn.p_vkCmdBlitImage(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              1, &b, linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

// The present pass when it can be had; the first failure to build it is said once.
int pass_ready(void) {
    if (P.failed) return 0;
    // Asked on each present, so the swapchain objects that restart_swapchain released are made
    // again here. After a failure the flag short-circuits this, and presents use the blit.
    if (pp_init_device_objects() && pp_init_swapchain_objects()) return 1;
    P.failed = 1;
    std::printf("psxzorvek: vulkan: present pass unavailable, using blit\n");
    std::fflush(stdout);
    return 0;
}

// Draws src (image pixels) of the source image into the letterbox rectangle: the pass, or a
// blit when the pass is not there. The source is left in *layout as a transfer source.
void picture(const Frame &f, VkImage img, VkImageView view, VkImageLayout *layout, int img_w, int img_h, int x, int y,
             int w, int h, int linear, VkRect dst) {
    const Region g = clamp_region(x, y, w, h, img_w, img_h, dst);
    img_to_shader_read(f.cmd, img, layout);
    // The pass takes its source rectangle as fractions of the image: pixel 640 of 2048 becomes
    // 0.3125. If the pass is missing, declines to draw or has an empty source, control falls
    // through to the clear and blit.
    if (pass_ready() && g.sx1 > g.sx0 &&
        pp_draw(f.cmd, f.index, f.slot, view, linear, g.dst, (float)g.sx0 / img_w, (float)g.sy0 / img_h,
                (float)g.sx1 / img_w, (float)g.sy1 / img_h)) {
        img_to_src(f.cmd, img, layout);
        return;
    }
    img_to_src(f.cmd, img, layout);
    sc_clear_black(f.cmd, f.image);
    blit(f.cmd, img, f.image, g, linear);
}

// Copes with a half-built cache and can be called again, since handles are tested and then nulled.
// The caller must make sure that the GPU no longer uses them.
void cpres_cache_free(void) {
    if (P.cpres_buf) staging_destroy(P.cpres_buf, P.cpres_mem);
    if (P.cpres_img) g_vkr.fn.p_vkDestroyImage(g_vkr.c.dev, P.cpres_img, nullptr);
    if (P.cpres_imem) g_vkr.fn.p_vkFreeMemory(g_vkr.c.dev, P.cpres_imem, nullptr);
    P.cpres_buf = VK_NULL_HANDLE, P.cpres_mem = VK_NULL_HANDLE, P.cpres_map = nullptr;
    P.cpres_img = VK_NULL_HANDLE, P.cpres_imem = VK_NULL_HANDLE;
    P.cpres_w = P.cpres_h = 0;
    P.cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

// Staging buffer and image for CPU frames, kept while the size stays exactly the same. Returns 0
// if either can't be made; the size then stays 0, so the next call starts afresh.
int cpres_cache(int w, int h) {
    if (w == P.cpres_w && h == P.cpres_h && P.cpres_img) return 1;
    g_vkr.fn.p_vkQueueWaitIdle(g_vkr.c.queue);
    cpres_cache_free();
    if (!make_staging((VkDeviceSize)w * h * 4, &P.cpres_buf, &P.cpres_mem, &P.cpres_map)) {
        P.cpres_buf = VK_NULL_HANDLE, P.cpres_mem = VK_NULL_HANDLE;
        return 0;
    }
    if (!make_image(VK_FORMAT_B8G8R8A8_UNORM, (uint32_t)w, (uint32_t)h,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    &P.cpres_img, &P.cpres_imem, nullptr)) {
        // The staging buffer was already made, so it is released along with whatever exists of the
        // image.
        cpres_cache_free();
        return 0;
    }
    P.cpres_w = w, P.cpres_h = h;
    P.cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return 1;
}

VkRect window_letterbox(int force_43) {
    const int W = (int)g_vkr.c.sc_extent.width, H = (int)g_vkr.c.sc_extent.height;
    return force_43 ? vk_letterbox(W, H, 4, 3) : vk_letterbox(W, H, g_vkr.c.aspect_num, g_vkr.c.aspect_den);
}
}  // namespace

void vk_renderer_set_hooks(const VkPresentHooks *hooks) { s_hooks = hooks; }

// Returns 0 only when there is no context or surface to present to; a frame skipped in acquire
// still returns 1. The area is given in unscaled VRAM pixels.
int vk_renderer_present_vram(int x, int y, int w, int h, int smoothing, int force_43) {
    if (!g_vkr.c.ctx_ok || !g_vkr.c.surface) return 0;
    flush_pending(1);
    Frame f;
    if (!acquire(&f)) return 1;
    const int S = g_vkr.c.scale;
    // Image size and area are both scaled by S: at S = 4, x = 320 becomes pixel 1280 of 4096.
    picture(f, g_vkr.c.vram_img, g_vkr.t.vram_view, &g_vkr.c.vram_layout, 1024 * S, 512 * S, x * S, y * S, w * S,
            h * S, smoothing, window_letterbox(force_43));
    finish(f);
    vk_perf_close_record();
    return 1;
}

void vk_renderer_present_blank(void) {
    if (!g_vkr.c.ctx_ok || !g_vkr.c.surface) return;
    flush_pending(0);
    Frame f;
    if (!acquire(&f)) return;
    sc_clear_black(f.cmd, f.image);
    finish(f);
    vk_perf_close_record();
}

void vk_renderer_present_cpu(const uint32_t *pixels, int w, int h, int linear, int force_43) {
    if (!g_vkr.c.ctx_ok || !g_vkr.c.surface) return;
    // No usable frame, so black is shown; the blank present closes the perf record itself.
    if (!pixels || w <= 0 || h <= 0) return vk_renderer_present_blank();
    flush_pending(0);
    if (!cpres_cache(w, h)) return vk_renderer_present_blank();
    // Can be written before acquire because the previous CPU present waited for the queue to go
    // idle at its end. Rows are packed w pixels apart, as the copy below expects with its row
    // length left at 0.
    std::memcpy(P.cpres_map, pixels, (size_t)w * h * 4);
    Frame f;
    if (!acquire(&f)) return;
    img_to(f.cmd, P.cpres_img, &P.cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
    g_vkr.fn.p_vkCmdCopyBufferToImage(f.cmd, P.cpres_buf, P.cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    img_to_src(f.cmd, P.cpres_img, &P.cpres_layout);
    // The blit fills only the letterbox rectangle, so the bars around it have to come from this
    // clear.
    sc_clear_black(f.cmd, f.image);
    const VkRect dst = vk_letterbox_cpu(window_letterbox(force_43), h);
    blit(f.cmd, P.cpres_img, f.image, Region{0, 0, w, h, dst}, linear);
    finish(f);
    // The staging buffer is written again by the next frame.
    g_vkr.fn.p_vkQueueWaitIdle(g_vkr.c.queue);
    vk_perf_close_record();
}

// Shows a wide image instead of VRAM. Returns 0 if none has its base at x, so the caller can tell
// that nothing was presented.
int vk_renderer_present_wide(int x, int y, int h, int smoothing) {
    const VkWideState &W = g_vkr.w;
    if (!g_vkr.c.ctx_ok || !g_vkr.t.ready || !g_vkr.c.surface || W.w <= 0) return 0;
    int i = 0;
    while (i < kVkWideSlots && !(W.img[i] && W.base[i] == x)) i++;
    if (i == kVkWideSlots) return 0;
    flush_pending(1);
    Frame f;
    if (!acquire(&f)) return 1;
    const int S = g_vkr.c.scale;
    const int W_px = (int)g_vkr.c.sc_extent.width, H_px = (int)g_vkr.c.sc_extent.height;
    // The x argument only selected the slot; the source runs from column 0 over the image's full
    // width, while y and h still select the rows.
    picture(f, W.img[i], W.view[i], &g_vkr.w.layout[i], W.w * S, 512 * S, 0, y * S, W.w * S, h * S, smoothing,
            vk_letterbox_wide(W_px, H_px, W.w, W.offset));
    // picture leaves the image as a transfer source. Recorded in the same command buffer, this
    // makes it an attachment again by the end of the frame.
    img_to_attachment(f.cmd, W.img[i], &g_vkr.w.layout[i]);
    finish(f);
    vk_perf_close_record();
    return 1;
}
