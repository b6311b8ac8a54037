// Composed replacements: a composition built from the parts decoded so far and rebuilt once all
// are, transparent texels that erase the console texel, the scale and size limits, the cache's
// eviction with held pixels surviving it, and sampled texels at the VRAM edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "duck_dump_hold.h"
#include "duckstation_texture_pack_internal.h"
#include "gpu_hd_textures_internal.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

struct Composing : ::testing::Test {
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
    PsxTempDir dir;
    HdTextureSession session;

    Composing() {
        std::mt19937 rng(9);
        for (uint16_t &w : vram) w = (uint16_t)((rng() | 1) & 0x7FFF);   // opaque console texels
    }
    // Entry i + 1 holds images[i] (keys sort by their texture hash).
    void open(const std::vector<HdTestImage> &images) {
        for (size_t i = 0; i < images.size(); i++) {
            DuckTextureKey k{i + 1, 0, 256, 256, 0, 0, 16, 16, 1, 2, 0, 0, 0};
            char name[192];
            ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
            hd_test_write_file(dir.path() / "replacements" / (std::string(name) + ".png"), hd_test_png(images[i]));
        }
        ASSERT_EQ(duck_texture_pack_create(dir.path().string().c_str(), &session.duck_pack, nullptr, 0), 1);
    }
    void decode(uint64_t id) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (duck_texture_pack_request_decode(session.duck_pack, id) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(duck_texture_pack_request_decode(session.duck_pack, id), 1);
    }
    HdTextureDrawQuery query(uint8_t mode, uint16_t page_x, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1) const {
        return HdTextureDrawQuery{page_x, 0, mode, u0, u1, v0, v1, 0, 500, vram.data(), 524288};
    }
};

// A part mapping region (ox, oy, rw, rh) of page texels, clipped to (x, y, w, h).
DuckTextureMatch part(uint64_t id, int32_t ox, int32_t oy, uint16_t rw, uint16_t rh, int32_t x, int32_t y, uint16_t w,
                      uint16_t h) {
    DuckTextureMatch m{};
    m.entry_id = id;
    m.origin_x = ox;
    m.origin_y = oy;
    m.region_width = rw;
    m.region_height = rh;
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    return m;
}

HdTestImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t a) {
    HdTestImage img{w, h, std::vector<uint8_t>((size_t)w * h * 4)};
    for (size_t i = 0; i < img.rgba.size(); i += 4) img.rgba[i] = r, img.rgba[i + 1] = 7, img.rgba[i + 2] = 9, img.rgba[i + 3] = a;
    return img;
}

const uint8_t *pixel(const Composition &c, uint32_t x, uint32_t y) { return &c.rgba[((size_t)y * c.width + x) * 4]; }

TEST_F(Composing, PartsDecodedSoFarThenTheWholeComposition) {
    open({solid(16, 32, 200, 255), solid(16, 32, 100, 255)});
    const DuckTextureMatch parts[] = {part(1, 0, 0, 8, 16, 0, 0, 8, 16), part(2, 8, 0, 8, 16, 8, 0, 8, 16)};
    const HdTextureDrawQuery q = query(2, 0, 0, 15, 0, 15);
    decode(1);
    // The worker is kept busy so that the second part is still waiting when the draw comes.
    DuckDumpHold hold(session.duck_pack);
    struct Latch {
        std::promise<void> go;
        bool opened = false;
        void open() {
            if (!opened) go.set_value();
            opened = true;
        }
        ~Latch() { open(); }
    } latch;
    std::shared_future<void> release = latch.go.get_future().share();
    DuckDumpHold::on_open = [release](const std::string &) {
        release.wait();
        return DuckDumpHold::OPEN;
    };
    ASSERT_TRUE(duck_pack::hand_over_dump(session.duck_pack, "held", duck_dump_pixel(1)));
    auto first = hd_session::compose(&session, q, parts, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->part_mask, 1u);
    EXPECT_EQ(first->width, 32u);                  // 16 texels at the parts' 2x
    EXPECT_EQ(first->height, 32u);
    EXPECT_EQ(pixel(*first, 0, 0)[0], 200);
    EXPECT_EQ(pixel(*first, 20, 0)[3], 255);       // the console texel where the second part is missing
    EXPECT_NE(pixel(*first, 20, 0)[0], 100);
    EXPECT_EQ(hd_session::compose(&session, q, parts, 2), first);
    EXPECT_EQ(session.diag.composition_hits, 1u);
    latch.open();
    decode(2);
    auto whole = hd_session::compose(&session, q, parts, 2);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->part_mask, 3u);
    EXPECT_EQ(pixel(*whole, 20, 0)[0], 100);
    EXPECT_NE(whole->cache_key, first->cache_key);
    EXPECT_EQ(whole->cache_key >> 63, 1u);
    EXPECT_EQ(session.diag.composition_builds, 2u);
    hd_session::compose(&session, q, parts, 2);
    EXPECT_EQ(session.diag.composition_builds, 2u);
    EXPECT_EQ(session.diag.composition_hits, 2u);
}

