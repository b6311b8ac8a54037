// The upload-hash pack's decode cache across threads, built with ThreadSanitizer: the draw
// path asking, taking and releasing images while the worker decodes and evicts under a small
// budget, a preload pool merging while the worker runs, and a pack destroyed with keys waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "hd_pack_fixture.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

constexpr int kImages = 48;

class DecodeThreads : public ::testing::Test {
protected:
    PsxTempDir dir;
    HdTexturePack *pack = nullptr;
    std::vector<HdTestImage> images;
    void SetUp() override {
        for (int i = 1; i <= kImages; i++) {
            images.push_back(hd_test_pattern(24, 16, (uint32_t)i));
            hd_test_write_file(dir.path() / hd_test_key_name((uint32_t)i, 0), hd_test_png(images.back()));
        }
        pack = hd_test_create_pack(dir.path());
        ASSERT_NE(pack, nullptr);
    }
    void TearDown() override { hd_texture_pack_destroy(pack); }
};

TEST_F(DecodeThreads, TheDrawPathNeverWaitsAndHeldPixelsOutliveEviction) {
    hd_texture_pack_set_decode_budget(pack, 6 * 24 * 16 * 4);   // six images at a time
    std::vector<HdTexturePixels> held;
    int ready = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The draw path asks for one key until it is ready (as a draw does frame after frame): walking
    // on to the next key at every miss lets a worker that runs in bursts on a loaded host evict
    // each image before it is asked again.
    while (ready < 3 * kImages && std::chrono::steady_clock::now() < end) {
        const uint32_t key = 1 + (uint32_t)(ready % kImages);
        if (hd_texture_pack_request_decode(pack, key, 0) != 1) {
            std::this_thread::yield();
            continue;
        }
        HdTexturePixels px;
        if (hd_texture_pack_acquire_decoded(pack, key, 0, &px) != 1) continue;   // evicted in between
        ready++;
        ASSERT_EQ(std::memcmp(px.rgba, images[key - 1].rgba.data(), images[key - 1].rgba.size()), 0);
        held.push_back(px);
        if (held.size() > 10) {
            hd_texture_pixels_release(&held.front());
            held.erase(held.begin());
        }
    }
    EXPECT_EQ(ready, 3 * kImages);
    for (size_t i = 0; i < held.size(); i++)   // still readable, whatever the cache did since
        EXPECT_EQ(held[i].width, 24u);
    for (HdTexturePixels &px : held) hd_texture_pixels_release(&px);
}

TEST_F(DecodeThreads, APreloadPoolMergesWhileTheWorkerDecodes) {
    for (uint32_t k = 1; k <= 32; k++) hd_texture_pack_request_decode(pack, k, 0);
    HdTexturePreloadResult r;
    const int rc = hd_texture_pack_preload(pack, 64u << 20, 4, &r);
    EXPECT_GE(rc, 0);
    EXPECT_EQ(r.total, kImages);
    EXPECT_EQ(r.loaded + r.failed + r.over_cap, kImages);   // a key the worker held counts as failed
    EXPECT_EQ(r.over_cap, 0);
    for (uint32_t k = 1; k <= (uint32_t)kImages; k++) {
        int answer;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((answer = hd_texture_pack_request_decode(pack, k, 0)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        EXPECT_EQ(answer, 1) << k;
    }
}

TEST_F(DecodeThreads, DestroyingAPackWithKeysWaitingJoinsItsWorker) {
    for (int n = 0; n < 5; n++) {
        for (uint32_t k = 1; k <= 32; k++) hd_texture_pack_request_decode(pack, k, 0);
        hd_texture_pack_destroy(pack);
        pack = hd_test_create_pack(dir.path());
    }
}

}  // namespace
