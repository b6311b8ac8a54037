// A name-keyed pack's worker: decoding by entry id, failures and the room rule that lets a
// failed entry be read again, eviction with held pixels, dump jobs taken before decodes and
// still written while the worker stops, and the preload. Also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "duck_dump_hold.h"
#include "duckstation_texture_pack_internal.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

struct DecodeWorker : ::testing::Test {
    PsxTempDir dir;
    DuckTexturePack *pack = nullptr;
    std::vector<HdTestImage> images;

    ~DecodeWorker() override { duck_texture_pack_destroy(pack); }

    // Entries in order: `good` decodable 16x8 images, then `bad` files that are no image.
    void open(int good, int bad = 0, bool ambiguous_copy = false) {
        for (int i = 0; i < good + bad; i++) {
            char name[192];
            DuckTextureKey k{(uint64_t)(0x100 + i), 0, 16, 16, 0, 0, 16, 16, 0, 2, 0, 0, 0};
            ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
            images.push_back(hd_test_pattern(16, 8, (uint32_t)i + 1));
            hd_test_write_file(dir.path() / "replacements" / (std::string(name) + ".png"),
                               i < good ? hd_test_png(images.back()) : std::string("not an image"));
            if (ambiguous_copy && i == 0) hd_test_write_file(dir.path() / "replacements" / "a" / (std::string(name) + ".webp"), "x");
        }
        ASSERT_EQ(duck_texture_pack_create(dir.path().string().c_str(), &pack, nullptr, 0), 1);
    }
    // Asks, as a draw does frame after frame, until the answer is no longer "not yet".
    int settle(uint64_t id) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int rc;
        while ((rc = duck_texture_pack_request_decode(pack, id)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return rc;
    }
    uint32_t state_of(uint64_t id) {
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        const auto it = pack->worker.decodes.find(id);
        return it == pack->worker.decodes.end() ? 99 : it->second.state;
    }
};

TEST_F(DecodeWorker, DecodesByEntryIdAndSharesTheImage) {
    open(2, 1, true);
    ASSERT_EQ(pack->entries.size(), 3u);
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 0), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 4), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 1), -1);   // ambiguous
    EXPECT_EQ(duck_texture_pack_request_decode(nullptr, 2), -1);
    EXPECT_EQ(settle(3), -1);                                   // not an image
    ASSERT_EQ(settle(2), 1);
    HdTexturePixels px;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(pack, 2, &px), 1);
    EXPECT_EQ(px.width, 16u);
    EXPECT_EQ(px.height, 8u);
    EXPECT_EQ(std::memcmp(px.rgba, images[1].rgba.data(), images[1].rgba.size()), 0);
    duck_texture_pixels_release(&px);
    EXPECT_EQ(px.holder, nullptr);
    EXPECT_EQ(duck_texture_pack_acquire_decoded(pack, 3, &px), -1);
    EXPECT_EQ(duck_texture_pack_acquire_decoded(pack, 1, &px), 0);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.decoded, 1u);
    EXPECT_EQ(info.decode_bytes, 16u * 8 * 4);

    duck_texture_pack_set_decode_budget(pack, 0);
    EXPECT_EQ(state_of(2), 99u);                                // evicted by the budget change
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 2), -1);   // decoding is off
}

TEST_F(DecodeWorker, HeldPixelsOutliveEvictionUnderTheBudget) {
    open(3);
    duck_texture_pack_set_decode_budget(pack, 2 * 16 * 8 * 4);
    ASSERT_EQ(settle(1), 1);
    HdTexturePixels held;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(pack, 1, &held), 1);
    ASSERT_EQ(settle(2), 1);
    ASSERT_EQ(settle(3), 1);                                    // the first goes
    EXPECT_EQ(state_of(1), 99u);
    EXPECT_EQ(std::memcmp(held.rgba, images[0].rgba.data(), images[0].rgba.size()), 0);
    duck_texture_pixels_release(&held);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.evicted, 1u);
    EXPECT_EQ(info.decode_bytes, 2u * 16 * 8 * 4);
}

// 512 finished records fill the map: the least recently used one makes room, so a failed entry
// asked again every frame stays while another failed entry is dropped and later read again.
TEST_F(DecodeWorker, RoomForANewRecordComesFromTheLeastRecentlyUsedFinishedOne) {
    open(0, 514);
    for (uint64_t id = 1; id <= 512; id++) ASSERT_EQ(settle(id), -1) << id;
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 1), -1);   // refreshed: now the most recent
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 513), 0);  // entry 2 makes room
    EXPECT_EQ(state_of(2), 99u);
    EXPECT_NE(state_of(1), 99u);
    EXPECT_EQ(settle(513), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 2), 0);    // read again
    EXPECT_EQ(settle(2), -1);
}

TEST_F(DecodeWorker, DumpsGoBeforeDecodesAndAreStillWrittenWhileStopping) {
    open(1);
    pack->dumps_dir = dir.path() / "dumps";
    DuckDumpHold hold(pack);
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::string> order;   // written by the worker thread only
    uint32_t decode_state_at_second_dump = 0;
    DuckDumpHold::on_open = [&](const std::string &path) {
        const std::string name = std::filesystem::path(path).filename().string();
        order.push_back(name.substr(0, name.find('.')));
        if (order.size() == 1) started.wait();
        if (order.size() == 2) {
            decode_state_at_second_dump = state_of(1);
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            pack->worker.stopping = true;   // as the destructor does, with one job still queued
        }
        return DuckDumpHold::OPEN;
    };
    ASSERT_TRUE(duck_pack::hand_over_dump(pack, "first", duck_dump_pixel(1)));
    ASSERT_EQ(duck_texture_pack_request_decode(pack, 1), 0);
    ASSERT_TRUE(duck_pack::hand_over_dump(pack, "second", duck_dump_pixel(2)));
    ASSERT_TRUE(duck_pack::hand_over_dump(pack, "third", duck_dump_pixel(3)));
    go.set_value();
    pack->worker.thread.join();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(decode_state_at_second_dump, duck_pack::DECODE_QUEUED);
    EXPECT_EQ(state_of(1), duck_pack::DECODE_QUEUED);   // a stopping worker starts no decode
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "dumps" / "third.png"));
    EXPECT_EQ(pack->worker.pending_dump_bytes, 0u);
}

TEST_F(DecodeWorker, PreloadPinsWhatFitsAndSkipsAmbiguousEntries) {
    open(3, 1, true);
    HdTexturePreloadResult r;
    EXPECT_EQ(duck_texture_pack_preload(pack, 16 * 8 * 4 + 10, 4, &r), 0);
    EXPECT_EQ(r.total, 3u);                 // the ambiguous entry is not counted
    EXPECT_EQ(r.loaded, 1u);
    EXPECT_EQ(r.over_cap, 1u);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_EQ(r.bytes, 16u * 8 * 4);
    EXPECT_EQ(pack->worker.pinned_count, 1u);
    EXPECT_EQ(pack->worker.used, 0u);       // pinned images stay outside the budget
    EXPECT_EQ(duck_texture_pack_preload(pack, 100, 2, &r), -1);   // more is pinned than the cap
}

}  // namespace
