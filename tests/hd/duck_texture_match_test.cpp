// Matching draws to name-keyed replacements: the sampled rectangle, upload and page keys with
// their palettes, the drawing order and the "ST" choice, ambiguous names, the part limit, the
// outcome cache with its capacity rule and eviction, the work budget's one note, and cached
// outcomes forgotten when their page or CLUT row is written.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "duckstation_texture_pack_internal.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

using duck_pack::kVramWords;

// The palette of every query starts here. The column must be a multiple of 16, and 256 entries
// from column 0 fit in the row.
constexpr uint16_t kClutX = 0, kClutY = 500;

// A test adds the files, opens the pack on their folder, tracks uploads where it needs them, and
// then matches. The keys, the tracked uploads and the queries all read this one `vram`, so they
// agree until a test changes a word.
struct Matching : ::testing::Test {
    std::vector<uint16_t> vram = std::vector<uint16_t>(kVramWords);
    PsxTempDir dir;
    DuckTexturePack *pack = nullptr;

    Matching() {
        std::mt19937 rng(5);
        for (uint16_t &w : vram) w = (uint16_t)rng();
    }
    // The body runs before the members are destroyed, so the pack goes while its folder and the
    // VRAM still exist.
    ~Matching() override { duck_texture_pack_destroy(pack); }

    // Writes the file under the name made from the key. The content is no image, so matching has
    // to work from names alone. A different `folder` lets the same name exist twice.
    void add_file(const DuckTextureKey &k, const std::string &folder = "") {
        char name[192];
        ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
        hd_test_write_file(dir.path() / "replacements" / folder / (std::string(name) + ".png"), "img");
    }
    void open(const std::string &config = "") {
        if (!config.empty()) hd_test_write_file(dir.path() / "config.yaml", config);
        ASSERT_EQ(duck_texture_pack_create(dir.path().string().c_str(), &pack, nullptr, 0), 1);
    }
    // Only for the palette modes: 16 entries in 4-bit mode, 256 otherwise.
    uint64_t full_palette(uint8_t mode) const {
        return duck_texture_hash_words_le(vram.data() + kClutY * 1024 + kClutX, mode == 0 ? 16 : 256);
    }
    // A key for the whole of a write at (x, y) of w x h words, as the dumper would name it.
    DuckTextureKey upload_key(uint8_t mode, uint16_t x, uint16_t y, uint16_t w, uint16_t h) const {
        // The source size is in VRAM words and the region size in texels: a 4-bit write one word
        // wide has a source width of 1 and a region width of 4.
        const uint32_t t = duck_pack::texels_per_halfword(mode);
        DuckTextureKey k{};
        k.kind = duck_pack::KIND_TEXUPLOAD;
        k.format = mode;
        k.texture_hash = duck_texture_hash_rect(vram.data(), kVramWords, x, y, w, h);
        k.source_width = w;
        k.source_height = h;
        k.region_width = (uint16_t)(w * t);
        k.region_height = h;
        // A 15-bit texture has no palette, so its palette fields stay zero.
        if (mode != 2) {
            k.palette_hash = full_palette(mode);
            k.palette_max = mode == 0 ? 15 : 255;
        }
        return k;
    }
    DuckTextureKey page_key(uint8_t mode, uint16_t page_x, uint16_t page_y, uint16_t rx, uint16_t ry, uint16_t rw,
                            uint16_t rh) const {
        const uint32_t t = duck_pack::texels_per_halfword(mode);
        // Borrows only the format and palette fields; kind, hash, source size and region are all
        // replaced below.
        DuckTextureKey k = upload_key(mode, 0, 0, 1, 1);
        k.kind = duck_pack::KIND_TEXPAGE;
        // The region is given in texels and the hash needs words, so `rx` and `rw` must be
        // multiples of `t`. A 4-bit region 64 texels wide covers 16 words.
        k.texture_hash = duck_texture_hash_rect(vram.data(), kVramWords, (uint16_t)(page_x + rx / t),
                                                (uint16_t)(page_y + ry), (uint16_t)(rw / t), rh);
        k.source_width = (uint16_t)(256 / t);
        k.source_height = 256;
        k.region_x = rx;
        k.region_y = ry;
        k.region_width = rw;
        k.region_height = rh;
        return k;
    }
    HdTextureDrawQuery query(uint8_t mode, uint16_t page_x, uint16_t page_y, uint8_t u0, uint8_t u1, uint8_t v0,
                             uint8_t v1) const {
        return HdTextureDrawQuery{page_x, page_y, mode, u0, u1, v0, v1, kClutX, kClutY, vram.data(), kVramWords};
    }
    // `count` starts at 99 so that a call which leaves it unset is noticed: `parts` would come
    // back with 99 elements instead of none.
    int match(const HdTextureDrawQuery &q, std::vector<DuckTextureMatch> *parts, int semi = 0, size_t capacity = 64) {
        parts->assign(capacity, DuckTextureMatch{});
        size_t count = 99;
        const int rc = duck_texture_pack_match_parts(pack, &q, semi, parts->data(), capacity, &count);
        parts->resize(count);
        return rc;
    }
    // Must run while VRAM still holds what the upload key was hashed from, or the names will not
    // match.
    void track(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        ASSERT_EQ(duck_texture_pack_track_upload(pack, x, y, w, h, vram.data(), kVramWords), 1);
    }
};

