// Upload tracking and matching of the upload-hash pack: the fragments uploads leave each other,
// the cells a wrapped upload sits in, which draws find which upload (coverage, palette keys,
// ambiguity, wrapped ranges, source positions), the debug listing, and a seeded run of uploads,
// writes and draws checked against a map of which upload last wrote each VRAM word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hd_pack_fixture.h"
#include "hd_test_images.h"
#include "hd_texture_pack_internal.h"
#include "psx_test_fuzz.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint16_t> words_of(uint32_t seed, size_t n) {
    std::vector<uint16_t> w(n);
    for (size_t i = 0; i < n; i++) w[i] = (uint16_t)(seed * 40503u + (i * 2654435761u >> 5));
    return w;
}

uint32_t hash_of(const std::vector<uint16_t> &w) { return hd_texture_crc32_words_le(w.data(), w.size()); }

// A pack whose replacement directory names the keys (hash, palette); always at least one file.
class Tracking : public ::testing::Test {
protected:
    PsxTempDir dir;
    HdTexturePack *pack = nullptr;
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
    void TearDown() override { hd_texture_pack_destroy(pack); }
    void open(const std::vector<std::pair<uint32_t, uint32_t>> &keys, const std::vector<std::string> &extra = {}) {
        hd_test_write_file(dir.path() / "fffffff0-0.png", "x");
        for (auto [hash, palette] : keys) hd_test_write_file(dir.path() / hd_test_key_name(hash, palette), "x");
        for (const std::string &name : extra) hd_test_write_file(dir.path() / name, "x");
        pack = hd_test_create_pack(dir.path());
        ASSERT_NE(pack, nullptr);
    }
    uint32_t track(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const std::vector<uint16_t> &words) {
        uint32_t hash = 0;
        EXPECT_EQ(hd_texture_pack_track_upload(pack, x, y, w, h, words.data(), words.size(), &hash), 1);
        return hash;
    }
    HdTestTracking state() {
        HdTestTracking t;
        EXPECT_TRUE(hd_test_tracking(pack, &t));
        return t;
    }
    int match(uint16_t page_x, uint16_t page_y, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
              HdTextureMatch *m = nullptr, uint16_t clut_x = 0, uint16_t clut_y = 0) {
        const HdTextureDrawQuery q{page_x, page_y, mode, u0, u1, v0, v1, clut_x, clut_y, vram.data(), vram.size()};
        return hd_texture_pack_match(pack, &q, m);
    }
};

TEST_F(Tracking, AWrappedUploadIsTwoFragmentsInEveryColumnOfItsRows) {
    open({});
    track(1000, 40, 48, 16, words_of(1, 48 * 16));
    const HdTestTracking t = state();
    ASSERT_EQ(t.uploads.size(), 1u);
    const std::vector<HdTestFragment> want = {{1000, 40, 24, 16, 0, 0}, {0, 40, 24, 16, 24, 0}};
    EXPECT_EQ(t.uploads[0].fragments, want);
    std::vector<uint16_t> cells = pack->uploads.front().cells;
    std::sort(cells.begin(), cells.end());
    std::vector<uint16_t> row;
    for (uint16_t cy = 1; cy <= 1; cy++)
        for (uint16_t cx = 0; cx < 32; cx++) row.push_back((uint16_t)(cx + 32 * cy));
    EXPECT_EQ(cells, row);   // rows 40..55 lie in cell row 1
}

TEST_F(Tracking, ALaterUploadCutsFourFragmentsOutOfAnEarlierOne) {
    open({});
    track(0, 0, 64, 64, words_of(1, 64 * 64));
    track(16, 16, 16, 16, words_of(2, 16 * 16));
    const HdTestTracking t = state();
    ASSERT_EQ(t.uploads.size(), 2u);
    const std::vector<HdTestFragment> want = {
        {0, 0, 64, 16, 0, 0}, {0, 32, 64, 32, 0, 32}, {0, 16, 16, 16, 0, 16}, {32, 16, 32, 16, 32, 16}};
    EXPECT_EQ(t.uploads[0].fragments, want);
    EXPECT_EQ(t.uploads[1].serial, 2u);
}

