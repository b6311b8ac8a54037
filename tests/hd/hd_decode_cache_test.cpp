// The upload-hash pack's decode cache and preload: the worker decodes what the draw path asks
// for, the queue is bounded, the budget evicts the least recently used image, handed-out pixels
// outlive their item, failures stay failures, and a preload pins what fits under its cap.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hd_pack_fixture.h"
#include "hd_test_images.h"
#include "hd_texture_pack_internal.h"
#include "psx_test_tempdir.h"

namespace {

struct Key {
    uint32_t hash;
    HdTestImage image;
};

class DecodeCache : public ::testing::Test {
protected:
    PsxTempDir dir;
    HdTexturePack *pack = nullptr;
    std::vector<Key> keys;
    void TearDown() override { hd_texture_pack_destroy(pack); }
    // n images of side x side pixels, keys 1..n (palette 0).
    void open(int n, uint32_t side) {
        for (int i = 1; i <= n; i++) {
            keys.push_back({(uint32_t)i, hd_test_pattern(side, side, (uint32_t)i)});
            hd_test_write_file(dir.path() / hd_test_key_name((uint32_t)i, 0), hd_test_png(keys.back().image));
        }
        pack = hd_test_create_pack(dir.path());
        ASSERT_NE(pack, nullptr);
    }
    // Asks until the worker has an answer (1 ready, -1 failed).
    int settle(uint32_t hash) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int r;
        while ((r = hd_texture_pack_request_decode(pack, hash, 0)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return r;
    }
    size_t items() {
        std::lock_guard<std::mutex> lock(pack->decode_cache.mutex);
        return pack->decode_cache.items.size();
    }
    bool has_item(uint32_t hash) {
        std::lock_guard<std::mutex> lock(pack->decode_cache.mutex);
        return pack->decode_cache.items.count((uint64_t)hash << 32) != 0;
    }
    uint64_t used() {
        std::lock_guard<std::mutex> lock(pack->decode_cache.mutex);
        return pack->decode_cache.used;
    }
};

TEST_F(DecodeCache, AnImageIsDecodedOnceAskedForAndHandedOutWhole) {
    open(2, 16);
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &px), 0);   // nothing asked yet
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 99, 0), -1);       // no such key: nothing made
    EXPECT_EQ(items(), 0u);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 0);
    ASSERT_EQ(settle(1), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &px), 1);
    EXPECT_EQ(px.width, 16u);
    EXPECT_EQ(px.height, 16u);
    EXPECT_EQ(px.stride, 64u);
    EXPECT_EQ(std::vector<uint8_t>(px.rgba, px.rgba + 16 * 16 * 4), keys[0].image.rgba);
    hd_texture_pixels_release(&px);
    EXPECT_EQ(px.holder, nullptr);
    hd_texture_pixels_release(&px);   // a second release does nothing
    hd_texture_pixels_release(nullptr);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, nullptr), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 0, &px), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 0), -1);
}

TEST_F(DecodeCache, AtMost32KeysWait) {
    open(34, 4);
    pack->decode_cache.started = true;   // hold the worker back: the keys only queue
    for (uint32_t k = 1; k <= 32; k++) EXPECT_EQ(hd_texture_pack_request_decode(pack, k, 0), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 33, 0), 0);
    EXPECT_EQ(items(), 32u);   // the 33rd made nothing
    pack->decode_cache.started = false;   // the next request starts the worker
    {
        std::lock_guard<std::mutex> lock(pack->decode_cache.mutex);
        pack->decode_cache.queue.pop_back();   // the 32nd key leaves again: room for the 33rd
        pack->decode_cache.items.erase(32ull << 32);
    }
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 33, 0), 0);
    EXPECT_EQ(settle(33), 1);
    EXPECT_EQ(settle(1), 1);
}

TEST_F(DecodeCache, TheLeastRecentlyUsedImageMakesRoom) {
    open(3, 16);   // 1 KiB each
    hd_texture_pack_set_decode_budget(pack, 2048);
    ASSERT_EQ((hd_texture_pack_request_decode(pack, 1, 0), settle(1)), 1);
    ASSERT_EQ((hd_texture_pack_request_decode(pack, 2, 0), settle(2)), 1);
    HdTexturePixels held;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &held), 1);   // 1 is now the newest
    ASSERT_EQ((hd_texture_pack_request_decode(pack, 3, 0), settle(3)), 1);
    EXPECT_FALSE(has_item(2));   // 2 went
    EXPECT_EQ(used(), 2048u);
    hd_texture_pack_set_decode_budget(pack, 1024);   // 1 goes too, while a holder still reads it
    EXPECT_FALSE(has_item(1));
    EXPECT_EQ(std::vector<uint8_t>(held.rgba, held.rgba + 1024), keys[0].image.rgba);
    hd_texture_pixels_release(&held);
}