TEST_F(Composing, TransparentTexelsEraseAndSemiTexelsKeepTheirClass) {
    HdTestImage img = solid(8, 8, 50, 255);
    for (size_t i = 0; i < 4 * 8 * 4; i++) img.rgba[i] = 0;          // the top half: all zero
    HdTestImage semi = solid(8, 8, 50, 200);
    open({img, semi});
    DuckTextureMatch marked = part(2, 8, 0, 8, 8, 8, 0, 8, 8);
    marked.key.semi_transparent = 1;
    const DuckTextureMatch parts[] = {part(1, 0, 0, 8, 8, 0, 0, 8, 8), marked};
    decode(1);
    decode(2);
    auto c = hd_session::compose(&session, query(2, 0, 0, 15, 0, 15), parts, 2);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->width, 16u);
    EXPECT_EQ(pixel(*c, 2, 1)[3], 0);              // erased: the console texel is gone
    EXPECT_EQ(pixel(*c, 2, 1)[0], 0);
    EXPECT_EQ(pixel(*c, 2, 6)[3], 255);
    EXPECT_EQ(pixel(*c, 10, 6)[3], 128);           // alpha 200 of a semi-transparent key
    EXPECT_EQ(pixel(*c, 2, 12)[3], 255);           // below both parts: the console texel
}

TEST_F(Composing, SizeLimitsAndTheVramEdge) {
    open({solid(8192, 1, 10, 255), solid(64, 16, 10, 255)});
    decode(1);
    decode(2);
    // 256 texels at 32x make 8192 pixels; the same image over 255 texels scales past 8192.
    const DuckTextureMatch fits[] = {part(1, 0, 0, 256, 1, 0, 0, 256, 1)};
    const DuckTextureMatch wide[] = {part(1, 0, 0, 255, 1, 0, 0, 255, 1)};
    auto c = hd_session::compose(&session, query(2, 0, 0, 255, 0, 1), fits, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, 8192u);
    EXPECT_EQ(hd_session::compose(&session, query(2, 0, 0, 255, 0, 1), wide, 1), nullptr);

    // A 4-bit page at column 960 reaches column 1023 exactly; a 15-bit one there passes it.
    const DuckTextureMatch edge[] = {part(2, 0, 0, 64, 16, 0, 0, 64, 16)};
    EXPECT_NE(hd_session::compose(&session, query(0, 960, 0, 255, 0, 15), edge, 1), nullptr);
    EXPECT_EQ(hd_session::compose(&session, query(2, 960, 0, 64, 0, 15), edge, 1), nullptr);
}

TEST_F(Composing, TheCacheEvictsTheLeastRecentlyUsedAndHeldPixelsSurvive) {
    open({solid(8, 8, 77, 255)});
    decode(1);
    const DuckTextureMatch parts[] = {part(1, 0, 0, 8, 8, 0, 0, 8, 8)};
    auto held = hd_session::compose(&session, query(2, 0, 0, 8, 0, 8), parts, 1);
    ASSERT_NE(held, nullptr);
    const std::vector<uint8_t> pixels = held->rgba;
    for (int i = 1; i <= 256; i++) {
        const HdTextureDrawQuery q = query(2, 0, 0, (uint8_t)(8 + i % 200), 0, (uint8_t)(8 + i / 200));
        ASSERT_NE(hd_session::compose(&session, q, parts, 1), nullptr) << i;
    }
    EXPECT_EQ(session.compositions.size(), 256u);
    EXPECT_EQ(std::count(session.compositions.begin(), session.compositions.end(), held), 0);
    EXPECT_EQ(held->rgba, pixels);
    uint64_t bytes = 0;
    for (const auto &c : session.compositions) bytes += c->rgba.size();
    EXPECT_EQ(bytes, session.composition_bytes);
}

}  // namespace