TEST_F(Tracking, AnUploadOverwrittenWholeIsErasedAndSerialsGoOn) {
    open({});
    const std::vector<uint16_t> w = words_of(3, 32 * 8);
    track(64, 64, 32, 8, w);
    track(64, 64, 32, 8, w);   // same rectangle, same hash
    HdTestTracking t = state();
    ASSERT_EQ(t.uploads.size(), 1u);
    EXPECT_EQ(t.uploads[0].serial, 2u);
    EXPECT_EQ(t.next_serial, 3u);

    uint32_t hash = 7;
    EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 32, 8, w.data(), w.size() - 1, &hash), 0);   // too few words
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 0, 8, w.data(), w.size(), nullptr), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 1025, 1, w.data(), 2000, nullptr), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 1, 513, w.data(), 2000, nullptr), 0);
    t = state();
    EXPECT_EQ(t.uploads.size(), 1u);   // nothing tracked, nothing cut
    EXPECT_EQ(t.next_serial, 3u);

    hd_texture_pack_reset_tracking(pack);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
    track(0, 0, 1, 1, w);
    EXPECT_EQ(state().uploads.at(0).serial, 3u);   // serials are never reused
}

TEST_F(Tracking, InvalidationCutsAndWrapsLikeUploads) {
    open({});
    track(1000, 500, 48, 24, words_of(4, 48 * 24));   // wraps both ways: four fragments
    ASSERT_EQ(state().uploads.at(0).fragments.size(), 4u);
    hd_texture_pack_invalidate(pack, 1020, 510, 8, 4);   // wraps too, cuts a corner off each
    const HdTestTracking t = state();
    const std::vector<HdTestFragment> want = {
        {1000, 500, 24, 10, 0, 0},   {1000, 510, 20, 2, 0, 10},  {0, 500, 24, 10, 24, 0},   {4, 510, 20, 2, 28, 10},
        {1000, 2, 24, 10, 0, 14},    {1000, 0, 20, 2, 0, 12},    {0, 2, 24, 10, 24, 14},    {4, 0, 20, 2, 28, 12}};
    EXPECT_EQ(t.uploads.at(0).fragments, want);
    hd_texture_pack_invalidate(pack, 0, 0, 1024, 512);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
}

TEST_F(Tracking, ADrawMatchesTheOneUploadHoldingEverythingItSamples) {
    const std::vector<uint16_t> a = words_of(10, 32 * 32), b = words_of(11, 32 * 32);
    open({{hash_of(a), 0}, {hash_of(b), 0}});
    track(320, 0, 32, 32, a);
    HdTextureMatch m;
    ASSERT_EQ(match(320, 0, 2, 4, 20, 2, 9, &m), 1);
    EXPECT_EQ(m.hash, hash_of(a));
    EXPECT_EQ(m.palette, 0u);
    EXPECT_EQ(m.serial, 1u);
    EXPECT_EQ(m.upload_width, 32);
    EXPECT_EQ(m.upload_height, 32);
    EXPECT_EQ(m.src_x, 4);
    EXPECT_EQ(m.src_y, 2);
    EXPECT_EQ(fs::path(m.path).filename(), hd_test_key_name(hash_of(a), 0));
    EXPECT_EQ(match(320, 0, 2, 4, 40, 2, 9), 0);   // runs past the upload
    track(352, 0, 32, 32, b);
    EXPECT_EQ(match(320, 0, 2, 16, 47, 0, 7), 0);   // half in each upload
    EXPECT_EQ(match(320, 0, 2, 32, 47, 0, 7, &m), 1);
    EXPECT_EQ(m.hash, hash_of(b));
    EXPECT_EQ(m.src_x, 0);
}

// A second file naming the same key: the palette spelt "0" instead of eight digits.
std::string same_key_again(uint32_t hash) {
    char name[32];
    std::snprintf(name, sizeof name, "%x-0.png", hash);
    return name;
}

