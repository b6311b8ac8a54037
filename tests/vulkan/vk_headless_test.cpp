// The context without a window on lavapipe under the validation layer: the device, the cleared
// VRAM image, the one-shot work and its sync, and the staging cache's best fit and overflow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vk_internal.h"
#include "vk_validation.h"

namespace {
// Gives each test a fresh headless context in the global g_vkr, which the helpers and tests below
// read and change directly. The log is cleared before the open and checked after the close, so a
// validation message from any stage fails the test.
class VkHeadless : public testing::Test {
  protected:
    void SetUp() override {
        vk_validation_log_clear();
        testing::internal::CaptureStdout();
        int ok = vk_context_open_headless();
        std::string out = testing::internal::GetCapturedStdout();
        // A fatal failure here skips the test body, but TearDown still runs, so the close also
        // follows a failed open.
        ASSERT_EQ(ok, 1) << out;
        ASSERT_EQ(out.rfind("psxzorvek: vulkan: device = llvmpipe", 0), 0u) << out;
    }
    void TearDown() override {
        vk_context_close();
        EXPECT_EQ(vk_validation_log(), "");
    }
};

// Plain handles with no destructor: whoever takes one passes buf and mem to staging_release.
struct Staging {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void *map = nullptr;
};

// Uses EXPECT because ASSERT cannot return from a function with a value, so after a failure the
// caller goes on with whatever handles were set.
Staging staging(VkDeviceSize size) {
    Staging s;
    EXPECT_EQ(make_staging(size, &s.buf, &s.mem, &s.map), 1);
    EXPECT_NE(s.map, nullptr);
    return s;
}

// Tells whether the cache has an entry for the buffer, handed out or idle.
int cached(VkBuffer buf) {
    for (const VkStagingEntry &e : g_vkr.c.staging)
        if (e.buf == buf) return 1;
    return 0;
}

// Copies a rectangle of an image in transfer-source layout into a fresh staging buffer.
Staging read_back(VkCommandBuffer cmd, VkImage img, int x, int y, int w, int h, int texel_bytes) {
    Staging out = staging((VkDeviceSize)w * h * texel_bytes);
    // A non-zero fill, so a copy that never ran cannot pass for a cleared image.
    std::memset(out.map, 0xAB, (size_t)w * h * texel_bytes);
    // Row length and image height stay 0, which means tightly packed rows.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
    g_vkr.fn.p_vkCmdCopyImageToBuffer(cmd, img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out.buf, 1, &region);
    // The copy is recorded directly, so the pending flag is set by hand. The bytes in out.map
    // count only after vk_gpu_sync_internal.
    g_vkr.c.work_pending = 1;
    return out;
}

TEST_F(VkHeadless, OneShotWorkIsSubmittedAtTheSyncAndTheImagesStartCleared) {
    EXPECT_EQ(g_vkr.c.work_cb, VK_NULL_HANDLE) << "set-up ends with a sync";
    EXPECT_EQ(g_vkr.t.ready, 1);
    VkPerfCounters before = g_vkr.c.perf;
    VkCommandBuffer cmd = vk_work_cmd();
    ASSERT_NE(cmd, VK_NULL_HANDLE);
    EXPECT_EQ(vk_work_cmd(), cmd) << "one open buffer is shared";
    // Only the raw image is moved; the colour image is copied in the layout set-up left it in,
    // which must already be transfer source.
    img_to_src(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout);
    Staging colour = read_back(cmd, g_vkr.c.vram_img, 1000, 500, 8, 8, 4);
    Staging raw = read_back(cmd, g_vkr.t.raw_img, 1016, 504, 8, 8, 2);
    vk_gpu_sync_internal();
    EXPECT_EQ(g_vkr.c.work_cb, VK_NULL_HANDLE);
    EXPECT_EQ(g_vkr.c.work_pending, 0);
    EXPECT_EQ(g_vkr.c.perf.submit, before.submit + 1);
    EXPECT_EQ(g_vkr.c.perf.oneshot, before.oneshot + 2);
    EXPECT_EQ(g_vkr.c.perf.sync, before.sync + 1);
    EXPECT_EQ(std::memcmp(colour.map, std::vector<unsigned char>(256, 0).data(), 256), 0);
    EXPECT_EQ(std::memcmp(raw.map, std::vector<unsigned char>(128, 0).data(), 128), 0);
    staging_release(colour.buf, colour.mem);
    staging_release(raw.buf, raw.mem);
}

TEST_F(VkHeadless, PackTurnsTheDrawnColourAndMaskIntoTheConsolesWord) {
    // Red sits in bits 0-4, green in 5-9, blue in 10-14, the mask in 15. The first case gives 31 +
    // (16 << 5) + 0x8000 = 0x821F; in the third, alpha 0.49 leaves the mask clear.
    struct Case {
        float r, g, b, a;
        uint16_t word;
    } cases[] = {{1.0f, 0.5f, 0.0f, 1.0f, 0x821F}, {0.0f, 0.0f, 1.0f, 0.0f, 0x7C00}, {8 / 255.f, 0, 0, 0.49f, 0x0001}};
    for (const Case &c : cases) {
        VkCommandBuffer cmd = vk_work_cmd();
        ASSERT_NE(cmd, VK_NULL_HANDLE);
        img_to(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkClearColorValue value{};
        value.float32[0] = c.r, value.float32[1] = c.g, value.float32[2] = c.b, value.float32[3] = c.a;
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        g_vkr.fn.p_vkCmdClearColorImage(cmd, g_vkr.c.vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
        img_to_shader_read(cmd, g_vkr.c.vram_img, &g_vkr.c.vram_layout);
        // Storage image writes need the general layout.
        img_to(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout, VK_IMAGE_LAYOUT_GENERAL);
        g_vkr.fn.p_vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, g_vkr.t.pipe_pack);
        g_vkr.fn.p_vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, g_vkr.t.pl_pack, 0, 1, &g_vkr.t.ds_pack, 0, nullptr);
        // One group has to fill all 64 texels from this origin, ending at (1023, 511), the last
        // corner of VRAM.
        int push[3] = {g_vkr.c.scale, 1016, 504};
        g_vkr.fn.p_vkCmdPushConstants(cmd, g_vkr.t.pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
        g_vkr.fn.p_vkCmdDispatch(cmd, 1, 1, 1);
        img_to_src(cmd, g_vkr.t.raw_img, &g_vkr.t.raw_layout);
        Staging out = read_back(cmd, g_vkr.t.raw_img, 1016, 504, 8, 8, 2);
        vk_gpu_sync_internal();
        const uint16_t *words = static_cast<const uint16_t *>(out.map);
        for (int i = 0; i < 64; i++) ASSERT_EQ(words[i], c.word) << std::hex << "texel " << i;
        staging_release(out.buf, out.mem);
    }
}

TEST_F(VkHeadless, EachPipelineKeyIsMadeOnceAndEveryKindBuilds) {
    struct Case {
        int kind, blend, stencil, no_colour;
    } cases[] = {{0, 0, 0, 0}, {0, 4, 2, 1}, {1, 1, 1, 0}, {1, 3, 0, 1}, {2, 0, 0, 0}, {2, 2, 1, 0}};
    std::vector<VkPipeline> made;
    for (const Case &c : cases) {
        VkPipeline p = get_pipeline(c.kind, c.blend, c.stencil, c.no_colour);
        ASSERT_NE(p, VK_NULL_HANDLE) << c.kind << " " << c.blend;
        EXPECT_EQ(get_pipeline(c.kind, c.blend, c.stencil, c.no_colour), p);
        // The strides leave room for two no_colour values, three stencil and ten blend. Key {1, 3,
        // 0, 1} lands in slot 60 + 18 + 0 + 1 = 79.
        EXPECT_EQ(g_vkr.t.pipe_cache[c.kind * 60 + c.blend * 6 + c.stencil * 2 + c.no_colour], p);
        for (VkPipeline q : made) EXPECT_NE(q, p);
        made.push_back(p);
    }
    // Counting the whole table shows that no request filled a second slot and that set-up built
    // none in advance.
    int cached = 0;
    for (VkPipeline p : g_vkr.t.pipe_cache) cached += p != VK_NULL_HANDLE;
    EXPECT_EQ(cached, (int)made.size());
}

TEST_F(VkHeadless, StagingTakesTheSmallestIdleBufferThatFitsAndASeventeenthIsDestroyedOnRelease) {
    Staging big = staging(4096), small = staging(256);
    staging_release(big.buf, big.mem);
    staging_release(small.buf, small.mem);
    uint32_t allocs = g_vkr.c.perf.alloc;
    // Both idle buffers hold 100 bytes; the 256 one wins, and the next request has to take the
    // 4096 one.
    Staging fit = staging(100);
    EXPECT_EQ(fit.buf, small.buf);
    EXPECT_EQ(g_vkr.c.perf.alloc, allocs) << "a cached buffer costs no allocation";
    Staging again = staging(100);
    EXPECT_EQ(again.buf, big.buf);
    std::vector<Staging> held{fit, again};
    while (held.size() < 17) held.push_back(staging(64));
    // Two buffers are reused, so reaching 17 takes 15 allocations: 14 fill the cache and the last
    // gets no entry.
    EXPECT_EQ(g_vkr.c.perf.alloc, allocs + 15);
    for (int i = 0; i < 16; i++) EXPECT_EQ(cached(held[i].buf), 1) << i;
    EXPECT_EQ(cached(held[16].buf), 0);
    for (const Staging &s : held) staging_release(s.buf, s.mem);
    // The sixteen stay for reuse; the seventeenth is gone (the layer reports a buffer left alive).
    for (int i = 0; i < 16; i++) EXPECT_EQ(cached(held[i].buf), 1) << i;
    // Fourteen idle buffers of equal size fit best, and the first of them is taken. It is never
    // released here, so the context's close has to free it.
    EXPECT_EQ(staging(64).buf, held[2].buf);
}

TEST_F(VkHeadless, ASecondContextOpensAfterTheFirstIsClosed) {
    // Closes the context SetUp opened; TearDown closes the second, and its log check covers both.
    vk_context_close();
    EXPECT_EQ(g_vkr.c.dev, VK_NULL_HANDLE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(vk_context_open_headless(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(g_vkr.c.vram_img, VK_NULL_HANDLE);
}
}  // namespace