TEST_F(DecodeCache, AnImageOverTheBudgetFailsForGoodWithoutEvicting) {
    open(2, 16);
    ASSERT_EQ((hd_texture_pack_request_decode(pack, 1, 0), settle(1)), 1);
    hd_texture_pack_set_decode_budget(pack, 1500);
    hd_test_write_file(dir.path() / hd_test_key_name(2, 0), hd_test_png(hd_test_pattern(32, 32, 2)));   // 4 KiB
    EXPECT_EQ((hd_texture_pack_request_decode(pack, 2, 0), settle(2)), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 2, 0), -1);   // the file is not read again
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 2, 0, &px), -1);
    char why[128];
    EXPECT_EQ(hd_texture_pack_decode_failure(pack, 2, 0, why, sizeof why), 1);
    EXPECT_STREQ(why, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 1);   // still there
}

TEST_F(DecodeCache, ABudgetOfNothingStopsDecodingButKeepsPinnedImages) {
    open(2, 8);
    HdTexturePreloadResult r;
    hd_test_write_file(dir.path() / hd_test_key_name(2, 0), "not an image any more");
    EXPECT_EQ(hd_texture_pack_preload(pack, 1 << 20, 1, &r), 0);
    EXPECT_EQ(r.total, 2);
    EXPECT_EQ(r.loaded, 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.bytes, 256u);
    hd_texture_pack_set_decode_budget(pack, 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 2, 0), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 1);
    HdTexturePixels px;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, 1, 0, &px), 1);
    EXPECT_EQ(std::vector<uint8_t>(px.rgba, px.rgba + 256), keys[0].image.rgba);
    hd_texture_pixels_release(&px);
}

TEST_F(DecodeCache, PreloadPinsWhatFitsUnderItsCap) {
    open(6, 16);   // 1 KiB each
    HdTexturePreloadResult r;
    EXPECT_EQ(hd_texture_pack_preload(pack, 3 * 1024 + 100, 4, &r), 0);
    EXPECT_EQ(r.total, 6);
    EXPECT_EQ(r.loaded, 3);
    EXPECT_EQ(r.over_cap, 3);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.bytes, 3072u);
    EXPECT_EQ(used(), 0u);   // pinned images stay outside the budget
    // A cap below what is pinned already.
    EXPECT_EQ(hd_texture_pack_preload(pack, 1024, 4, &r), -1);
    EXPECT_EQ(r.over_cap, 0);
    EXPECT_EQ(r.loaded, 3);
    EXPECT_EQ(r.failed, 3);
    // A ready, unpinned image is replaced by its preloaded twin.
    int unpinned = 0;
    for (uint32_t k = 1; k <= 6; k++)
        if (!has_item(k)) {
            ASSERT_EQ((hd_texture_pack_request_decode(pack, k, 0), settle(k)), 1);
            unpinned++;
        }
    EXPECT_EQ(used(), 1024u * unpinned);
    EXPECT_EQ(hd_texture_pack_preload(pack, 1 << 20, 0, &r), 1);
    EXPECT_EQ(r.loaded, 6);
    EXPECT_EQ(r.bytes, 6144u);
    EXPECT_EQ(used(), 0u);
    // Everything pinned: nothing more to do.
    EXPECT_EQ(hd_texture_pack_preload(pack, 1 << 20, 4, nullptr), 1);
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 1 << 20, 4, &r), -1);
}

TEST_F(DecodeCache, PreloadLeavesOutAmbiguousKeys) {
    hd_test_write_file(dir.path() / "7-0.png", hd_test_png(hd_test_pattern(4, 4, 7)));
    open(1, 4);
    HdTexturePreloadResult r;
    EXPECT_EQ(hd_texture_pack_preload(pack, 1 << 20, 2, &r), 1);
    EXPECT_EQ(r.total, 2);   // keys 1 and 7
    hd_texture_pack_destroy(pack);
    hd_test_write_file(dir.path() / "00000007-00000000.png", hd_test_png(hd_test_pattern(4, 4, 8)));
    pack = hd_test_create_pack(dir.path());
    EXPECT_EQ(hd_texture_pack_preload(pack, 1 << 20, 2, &r), 1);
    EXPECT_EQ(r.total, 1);
}

}  // namespace