TEST_F(Tracking, PaletteKeysIndexKeysAndAmbiguity) {
    const std::vector<uint16_t> indexed = words_of(20, 16 * 16), twice = words_of(21, 16 * 16);
    for (int i = 0; i < 16; i++) vram[(size_t)480 * 1024 + 16 + i] = (uint16_t)(0x1000 + i);
    const uint32_t clut = hd_texture_hash_clut(vram.data(), vram.size(), 16, 480, 0);
    open({{hash_of(indexed), 0xFFFFFFFF}, {hash_of(twice), 0}}, {same_key_again(hash_of(twice))});
    track(0, 0, 16, 16, indexed);
    EXPECT_EQ(match(0, 0, 2, 0, 15, 0, 15), 0);   // 15-bit draws never take an "index" key
    HdTextureMatch m;
    ASSERT_EQ(match(0, 0, 0, 0, 63, 0, 15, &m, 16, 480), 1);
    EXPECT_EQ(m.palette, 0xFFFFFFFFu);
    track(64, 0, 16, 16, twice);   // two files name its key
    EXPECT_EQ(match(64, 0, 2, 0, 15, 0, 15), 2);

    // A key with the palette's own hash wins over "index".
    hd_texture_pack_destroy(pack);
    pack = nullptr;
    hd_test_write_file(dir.path() / hd_test_key_name(hash_of(indexed), clut), "x");
    pack = hd_test_create_pack(dir.path());
    track(0, 0, 16, 16, indexed);
    ASSERT_EQ(match(0, 0, 0, 0, 63, 0, 15, &m, 16, 480), 1);
    EXPECT_EQ(m.palette, clut);
}

// Uploads that overlap each other cannot come from tracking, but a loaded state may hold them:
// then two uploads cover the draw and the answer is ambiguous.
TEST_F(Tracking, TwoCoveringUploadsWithKeysAreAmbiguous) {
    const std::vector<uint16_t> a = words_of(24, 64), b = words_of(25, 64);
    open({{hash_of(a), 0}, {hash_of(b), 0}});
    const std::string state = hd_test_tracking_bytes(
        3, {{1, hash_of(a), 8, 8, {{200, 10, 8, 8, 0, 0}}}, {2, hash_of(b), 8, 8, {{202, 12, 6, 6, 0, 0}}}});
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack, state.data(), state.size()), 1);
    EXPECT_EQ(match(192, 0, 2, 10, 13, 12, 15), 2);
    EXPECT_EQ(match(192, 0, 2, 8, 9, 10, 11), 1);
}

TEST_F(Tracking, WrappedTextureRangesAndWrappedUploads) {
    const std::vector<uint16_t> left = words_of(30, 3 * 4), right = words_of(31, 3 * 4), wide = words_of(32, 48 * 16);
    open({{hash_of(left), 0xFFFFFFFF}, {hash_of(wide), 0}});
    // An 8-bit draw with u_min 250 and u_max 5 samples words 125..127 and 0..2 of the page.
    track(64 + 125, 0, 3, 4, left);
    EXPECT_EQ(match(64, 0, 1, 250, 5, 0, 3), 0);   // words 0..2 are nobody's
    hd_texture_pack_destroy(pack);
    pack = nullptr;
    hd_test_write_file(dir.path() / hd_test_key_name(hash_of(right), 0xFFFFFFFF), "x");
    pack = hd_test_create_pack(dir.path());
    track(64 + 125, 0, 3, 4, left);
    track(64, 0, 3, 4, right);
    EXPECT_EQ(match(64, 0, 1, 250, 5, 0, 3), 0);   // two uploads share the range: none holds it all
    EXPECT_EQ(match(64, 0, 1, 250, 255, 0, 3), 1);
    EXPECT_EQ(match(64, 0, 1, 0, 5, 0, 3), 1);

    // The source position on the wrapped part of an upload at x 1000 includes its offset.
    track(1000, 100, 48, 16, wide);
    HdTextureMatch m;
    ASSERT_EQ(match(0, 0, 2, 5, 20, 103, 110, &m), 1);
    EXPECT_EQ(m.src_x, 24 + 5);
    EXPECT_EQ(m.src_y, 3);
}