TEST_F(Matching, QueriesThatSampleNoValidArea) {
    add_file(page_key(2, 768, 0, 0, 0, 16, 16));
    open();
    std::vector<DuckTextureMatch> parts;
    // 768 + 256 = 1024, so this 15-bit page just fits. The queries below each spoil one thing: the
    // page column, the page row, the mode, and a smallest u above the largest.
    EXPECT_EQ(match(query(2, 768, 0, 0, 15, 0, 15), &parts), 1);
    EXPECT_EQ(match(query(2, 832, 0, 0, 15, 0, 15), &parts), 0);   // the 15-bit page would pass column 1024
    EXPECT_EQ(match(query(2, 768, 128, 0, 15, 0, 15), &parts), 0);
    EXPECT_EQ(match(query(3, 768, 0, 0, 15, 0, 15), &parts), 0);
    EXPECT_EQ(match(query(2, 768, 0, 15, 0, 0, 15), &parts), 0);
    EXPECT_EQ(pack->match_cache.size(), 1u);                         // invalid queries are not cached
    HdTextureDrawQuery q = query(2, 768, 0, 0, 15, 0, 15);
    size_t count = 7;
    // Room for one part with no array is an error, and the count is still reset from 7 to 0.
    EXPECT_EQ(duck_texture_pack_match_parts(pack, &q, 0, nullptr, 1, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(duck_texture_pack_match_parts(pack, &q, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(duck_texture_pack_match_parts(nullptr, &q, 0, nullptr, 0, &count), -1);
}

// A 4-bit draw over u 5..10 of the page at column 64 samples columns 65 and 66 only.
TEST_F(Matching, UploadKeysFollowTrackedWritesAndTheirPalette) {
    add_file(upload_key(0, 64, 10, 1, 4));
    add_file(upload_key(0, 65, 10, 1, 4));
    add_file(upload_key(0, 67, 10, 1, 4));
    open();
    track(64, 10, 1, 4);
    track(65, 10, 1, 4);
    track(67, 10, 1, 4);
    std::vector<DuckTextureMatch> parts;
    // Texels 5 to 10 at 4 a word lie in words 1 and 2 of the page. The upload at column 65 begins
    // at texel 4 and covers 4 to 7; cut to the draw that leaves 5 to 7, a width of 3. The origin
    // stays 4, where the upload starts.
    ASSERT_EQ(match(query(0, 64, 0, 5, 10, 10, 13), &parts), 1);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].origin_x, 4);
    EXPECT_EQ(parts[0].x, 5);
    EXPECT_EQ(parts[0].width, 3);
    EXPECT_EQ(parts[0].y, 10);
    EXPECT_EQ(parts[0].height, 4);
    EXPECT_EQ(parts[0].key.texture_hash, duck_texture_hash_rect(vram.data(), kVramWords, 65, 10, 1, 4));
    // Uploads stand in the order they were tracked. Only the one that gave a part is marked as
    // used; column 67 was not sampled.
    EXPECT_TRUE(pack->uploads[1].source->used);
    EXPECT_FALSE(pack->uploads[2].source->used);

    HdTextureDrawQuery q = query(0, 64, 0, 5, 10, 10, 13);
    q.clut_x = 8;                       // a CLUT must start on a multiple of 16
    EXPECT_EQ(match(q, &parts), 0);
    q.clut_x = 16;                      // another palette
    EXPECT_EQ(match(q, &parts), 0);
}

TEST_F(Matching, PagePartsComeFirstAndTheStMarkFollowsTheDraw) {
    add_file(upload_key(2, 0, 0, 16, 16));
    DuckTextureKey big = page_key(2, 0, 0, 0, 0, 16, 16), small = page_key(2, 0, 0, 4, 4, 4, 4);
    add_file(big);
    add_file(small);
    // The same region as `small`, differing only in the "ST" mark.
    DuckTextureKey marked = small;
    marked.semi_transparent = 1;
    add_file(marked, "st");
    open();
    track(0, 0, 16, 16);
    std::vector<DuckTextureMatch> parts;
    ASSERT_EQ(match(query(2, 0, 0, 0, 15, 0, 15), &parts), 1);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].key.kind, 1);
    EXPECT_EQ(parts[0].region_width, 16);     // the larger region first
    EXPECT_EQ(parts[1].region_width, 4);
    EXPECT_EQ(parts[1].key.semi_transparent, 0);
    EXPECT_EQ(parts[2].key.kind, 0);
    // A semi-transparent draw takes the marked file in place of the plain one, not in addition, so
    // there are still three parts. The large region has no marked file and keeps its plain one.
    ASSERT_EQ(match(query(2, 0, 0, 0, 15, 0, 15), &parts, 1), 1);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].key.semi_transparent, 1);

    DuckTextureMatch one;
    HdTextureDrawQuery q = query(2, 0, 0, 0, 15, 0, 15);
    // `match_draw` can return one match only, so several parts give 2 and an entry id of 0.
    EXPECT_EQ(duck_texture_pack_match_draw(pack, &q, 0, &one), 2);   // the page part and the upload part cover it
    EXPECT_EQ(one.entry_id, 0u);
    // The smaller draw, texels 5 and 6, lies inside all three regions, so it is no less ambiguous.
    q = query(2, 0, 0, 5, 6, 5, 6);
    EXPECT_EQ(duck_texture_pack_match_draw(pack, &q, 0, &one), 2);
}

