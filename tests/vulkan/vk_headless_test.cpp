// The context without a window on lavapipe under the validation layer: the device, the cleared
// VRAM image, the one-shot work and its sync, and the staging cache's best fit and overflow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vk_internal.h"
#include "vk_validation.h"

namespace {
class VkHeadless : public testing::Test {
  protected:
    void SetUp() override {
        vk_validation_log_clear();
        testing::internal::CaptureStdout();
        int ok = vk_context_open_headless();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1) << out;
        ASSERT_EQ(out.rfind("psxzorvek: vulkan: device = llvmpipe", 0), 0u) << out;
    }
    void TearDown() override {
        vk_context_close();
        EXPECT_EQ(vk_validation_log(), "");
    }
};

struct Staging {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void *map = nullptr;
};

Staging staging(VkDeviceSize size) {
    Staging s;
    EXPECT_EQ(make_staging(size, &s.buf, &s.mem, &s.map), 1);
    EXPECT_NE(s.map, nullptr);
    return s;
}

int cached(VkBuffer buf) {
    for (const VkStagingEntry &e : g_vk.staging)
        if (e.buf == buf) return 1;
    return 0;
}

TEST_F(VkHeadless, TheClearedVramImageIsSubmittedAndWaitedForAtTheFirstSync) {
    EXPECT_NE(g_vk.work_cb, VK_NULL_HANDLE);
    EXPECT_EQ(g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkPerfCounters before = g_vk.perf;
    vk_gpu_sync_internal();
    EXPECT_EQ(g_vk.work_cb, VK_NULL_HANDLE);
    EXPECT_EQ(g_vk.work_pending, 0);
    EXPECT_EQ(g_vk.perf.submit, before.submit + 1);
    EXPECT_EQ(g_vk.perf.sync, before.sync + 1);
    // Reading the image back shows the clear: every texel zero.
    Staging out = staging(64 * 4);
    std::vector<unsigned char> fill(64 * 4, 0xAB);
    std::memcpy(out.map, fill.data(), fill.size());
    VkCommandBuffer cmd = vk_work_cmd();
    ASSERT_NE(cmd, VK_NULL_HANDLE);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {1000, 500, 0};
    region.imageExtent = {8, 8, 1};
    p_vkCmdCopyImageToBuffer(cmd, g_vk.vram_img, g_vk.vram_layout, out.buf, 1, &region);
    g_vk.work_pending = 1;
    vk_gpu_sync_internal();
    EXPECT_EQ(std::memcmp(out.map, std::vector<unsigned char>(256, 0).data(), 256), 0);
    staging_release(out.buf, out.mem);
}

TEST_F(VkHeadless, StagingTakesTheSmallestIdleBufferThatFitsAndASeventeenthIsDestroyedOnRelease) {
    Staging big = staging(4096), small = staging(256);
    staging_release(big.buf, big.mem);
    staging_release(small.buf, small.mem);
    uint32_t allocs = g_vk.perf.alloc;
    Staging fit = staging(100);
    EXPECT_EQ(fit.buf, small.buf);
    EXPECT_EQ(g_vk.perf.alloc, allocs) << "a cached buffer costs no allocation";
    Staging again = staging(100);
    EXPECT_EQ(again.buf, big.buf);
    std::vector<Staging> held{fit, again};
    while (held.size() < 17) held.push_back(staging(64));
    EXPECT_EQ(g_vk.perf.alloc, allocs + 15);
    for (int i = 0; i < 16; i++) EXPECT_EQ(cached(held[i].buf), 1) << i;
    EXPECT_EQ(cached(held[16].buf), 0);
    for (const Staging &s : held) staging_release(s.buf, s.mem);
    // The sixteen stay for reuse; the seventeenth is gone (the layer reports a buffer left alive).
    for (int i = 0; i < 16; i++) EXPECT_EQ(cached(held[i].buf), 1) << i;
    EXPECT_EQ(staging(64).buf, held[2].buf);
}

TEST_F(VkHeadless, ASecondContextOpensAfterTheFirstIsClosed) {
    vk_context_close();
    EXPECT_EQ(g_vk.dev, VK_NULL_HANDLE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(vk_context_open_headless(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(g_vk.vram_img, VK_NULL_HANDLE);
}
}  // namespace