TEST_F(Tracking, TheDebugListingKeepsWholeObjects) {
    const std::vector<uint16_t> a = words_of(40, 8 * 8);
    open({{hash_of(a), 0}});
    char out[1024];
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack, 5, 5, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    track(0, 0, 8, 8, words_of(41, 64));
    track(4, 4, 8, 8, a);
    track(4, 4, 1, 1, words_of(42, 1));   // newest: holds (4, 4) only
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack, 5, 5, out, sizeof out), 1);
    char want[256];
    std::snprintf(want, sizeof want,
                  "{\"serial\":2,\"hash\":\"%08x\",\"w\":8,\"h\":8,\"rect\":[4,5,8,7],\"src\":[0,1],\"in_pack\":1}",
                  hash_of(a));
    EXPECT_STREQ(out, want);   // the band below the cut holds the point
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack, 3, 3, out, sizeof out), 1);
    EXPECT_NE(std::strstr(out, "\"serial\":1,"), nullptr);
    EXPECT_NE(std::strstr(out, "\"in_pack\":0"), nullptr);

    // Five uploads over one point (a loaded state may hold them), newest first; a buffer that
    // holds two and a half objects gets two whole ones.
    std::vector<HdTestUpload> five;
    for (uint64_t k = 1; k <= 5; k++) five.push_back({k, (uint32_t)k, 4, 4, {{400, 400, 4, 4, 0, 0}}});
    const std::string state = hd_test_tracking_bytes(6, five);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack, state.data(), state.size()), 1);
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack, 401, 401, out, sizeof out), 5);
    const std::string full = out;
    EXPECT_EQ(full.find("{\"serial\":5,"), 0u);
    const size_t one = full.find('}') + 1;
    char small[512];
    const size_t cap = one * 2 + 1 + one / 2;
    const int n = hd_texture_pack_debug_uploads_at(pack, 401, 401, small, cap);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(std::string(small), full.substr(0, 2 * one + 1));
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack, 401, 401, small, 0), 0);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(nullptr, 401, 401, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

// The model: which upload (and which word of its image) last wrote each VRAM word.
struct Owner {
    uint64_t serial;
    uint16_t src_x, src_y;
};

TEST_F(Tracking, ASeededRunAgreesWithAPerWordOwnerMap) {
    // Twelve upload contents, of which some have keys (one of them twice, so ambiguous).
    constexpr int kContents = 12;
    std::vector<std::vector<uint16_t>> contents;
    std::vector<uint32_t> hashes;
    const uint16_t sizes[kContents][2] = {{16, 16}, {32, 8}, {8, 32}, {64, 64}, {48, 16}, {24, 24},
                                          {16, 64}, {128, 4}, {4, 128}, {40, 40}, {12, 20}, {96, 32}};
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    std::vector<std::string> extra;
    for (int i = 0; i < kContents; i++) {
        contents.push_back(words_of(100 + i, (size_t)sizes[i][0] * sizes[i][1]));
        hashes.push_back(hash_of(contents.back()));
        if (i % 3 == 0) keys.push_back({hashes[i], 0});
        if (i % 4 == 1) keys.push_back({hashes[i], 0xFFFFFFFF});
    }
    extra.push_back(same_key_again(hashes[3]));   // content 3 is ambiguous
    open(keys, extra);

    std::vector<Owner> owner(524288, Owner{0, 0, 0});
    std::map<uint64_t, int> content_of;
    uint64_t serial = 0;
    PsxFuzzRng rng{0x5EED0066u};
    auto write_owner = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint64_t s) {
        for (uint32_t j = 0; j < h; j++)
            for (uint32_t i = 0; i < w; i++) owner[((y + j) & 511) * 1024 + ((x + i) & 1023)] = Owner{s, (uint16_t)i, (uint16_t)j};
    };
    int matches = 0, ambiguous = 0;
    for (int step = 0; step < 10000; step++) {
        const uint32_t what = rng.below(10);
        if (what < 4) {   // upload, anywhere (wrapping), often on a few hot spots
            const int c = (int)rng.below(kContents);
            const uint32_t x = rng.below(3) ? rng.below(8) * 128 + rng.below(4) * 8 : rng.below(1024);
            const uint32_t y = rng.below(3) ? rng.below(4) * 128 : rng.below(512);
            track((uint16_t)x, (uint16_t)y, sizes[c][0], sizes[c][1], contents[c]);
            content_of[++serial] = c;
            write_owner(x, y, sizes[c][0], sizes[c][1], serial);
        } else if (what < 6) {   // any other write
            const uint32_t x = rng.below(1024), y = rng.below(512), w = 1 + rng.below(rng.below(4) ? 16 : 300),
                           h = 1 + rng.below(rng.below(4) ? 16 : 200);
            hd_texture_pack_invalidate(pack, (uint16_t)x, (uint16_t)y, (uint16_t)w, (uint16_t)h);
            write_owner(x, y, w, h, 0);
        } else {   // a draw somewhere on a page, in any colour mode, ranges sometimes wrapped
            const uint8_t mode = (uint8_t)rng.below(3);
            const uint16_t page_x = (uint16_t)(rng.below(16) * 64), page_y = (uint16_t)(rng.below(2) * 256);
            uint8_t u0 = (uint8_t)rng.below(256), u1 = (uint8_t)(u0 + rng.below(rng.below(8) ? 40 : 256));
            uint8_t v0 = (uint8_t)rng.below(256), v1 = (uint8_t)(v0 + rng.below(rng.below(8) ? 40 : 256));
            if (rng.below(2)) {   // mostly where uploads land
                u0 = (uint8_t)(rng.below(4) * 32), u1 = (uint8_t)(u0 + rng.below(32));
                v0 = (uint8_t)rng.below(16), v1 = (uint8_t)(v0 + rng.below(16));
            }
            HdTextureMatch m;
            const int got = match(page_x, page_y, mode, u0, u1, v0, v1, &m);
            // Expected: every sampled word has the same owner, and it has a key for this mode.
            const uint32_t t = mode == 0 ? 4 : mode == 1 ? 2 : 1;
            std::vector<std::pair<uint32_t, uint32_t>> ur, vr;
            if (u1 < u0) ur = {{u0, 255}, {0, u1}};
            else ur = {{u0, u1}};
            if (v1 < v0) vr = {{v0, 255}, {0, v1}};
            else vr = {{v0, v1}};
            uint64_t s = UINT64_MAX;
            for (auto [vlo, vhi] : vr)
                for (auto [ulo, uhi] : ur)
                    for (uint32_t v = vlo; v <= vhi; v++)
                        for (uint32_t wx = ulo / t; wx <= uhi / t; wx++) {
                            const Owner &o = owner[((page_y + v) & 511) * 1024 + ((page_x + wx) & 1023)];
                            if (s == UINT64_MAX) s = o.serial;
                            else if (s != o.serial) s = 0;
                        }
            int want = 0;
            uint32_t want_palette = 0;
            if (s && s != UINT64_MAX) {
                const int c = content_of[s];
                const uint32_t palette =
                    mode == 2 ? 0 : hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, mode);
                HdTextureEntryInfo e;
                int r = hd_texture_pack_lookup(pack, hashes[c], palette, &e);
                want_palette = palette;
                if (r == 0 && mode != 2) {
                    r = hd_texture_pack_lookup(pack, hashes[c], 0xFFFFFFFF, &e);
                    want_palette = 0xFFFFFFFF;
                }
                want = r;
            }
            ASSERT_EQ(got, want) << "step " << step;
            if (got == 1) {
                const Owner &first = owner[((page_y + v0) & 511) * 1024 + ((page_x + u0 / t) & 1023)];
                EXPECT_EQ(m.serial, s);
                EXPECT_EQ(m.hash, hashes[content_of[s]]);
                EXPECT_EQ(m.palette, want_palette);
                EXPECT_EQ(m.src_x, first.src_x) << "step " << step;
                EXPECT_EQ(m.src_y, first.src_y) << "step " << step;
                matches++;
            }
            if (got == 2) ambiguous++;
        }
        if (step % 500 == 499) {   // the fragments themselves agree with the map, word for word
            HdTestTracking t = state();
            std::vector<Owner> seen(524288, Owner{0, 0, 0});
            for (const HdTestUpload &u : t.uploads)
                for (const HdTestFragment &f : u.fragments)
                    for (uint32_t j = 0; j < f.h; j++)
                        for (uint32_t i = 0; i < f.w; i++) {
                            Owner &o = seen[(f.y + j) * 1024 + f.x + i];
                            ASSERT_EQ(o.serial, 0u) << "fragments overlap";
                            o = Owner{u.serial, (uint16_t)(f.src_x + i), (uint16_t)(f.src_y + j)};
                        }
            for (size_t k = 0; k < owner.size(); k++) {
                ASSERT_EQ(seen[k].serial, owner[k].serial) << "word " << k << " step " << step;
                if (owner[k].serial) {
                    ASSERT_EQ(seen[k].src_x, owner[k].src_x);
                    ASSERT_EQ(seen[k].src_y, owner[k].src_y);
                }
            }
        }
    }
    EXPECT_GT(matches, 50);   // the run reaches the interesting answers, not only "none"
    EXPECT_GT(ambiguous, 5);
}

}  // namespace