TEST_F(Matching, AnAmbiguousNameGivesTwoWithoutParts) {
    DuckTextureKey k = page_key(1, 128, 256, 0, 0, 32, 8);
    add_file(k);
    add_file(k, "copy");
    add_file(page_key(1, 128, 256, 0, 8, 32, 8));
    open();
    std::vector<DuckTextureMatch> parts;
    // The draw also touches the region at row 8, whose name is unique, but one ambiguous name
    // drops every part.
    EXPECT_EQ(match(query(1, 128, 256, 0, 31, 0, 15), &parts), 2);
    EXPECT_TRUE(parts.empty());
    // Rows 8 to 15 avoid the doubled name, so the same pack now gives a normal match.
    EXPECT_EQ(match(query(1, 128, 256, 0, 31, 8, 15), &parts), 1);
}

TEST_F(Matching, PartLimitAndCapacity) {
    // All 65 names share one upload's hash and differ only in their region, one texel wide at
    // column `i`. A draw over n texels thus gives n parts.
    for (uint16_t i = 0; i < 65; i++) {
        DuckTextureKey k = upload_key(2, 0, 0, 65, 1);
        k.region_x = i;
        k.region_width = 1;
        add_file(k);
    }
    open();
    track(0, 0, 65, 1);
    std::vector<DuckTextureMatch> parts;
    // 65 parts are one more than a draw may have; texels 0 to 63 give exactly 64.
    EXPECT_EQ(match(query(2, 0, 0, 0, 64, 0, 0), &parts), -1);
    ASSERT_EQ(match(query(2, 0, 0, 0, 63, 0, 0), &parts, 0, 8), -1);   // too little room
    EXPECT_TRUE(parts.empty());
    // Read after the call that had too little room: that call has already stored the full outcome,
    // so the next one adds no entry.
    const size_t cached = pack->match_cache.size();
    ASSERT_EQ(match(query(2, 0, 0, 0, 63, 0, 0), &parts), 1);
    EXPECT_EQ(parts.size(), 64u);
    EXPECT_EQ(pack->match_cache.size(), cached);                       // served from the cache
    for (size_t i = 1; i < parts.size(); i++) EXPECT_LT(parts[i - 1].entry_id, parts[i].entry_id);   // equal areas
}

