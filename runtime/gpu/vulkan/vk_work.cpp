// The renderer's work as the device sees it, counted in the entry-point table: draws and
// dispatches, passes over a whole image (a render pass, a clear, a copy or blit of all of it),
// bytes copied from buffers into images and from images into buffers, and render passes begun.
// The vertices the batches write into their mapped rings are counted where they are drawn.
#include <unordered_map>

#include "gpu_renderer_contexts.h"
#include "vk_internal.h"

namespace {

// Counts GPU work by putting functions of its own into the entry-point table; each adds to s_n and
// passes the call on to the driver entry saved here. The hooks for creating and destroying images
// and framebuffers keep a table of sizes, which the copy, blit and render pass hooks consult to
// work out bytes and to tell whether a whole target is covered. vk_work_wrap must run before the
// images are created, or their sizes stay unknown. The totals only grow: wrapping again clears the
// sizes but not the counts.
VkFns s_driver;   // the entries the counting ones call
GpuRendererWork s_n;

// A width of 0 marks an unknown size. Framebuffers leave texel at 0, as no bytes are counted for
// them.
struct Extent {
    uint32_t w = 0, h = 0, texel = 0;
};
std::unordered_map<VkImage, Extent> s_images;
std::unordered_map<VkFramebuffer, Extent> s_framebuffers;

uint32_t texel_bytes(VkFormat f) {
    switch (f) {
    case VK_FORMAT_R8_UNORM: case VK_FORMAT_R8_UINT: case VK_FORMAT_S8_UINT: return 1;
    case VK_FORMAT_R16_UINT: case VK_FORMAT_R16_UNORM: case VK_FORMAT_R5G5B5A1_UNORM_PACK16:
    case VK_FORMAT_A1R5G5B5_UNORM_PACK16: case VK_FORMAT_R5G6B5_UNORM_PACK16: case VK_FORMAT_D16_UNORM:
        return 2;
    default: return 4;
    }
}

Extent image(VkImage i) {
    // Uses find, because operator[] would add an empty entry for each unknown handle.
    auto it = s_images.find(i);
    return it == s_images.end() ? Extent{} : it->second;
}

bool whole(const VkExtent3D &e, const VkOffset3D &o, const Extent &of) {
    // Without the of.w test, any region at the origin would count as covering an image of unknown
    // size. Swapchain images are such a case: they do not come from vkCreateImage, so copies and
    // blits onto them add no pass.
    return of.w && o.x == 0 && o.y == 0 && e.width >= of.w && e.height >= of.h;
}

uint64_t region_bytes(const VkBufferImageCopy *r, uint32_t n, VkImage i) {
    // An image not in the table is taken as 4 bytes a texel. A 64 by 32 region of a 2-byte format
    // counts 4096 bytes. The 64-bit cast comes first, so that the product cannot overflow 32 bits.
    const uint32_t texel = image(i).texel ? image(i).texel : 4;
    uint64_t bytes = 0;
    for (uint32_t k = 0; k < n; k++) bytes += (uint64_t)r[k].imageExtent.width * r[k].imageExtent.height * texel;
    return bytes;
}

VKAPI_ATTR VkResult VKAPI_CALL count_create_image(VkDevice d, const VkImageCreateInfo *info,
                                                  const VkAllocationCallbacks *a, VkImage *out) {
    const VkResult r = s_driver.p_vkCreateImage(d, info, a, out);
    // The handle is valid only on success, so a failed creation records nothing.
    if (r == VK_SUCCESS) s_images[*out] = Extent{info->extent.width, info->extent.height, texel_bytes(info->format)};
    return r;
}

VKAPI_ATTR void VKAPI_CALL count_destroy_image(VkDevice d, VkImage i, const VkAllocationCallbacks *a) {
    // Erased before the driver call, because the driver may hand out the same handle value again
    // for a new image.
    s_images.erase(i);
    s_driver.p_vkDestroyImage(d, i, a);
}

VKAPI_ATTR VkResult VKAPI_CALL count_create_framebuffer(VkDevice d, const VkFramebufferCreateInfo *info,
                                                        const VkAllocationCallbacks *a, VkFramebuffer *out) {
    const VkResult r = s_driver.p_vkCreateFramebuffer(d, info, a, out);
    if (r == VK_SUCCESS) s_framebuffers[*out] = Extent{info->width, info->height, 0};
    return r;
}

VKAPI_ATTR void VKAPI_CALL count_destroy_framebuffer(VkDevice d, VkFramebuffer f, const VkAllocationCallbacks *a) {
    s_framebuffers.erase(f);
    s_driver.p_vkDestroyFramebuffer(d, f, a);
}

VKAPI_ATTR void VKAPI_CALL count_begin_render_pass(VkCommandBuffer c, const VkRenderPassBeginInfo *info,
                                                   VkSubpassContents contents) {
    // Every render pass begun counts here, while s_n.passes rises only if the render area covers
    // the whole framebuffer.
    s_n.fb_switches++;
    auto it = s_framebuffers.find(info->framebuffer);
    const VkRect2D &r = info->renderArea;
    if (it != s_framebuffers.end() &&
        whole(VkExtent3D{r.extent.width, r.extent.height, 1}, VkOffset3D{r.offset.x, r.offset.y, 0}, it->second))
        s_n.passes++;
    s_driver.p_vkCmdBeginRenderPass(c, info, contents);
}

VKAPI_ATTR void VKAPI_CALL count_draw(VkCommandBuffer c, uint32_t vertices, uint32_t instances, uint32_t first,
                                      uint32_t first_instance) {
    s_n.draws++;
    s_driver.p_vkCmdDraw(c, vertices, instances, first, first_instance);
}

VKAPI_ATTR void VKAPI_CALL count_dispatch(VkCommandBuffer c, uint32_t x, uint32_t y, uint32_t z) {
    // Dispatches share the counter with draws.
    s_n.draws++;
    s_driver.p_vkCmdDispatch(c, x, y, z);
}

VKAPI_ATTR void VKAPI_CALL count_clear_colour(VkCommandBuffer c, VkImage i, VkImageLayout l, const VkClearColorValue *v,
                                              uint32_t n, const VkImageSubresourceRange *r) {
    // Counts one pass per call, however many ranges it names.
    s_n.passes++;
    s_driver.p_vkCmdClearColorImage(c, i, l, v, n, r);
}

VKAPI_ATTR void VKAPI_CALL count_copy_buffer_to_image(VkCommandBuffer c, VkBuffer b, VkImage i, VkImageLayout l,
                                                      uint32_t n, const VkBufferImageCopy *r) {
    // The texel size comes from the destination image, since a buffer has no format; the read-back
    // below uses its source image for the same reason.
    s_n.upload_bytes += region_bytes(r, n, i);
    s_driver.p_vkCmdCopyBufferToImage(c, b, i, l, n, r);
}

VKAPI_ATTR void VKAPI_CALL count_copy_image_to_buffer(VkCommandBuffer c, VkImage i, VkImageLayout l, VkBuffer b,
                                                      uint32_t n, const VkBufferImageCopy *r) {
    s_n.readback_bytes += region_bytes(r, n, i);
    s_driver.p_vkCmdCopyImageToBuffer(c, i, l, b, n, r);
}

VKAPI_ATTR void VKAPI_CALL count_copy_image(VkCommandBuffer c, VkImage src, VkImageLayout sl, VkImage dst,
                                            VkImageLayout dl, uint32_t n, const VkImageCopy *r) {
    // Each region is judged alone against the destination: two halves that together fill the image
    // add no pass.
    for (uint32_t k = 0; k < n; k++)
        if (whole(r[k].extent, r[k].dstOffset, image(dst))) s_n.passes++;
    s_driver.p_vkCmdCopyImage(c, src, sl, dst, dl, n, r);
}

VKAPI_ATTR void VKAPI_CALL count_blit(VkCommandBuffer c, VkImage src, VkImageLayout sl, VkImage dst, VkImageLayout dl,
                                      uint32_t n, const VkImageBlit *r, VkFilter f) {
    for (uint32_t k = 0; k < n; k++) {
        const VkOffset3D &a = r[k].dstOffsets[0], &b = r[k].dstOffsets[1];
        // A blit gives two corners, so their difference is the size: (0, 0) to (640, 480) covers a
        // 640 by 480 image and counts as a pass.
        const VkExtent3D e{(uint32_t)(b.x - a.x), (uint32_t)(b.y - a.y), 1};
        if (whole(e, a, image(dst))) s_n.passes++;
    }
    s_driver.p_vkCmdBlitImage(c, src, sl, dst, dl, n, r, f);
}

}  // namespace

