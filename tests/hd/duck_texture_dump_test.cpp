// Texture dumps of a name-keyed pack: which draws give which files (texupload with the palette
// range used, thresholds, C16, the ST mark and alpha, texpage snapshots per palette and whole
// pages), checkpoints on an injected clock, the name history, and a writer that fails: the
// error comes back, clears, and tracking never stops for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "duck_dump_hold.h"
#include "duckstation_texture_pack_internal.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;
using duck_pack::kVramWords;

std::chrono::steady_clock::time_point s_now;
std::chrono::steady_clock::time_point test_clock() { return s_now; }

struct Dumps : ::testing::Test {
    PsxTempDir dir;
    std::vector<uint16_t> vram = std::vector<uint16_t>(kVramWords);
    DuckTexturePack *pack = nullptr;
    char error[256] = "";

    void SetUp() override { open(dir.path() / "pack"); }
    ~Dumps() override { duck_texture_pack_destroy(pack); }
    void open(const fs::path &root) {
        duck_texture_pack_destroy(pack);
        pack = nullptr;
        ASSERT_EQ(duck_texture_pack_create(root.string().c_str(), &pack, error, sizeof error), 1) << error;
        s_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        pack->clock = test_clock;
    }
    // A P4 texture at page (640, 0): 16 x 64 halfwords whose texels use indices lo..hi, and a
    // 16-entry CLUT at (0, 480 + n) whose entry i is colour i * 0x421 (entry 0 is 0, 15 has bit 15).
    void p4_texture(uint32_t lo = 3, uint32_t hi = 9) {
        for (uint32_t y = 0; y < 64; y++)
            for (uint32_t x = 0; x < 16; x++) {
                uint16_t w = 0;
                for (uint32_t j = 0; j < 4; j++) w |= (uint16_t)((lo + (y * 16 + x * 4 + j) % (hi - lo + 1)) << (4 * j));
                vram[y * 1024 + 640 + x] = w;
            }
        ASSERT_EQ(duck_texture_pack_track_upload(pack, 640, 0, 16, 64, vram.data(), vram.size()), 1);
    }
    void clut(uint32_t row, uint16_t tint) {
        for (uint16_t i = 0; i < 16; i++) vram[(480 + row) * 1024 + i] = i == 0 ? 0 : (uint16_t)((i * 0x421 + tint) | (i == 15 ? 0x8000 : 0));
    }
    HdTextureDrawQuery query(uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1, uint8_t mode = 0, uint16_t clut_y = 480) {
        return HdTextureDrawQuery{640, 0, mode, u0, u1, v0, v1, 0, clut_y, vram.data(), vram.size()};
    }
    int draw(const HdTextureDrawQuery &q, int semi = 0) { return duck_texture_pack_dump_draw(pack, &q, semi, error, sizeof error); }
    int flush() { return duck_texture_pack_flush_dumps(pack, error, sizeof error); }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(fs::path(pack->root) / "dumps", ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The name a replacement for the P4 texture's region would have.
    std::string p4_name(uint32_t rw, uint32_t rh, uint8_t lo, uint8_t hi, bool semi = false, uint32_t clut_row = 0) {
        DuckTextureKey k{duck_texture_hash_rect(vram.data(), kVramWords, 640, 0, 16, 64),
                         duck_texture_hash_words_le(&vram[(480 + clut_row) * 1024], hi - lo + 1u),
                         16, 64, 0, 0, (uint16_t)rw, (uint16_t)rh, 0, 0, (uint8_t)semi, lo, hi};
        char name[192];
        EXPECT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
        return std::string(name) + ".png";
    }
    std::vector<uint8_t> load(const std::string &name, int *w, int *h) {
        const HdTestImage image = hd_test_load_rgba(fs::path(pack->root) / "dumps" / name);
        *w = (int)image.width, *h = (int)image.height;
        return image.rgba;
    }
};

TEST_F(Dumps, ATexuploadDrawnOnceGivesOneFileWithThePaletteRangeUsed) {
    clut(0, 0);
    p4_texture(3, 9);
    EXPECT_EQ(draw(query(0, 63, 0, 63)), 1);
    EXPECT_EQ(draw(query(0, 63, 0, 63)), 0);   // nothing new
    EXPECT_EQ(draw(query(0, 7, 0, 63)), 0);    // inside the first
    ASSERT_EQ(flush(), 1) << error;
    EXPECT_EQ(files(), std::vector<std::string>{p4_name(64, 64, 3, 9)});
    int w, h;
    const std::vector<uint8_t> px = load(p4_name(64, 64, 3, 9), &w, &h);
    ASSERT_EQ(w * h, 64 * 64);
    const uint16_t c = (uint16_t)(vram[480 * 1024 + (vram[640] & 15)]);
    EXPECT_EQ(px[0], (c & 31) * 255 / 31 + ((c & 31) * 255 % 31 >= 16 ? 1 : 0));
    EXPECT_EQ(px[3], 255);

    EXPECT_EQ(draw(query(0, 63, 0, 63)), 1);   // a new record after the flush, but the same name
    ASSERT_EQ(flush(), 1);
    EXPECT_EQ(files().size(), 1u);

    // A draw 8 texels wide is under the width threshold of 16.
    duck_texture_pack_reset_tracking(pack);
    p4_texture(3, 9);
    EXPECT_EQ(draw(query(0, 7, 0, 63)), 1);
    ASSERT_EQ(flush(), 1);
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(Dumps, SemiTransparentDrawsAreMarkedUnlessAlphaIsForced) {
    clut(0, 0);
    for (const bool forced : {false, true}) {
        pack->config.dump_texture_force_alpha_channel = forced;
        duck_texture_pack_reset_tracking(pack);
        p4_texture(0, 15);
        ASSERT_EQ(draw(query(0, 15, 0, 15), 1), 1);
        ASSERT_EQ(flush(), 1) << error;
        const std::string name = p4_name(16, 16, 0, 15, !forced);
        int w, h;
        const std::vector<uint8_t> px = load(name, &w, &h);
        ASSERT_EQ(px.size(), 16u * 16 * 4) << name;
        std::vector<int> alphas;
        for (int i = 0; i < 16; i++) alphas.push_back(px[i * 4 + 3]);   // row 0 runs through indices 0..15
        if (forced) EXPECT_EQ(alphas, std::vector<int>(16, 255));
        else EXPECT_TRUE(alphas[0] == 0 && alphas[15] == 143 && alphas[5] == 255);
    }
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(Dumps, C16DrawsRecordNothingUntilAllowedButStillMarkTheirUploads) {
    ASSERT_EQ(duck_texture_pack_track_upload(pack, 640, 0, 32, 32, vram.data(), vram.size()), 1);
    EXPECT_EQ(draw(query(0, 31, 0, 31, 2)), 0);
    EXPECT_TRUE(pack->uploads[0].source->used);
    ASSERT_EQ(flush(), 1);
    EXPECT_TRUE(files().empty());
    pack->config.dump_c16_textures = 1;
    EXPECT_EQ(draw(query(0, 31, 0, 31, 2)), 1);
    ASSERT_EQ(flush(), 1);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(files()[0].rfind("texupload-C16-", 0), 0u) << files()[0];
}

TEST_F(Dumps, TexturePagesPerPaletteAndWholePages) {
    clut(0, 0);
    clut(1, 0x100);
    p4_texture(0, 15);
    pack->config.dump_texture_pages = 1;
    for (const bool full : {false, true}) {
        pack->config.dump_full_texture_pages = full;
        duck_texture_pack_reset_tracking(pack);
        EXPECT_EQ(draw(query(0, 31, 0, 31, 0, 480)), 1);
        EXPECT_EQ(draw(query(0, 31, 0, 31, 0, 481)), 1);
        EXPECT_EQ(pack->page_sources.size(), 2u);
        ASSERT_EQ(flush(), 1) << error;
    }
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 4u);
    for (const std::string &n : names) {
        EXPECT_EQ(n.rfind("texpage-P4-", 0), 0u) << n;
        int w, h;
        load(n, &w, &h);
        const bool whole = n.find("-64x256-0-0-256x256-") != std::string::npos;
        EXPECT_TRUE(whole ? w == 256 && h == 256 : w == 32 && h == 32) << n;
    }
}

TEST_F(Dumps, CheckpointsComeEvery256thDrawAtMostOnceASecond) {
    clut(0, 0);
    p4_texture(0, 15);
    const auto widen_and_draw = [&](int times) {
        for (int i = 0; i < times; i++) draw(query(0, 15, 0, (uint8_t)std::min(63, 16 + (int)pack->dump_draw_calls / 64)));
    };
    widen_and_draw(255);
    EXPECT_EQ(pack->dumps_queued, 0u);
    widen_and_draw(1);             // the 256th: a checkpoint
    EXPECT_EQ(pack->dumps_queued, 1u);
    EXPECT_FALSE(pack->sources.front()->records.empty());   // a checkpoint keeps the records
    widen_and_draw(256);           // the 512th, in the same second: none
    EXPECT_EQ(pack->dumps_queued, 1u);
    s_now += std::chrono::milliseconds(1000);
    widen_and_draw(256);           // the 768th, a second later: the wider region, a second file
    EXPECT_EQ(pack->dumps_queued, 2u);
    ASSERT_EQ(flush(), 1);
    EXPECT_EQ(files().size(), 2u);  // the flush finds the widest already dumped
}

TEST_F(Dumps, ADumpFolderThatCannotBeMadeFailsUntilCleared) {
    hd_test_write_file(fs::path(pack->root) / "dumps", "a file where the folder must be");
    clut(0, 0);
    p4_texture(0, 15);
    ASSERT_EQ(draw(query(0, 15, 0, 15)), 1);
    EXPECT_EQ(flush(), -1);
    const std::string text = error;
    EXPECT_EQ(text.rfind("cannot create texture dump directory: ", 0), 0u) << text;
    EXPECT_EQ(draw(query(0, 31, 0, 31)), -1);
    EXPECT_EQ(error, text);
    EXPECT_TRUE(files().empty());   // a failed dump is not retried

    fs::remove(fs::path(pack->root) / "dumps");
    duck_texture_pack_clear_dump_errors(pack);
    EXPECT_EQ(draw(query(0, 31, 0, 31)), 1);
    ASSERT_EQ(flush(), 1) << error;
    EXPECT_EQ(files().size(), 1u);
}

// With a writer that fails, the sources and records that must make room go undumped (and the
// pack says so): uploads are still tracked.
TEST_F(Dumps, AFailingWriterNeverStopsTracking) {
    DuckDumpHold hold(pack);
    DuckDumpHold::on_open = [](const std::string &) { return DuckDumpHold::REFUSE; };
    pack->config.dump_texture_width_threshold = pack->config.dump_texture_height_threshold = 1;
    pack->config.dump_c16_textures = 1;
    for (size_t i = 0; i < vram.size(); i++) vram[i] = (uint16_t)(i * 7 + 1);   // a name for each
    for (uint32_t i = 0; i < 8192; i++)
        ASSERT_EQ(duck_texture_pack_track_upload(pack, i % 1024, i / 1024, 1, 1, vram.data(), vram.size()), 1);
    for (uint16_t page_x : {0, 256, 512, 768}) {   // every source drawn, each with a record
        const HdTextureDrawQuery q{page_x, 0, 2, 0, 255, 0, 7, 0, 0, vram.data(), vram.size()};
        ASSERT_EQ(draw(q), 1);
    }
    EXPECT_EQ(pack->palette_record_count, 8192u);
    EXPECT_EQ(flush(), -1);
    EXPECT_STREQ(error, "cannot create temporary texture dump PNG");
    EXPECT_GT(pack->palette_record_count, 8000u);   // what the failed writer was not given stays
    for (uint32_t i = 0; i < 8193; i++)
        ASSERT_EQ(duck_texture_pack_track_upload(pack, i % 1024, 8 + i / 1024, 1, 1, vram.data(), vram.size()), 1) << i;
    EXPECT_EQ(pack->uploads.size(), 8192u);
    EXPECT_EQ(pack->uploads.back().rect.y, 16u);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    EXPECT_NE(std::string(info.text).find("texture dumps lost"), std::string::npos) << info.text;
    EXPECT_TRUE(files().empty());
}

// 8192 palette records at most: the next one first dumps the records of the oldest source
// that has some, here all of them at once.
TEST_F(Dumps, TheRecordBudgetDumpsTheOldestFirst) {
    for (size_t i = 0; i < vram.size(); i++) vram[i] = (uint16_t)((i * 2654435761u) >> 13);   // a palette for each position
    ASSERT_EQ(duck_texture_pack_track_upload(pack, 640, 0, 16, 16, vram.data(), vram.size()), 1);
    const auto draw_with_clut = [&](uint32_t i) {
        HdTextureDrawQuery q = query(0, 63, 0, 15);
        q.clut_x = (uint16_t)(16 * (i % 64));
        q.clut_y = (uint16_t)(256 + i / 64);
        return draw(q);
    };
    for (uint32_t i = 0; i < 8192; i++) ASSERT_EQ(draw_with_clut(i), 1) << i;
    ASSERT_EQ(pack->palette_record_count, 8192u);
    ASSERT_EQ(draw_with_clut(8192), 1) << error;
    EXPECT_EQ(pack->palette_record_count, 1u);
    EXPECT_EQ(pack->dumps_queued, 8192u);
    ASSERT_EQ(flush(), 1) << error;
    EXPECT_EQ(files().size(), 8193u);
}

// Two packs on one root dump the same textures at once, each from its own worker: every name
// once in "dumps", whole, and no temporary file left.
TEST_F(Dumps, TwoPacksOnOneRootWriteEachFileOnce) {
    DuckTexturePack *other = nullptr;
    ASSERT_EQ(duck_texture_pack_create(pack->root.c_str(), &other, error, sizeof error), 1) << error;
    clut(0, 0);
    p4_texture(0, 15);
    ASSERT_EQ(duck_texture_pack_track_upload(other, 640, 0, 16, 64, vram.data(), vram.size()), 1);
    for (uint8_t v = 0; v < 64; v += 4)
        for (DuckTexturePack *p : {pack, other}) {
            const HdTextureDrawQuery q = query(0, 63, v, (uint8_t)(v + 3));
            ASSERT_EQ(duck_texture_pack_dump_draw(p, &q, 0, error, sizeof error), 1);
            ASSERT_EQ(duck_texture_pack_checkpoint_dumps(p, error, sizeof error), 1) << error;
        }
    EXPECT_EQ(duck_texture_pack_flush_dumps(other, error, sizeof error), 1) << error;
    duck_texture_pack_destroy(other);
    ASSERT_EQ(flush(), 1) << error;
    const std::vector<std::string> names = files();
    EXPECT_EQ(names.size(), 13u);   // 4 more rows a draw, from 16 rows on: each name written by both packs
    for (const std::string &n : names) {
        EXPECT_EQ(n.find(".partial-"), std::string::npos) << n;
        int w, h;
        EXPECT_FALSE(load(n, &w, &h).empty()) << n;
    }
}

TEST_F(Dumps, ARootThatDidNotExistGetsItsDumpsAndTheHistoryForgetsTheOldestName) {
    open(dir.path() / "new" / "root");
    clut(0, 0);
    p4_texture(0, 15);
    ASSERT_EQ(draw(query(0, 15, 0, 15)), 1);
    ASSERT_EQ(flush(), 1) << error;
    EXPECT_EQ(files().size(), 1u);
    const std::string first = *pack->dump_history->order.begin();
    for (int i = 0; i < 8192; i++) {
        std::string name = "filler-" + std::to_string(i);
        pack->dump_history->names.insert(name);
        pack->dump_history->order.push_back(name);
        if (pack->dump_history->order.size() > 8192) {
            pack->dump_history->names.erase(pack->dump_history->order.front());
            pack->dump_history->order.pop_front();
        }
    }
    EXPECT_FALSE(pack->dump_history->names.count(first));
    fs::remove(fs::path(pack->root) / "dumps" / (first + ".png"));
    ASSERT_EQ(draw(query(0, 15, 0, 15)), 1);
    ASSERT_EQ(flush(), 1);
    EXPECT_EQ(files().size(), 1u);   // dumped again once forgotten
    duck_texture_pack_reset_dump(pack);
    EXPECT_TRUE(pack->dump_history->names.empty());
}

}  // namespace