TEST_F(Matching, TheBudgetNoteAppearsOnce) {
    // 57 regions of 200 to 256 rows of a 15-bit page pass the 4 MiB of hashing one draw may do.
    for (uint16_t h = 200; h <= 256; h++) add_file(page_key(2, 0, 0, 0, 0, 256, h));
    // With the hash cache off, the second draw cannot profit from hashes the first one worked out.
    open("MaxHashCacheEntries: 0\n");
    std::vector<DuckTextureMatch> parts;
    EXPECT_EQ(match(query(2, 0, 0, 0, 255, 0, 255), &parts), -1);
    // Another largest u makes this a new query, so it runs into the budget itself instead of
    // repeating a cached outcome.
    EXPECT_EQ(match(query(2, 0, 0, 0, 254, 0, 255), &parts), -1);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    EXPECT_STREQ(info.text, "page candidate geometry/hash budget exceeded");
    EXPECT_EQ(info.ignored, 1u);
}

TEST_F(Matching, OutcomesAreCachedUntilTheirPageOrClutRowChanges) {
    add_file(page_key(0, 320, 0, 0, 0, 64, 64));
    open();
    std::vector<DuckTextureMatch> parts;
    // The first 256 queries differ in the smallest u. The last has u 0 again but reaches row 1, so
    // all 257 are distinct. Those from u 64 on miss the 64 texel wide region, and their empty
    // outcomes are cached as well.
    for (int i = 0; i < 257; i++) match(query(0, 320, 0, (uint8_t)(i % 256), 255, 0, (uint8_t)(i / 256)), &parts);
    ASSERT_EQ(pack->match_cache.size(), 256u);
    EXPECT_EQ(pack->match_cache.front().u_min, 1);   // the 257th outcome evicted the first

    const uint64_t revision = pack->revision;
    duck_texture_pack_invalidate(pack, 0, 0, 320, 256);   // beside the page and its CLUT: nothing changes
    EXPECT_EQ(pack->match_cache.size(), 256u);
    EXPECT_EQ(pack->revision, revision);
    // The 4-bit page is 64 words wide, so its last column is 320 + 63 = 383. The draws reached
    // rows 0 and 1 only: a write anywhere in the page drops their outcomes.
    duck_texture_pack_invalidate(pack, 383, 255, 1, 1);   // the page's last word
    EXPECT_TRUE(pack->match_cache.empty());

    // Fills the cache again; otherwise finding it empty after the next write would prove nothing.
    ASSERT_EQ(match(query(0, 320, 0, 0, 63, 0, 63), &parts), 1);
    duck_texture_pack_invalidate(pack, kClutX + 15, kClutY, 1, 1);   // the palette's last entry
    EXPECT_TRUE(pack->match_cache.empty());
    ASSERT_EQ(match(query(0, 320, 0, 0, 63, 0, 63), &parts), 1);
    // One changed bit gives the palette another hash than the file's name carries. Had the cached
    // outcome survived the write, the last call would still return 1.
    vram[kClutY * 1024 + 3] ^= 1;
    duck_texture_pack_invalidate(pack, kClutX + 3, kClutY, 1, 1);
    EXPECT_EQ(match(query(0, 320, 0, 0, 63, 0, 63), &parts), 0);   // the palette no longer matches
}

}  // namespace