void vk_work_wrap(VkFns *fns) {
    // The table must still hold the driver's own entries here. If it were already wrapped, the
    // counting functions would end up calling themselves.
    s_driver = *fns;
    s_images.clear();
    s_framebuffers.clear();
// An entry the driver lacks stays null, so a test for its presence still works after wrapping.
#define VK_COUNT(entry, counting) \
    if (fns->p_##entry) fns->p_##entry = counting;
    VK_COUNT(vkCreateImage, count_create_image)
    VK_COUNT(vkDestroyImage, count_destroy_image)
    VK_COUNT(vkCreateFramebuffer, count_create_framebuffer)
    VK_COUNT(vkDestroyFramebuffer, count_destroy_framebuffer)
    VK_COUNT(vkCmdBeginRenderPass, count_begin_render_pass)
    VK_COUNT(vkCmdDraw, count_draw)
    VK_COUNT(vkCmdDispatch, count_dispatch)
    VK_COUNT(vkCmdClearColorImage, count_clear_colour)
    VK_COUNT(vkCmdCopyBufferToImage, count_copy_buffer_to_image)
    VK_COUNT(vkCmdCopyImageToBuffer, count_copy_image_to_buffer)
    VK_COUNT(vkCmdCopyImage, count_copy_image)
    VK_COUNT(vkCmdBlitImage, count_blit)
#undef VK_COUNT
}

// Vertices reach the GPU through mapped memory without a copy command, so no hook sees them and
// the drawing code has to report their bytes.
void vk_work_note_vertices(uint64_t bytes) { s_n.upload_bytes += bytes; }

// Gives the running totals; the work of one frame is the difference between two readings.
void vk_renderer_work(GpuRendererWork *out) { *out = s_n; }
