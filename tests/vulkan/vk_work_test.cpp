// The work count in front of a device table whose entries do nothing: what counts as a draw, a
// pass over a whole image, bytes uploaded and read back, and a render pass begun.
#include <gtest/gtest.h>

#include <cstdint>

#include "gpu_renderer_contexts.h"
#include "vk_internal.h"

namespace {

uint64_t s_next_handle = 0x100;

template <typename F>
struct Stub;
template <typename R, typename... A>
struct Stub<R (*)(A...)> {
    static R VKAPI_CALL call(A...) { return R(); }
};

VKAPI_ATTR VkResult VKAPI_CALL make_image(VkDevice, const VkImageCreateInfo *, const VkAllocationCallbacks *, VkImage *out) {
    *out = reinterpret_cast<VkImage>(s_next_handle++);
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL make_framebuffer(VkDevice, const VkFramebufferCreateInfo *, const VkAllocationCallbacks *,
                                                VkFramebuffer *out) {
    *out = reinterpret_cast<VkFramebuffer>(s_next_handle++);
    return VK_SUCCESS;
}

VkFns counted_table(void) {
    VkFns f{};
#define VK_STUB(name) f.p_##name = &Stub<PFN_##name>::call;
    VK_DEVICE_FNS(VK_STUB)
#undef VK_STUB
    f.p_vkCreateImage = make_image;
    f.p_vkCreateFramebuffer = make_framebuffer;
    vk_work_wrap(&f);
    return f;
}

GpuRendererWork since(const GpuRendererWork &before) {
    GpuRendererWork now{};
    vk_renderer_work(&now);
    return GpuRendererWork{now.draws - before.draws, now.passes - before.passes,
                           now.upload_bytes - before.upload_bytes, now.readback_bytes - before.readback_bytes,
                           now.fb_switches - before.fb_switches};
}

VkImage image(const VkFns &f, VkFormat format, uint32_t w, uint32_t h) {
    VkImageCreateInfo info{};
    info.format = format;
    info.extent = {w, h, 1};
    VkImage i = VK_NULL_HANDLE;
    f.p_vkCreateImage(VK_NULL_HANDLE, &info, nullptr, &i);
    return i;
}

TEST(VkWork, APassCoversTheWholeImageAndEveryRenderPassIsASwitch) {
    const VkFns f = counted_table();
    const VkImage vram = image(f, VK_FORMAT_R8G8B8A8_UNORM, 1024, 512);
    VkFramebufferCreateInfo fi{};
    fi.width = 1024;
    fi.height = 512;
    VkFramebuffer fb = VK_NULL_HANDLE;
    f.p_vkCreateFramebuffer(VK_NULL_HANDLE, &fi, nullptr, &fb);
    GpuRendererWork w0{};
    vk_renderer_work(&w0);
    VkRenderPassBeginInfo begin{};
    begin.framebuffer = fb;
    begin.renderArea = {{0, 0}, {1024, 512}};
    f.p_vkCmdBeginRenderPass(VK_NULL_HANDLE, &begin, VK_SUBPASS_CONTENTS_INLINE);   // all of it
    begin.renderArea = {{0, 240}, {320, 240}};
    f.p_vkCmdBeginRenderPass(VK_NULL_HANDLE, &begin, VK_SUBPASS_CONTENTS_INLINE);   // the drawing area
    f.p_vkCmdDraw(VK_NULL_HANDLE, 3, 1, 0, 0);
    f.p_vkCmdDispatch(VK_NULL_HANDLE, 8, 8, 1);
    VkImageCopy part{};
    part.extent = {512, 512, 1};
    f.p_vkCmdCopyImage(VK_NULL_HANDLE, vram, VK_IMAGE_LAYOUT_GENERAL, vram, VK_IMAGE_LAYOUT_GENERAL, 1, &part);
    VkImageBlit whole{};
    whole.dstOffsets[1] = {1024, 512, 1};
    f.p_vkCmdBlitImage(VK_NULL_HANDLE, vram, VK_IMAGE_LAYOUT_GENERAL, vram, VK_IMAGE_LAYOUT_GENERAL, 1, &whole, VK_FILTER_NEAREST);
    f.p_vkCmdClearColorImage(VK_NULL_HANDLE, vram, VK_IMAGE_LAYOUT_GENERAL, nullptr, 0, nullptr);
    const GpuRendererWork w = since(w0);
    EXPECT_EQ(w.fb_switches, 2u);
    EXPECT_EQ(w.draws, 2u);
    EXPECT_EQ(w.passes, 3u);
}

TEST(VkWork, CopiedBytesFollowTheImageFormatAndDrawnVerticesCountAsUploaded) {
    const VkFns f = counted_table();
    const VkImage raw = image(f, VK_FORMAT_R16_UINT, 1024, 512), rgba = image(f, VK_FORMAT_R8G8B8A8_UNORM, 64, 64);
    GpuRendererWork w0{};
    vk_renderer_work(&w0);
    VkBufferImageCopy r[2] = {};
    r[0].imageExtent = {16, 8, 1};
    r[1].imageExtent = {4, 4, 1};
    f.p_vkCmdCopyBufferToImage(VK_NULL_HANDLE, VK_NULL_HANDLE, raw, VK_IMAGE_LAYOUT_GENERAL, 2, r);   // 2 x 144
    f.p_vkCmdCopyImageToBuffer(VK_NULL_HANDLE, rgba, VK_IMAGE_LAYOUT_GENERAL, VK_NULL_HANDLE, 1, r);  // 4 x 128
    vk_work_note_vertices(240);
    const GpuRendererWork w = since(w0);
    EXPECT_EQ(w.upload_bytes, 288u + 240u);
    EXPECT_EQ(w.readback_bytes, 512u);
}

}  // namespace
