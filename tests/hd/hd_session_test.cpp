// The HD texture session: opening and closing pack roots (layouts, refusals, the report and
// preload lines), what it asks of the renderer and in which order (a recording renderer),
// its VRAM hooks (sizes, wrapping, the restage list), draw observation, diagnostics, and the
// replacement images it hands out for upload-hash packs, and a dump writer that fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "duck_dump_hold.h"
#include "gpu_hd_textures.h"
#include "gpu_hd_textures_internal.h"
#include "hd_pack_fixture.h"
#include "hd_test_images.h"
#include "hd_texture_pack_internal.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> s_calls;
std::vector<std::pair<uint64_t, uint64_t>> s_cached;   // what the recording renderer holds

const GpuHdRendererServices kRecorder = {
    [] { s_calls.push_back("clear_cache"); },
    [](uint64_t key, uint64_t generation, uint32_t *w, uint32_t *h) {
        for (auto &k : s_cached)
            if (k.first == key && k.second == generation) {
                *w = *h = 1;
                return 1;
            }
        return 0;
    },
    [](int mode) { s_calls.push_back("mode " + std::to_string(mode)); },
    [](const char *reason) { s_calls.push_back(std::string("sync ") + reason); },
};

std::vector<uint16_t> words_of(uint32_t seed, size_t n) {
    std::vector<uint16_t> w(n);
    for (size_t i = 0; i < n; i++) w[i] = (uint16_t)(seed * 40503u + (i * 2654435761u >> 5));
    return w;
}

class Session : public ::testing::Test {
protected:
    PsxTempDir dir;
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
    void SetUp() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_renderer_services(&kRecorder);
        gpu_hd_textures_set_vram(vram.data());
        s_calls.clear();
        s_cached.clear();
    }
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_renderer_services(nullptr);
        gpu_hd_textures_set_vram(nullptr);
        gpu_hd_textures_suppress_dumps(0);
    }
    // Places words in VRAM at (x, y) as an upload does, wrapping, then reports it.
    void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t> &words) {
        gpu_hd_textures_begin_upload(x, y, (int32_t)w, (int32_t)h);
        for (uint32_t j = 0; j < h; j++)
            for (uint32_t i = 0; i < w; i++) vram[((y + j) & 511) * 1024 + ((x + i) & 1023)] = words[j * w + i];
        gpu_hd_textures_track_upload(x, y, w, h);
    }
    int configure(const fs::path &root, int replacements = 1, int dumps = 0, std::string *err = nullptr) {
        char buf[512] = "stale";
        const int rc = gpu_hd_textures_configure(root.string().c_str(), replacements, dumps, buf, sizeof buf);
        if (err) *err = buf;
        return rc;
    }
    HdTextureSession *session() { return hd_session::current(); }
    size_t uploads() { return hd_texture_pack_tracking_upload_count(session()->hd_pack); }
    GpuHdTextureDiag diag() {
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        return d;
    }
};

TEST_F(Session, AnEmptyRootClosesOrIsRefused) {
    hd_test_write_file(dir.path() / "00000001-0.png", "x");
    ASSERT_EQ(configure(dir.path()), 1);
    std::string err;
    EXPECT_EQ(configure("", 1, 0, &err), 0);
    EXPECT_EQ(err, "Select an external texture-pack directory.");
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    EXPECT_EQ(configure("", 0, 0, &err), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(gpu_hd_textures_reload(nullptr, 0), 0);
    char buf[64];
    EXPECT_EQ(gpu_hd_textures_reload(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "No texture-pack session is active.");
}

TEST_F(Session, TheLayoutFollowsHashesIniTheNameAndWhatThePackAccepts) {
    // Named like a replacement directory, but not an upload-hash pack: its own message.
    fs::create_directories(dir.path() / "x-texture-replacements");
    std::string err;
    EXPECT_EQ(configure(dir.path() / "x-texture-replacements", 1, 0, &err), 0);
    EXPECT_EQ(err, "no numeric PNGs or Hashes.ini + replacement directory found");
    EXPECT_EQ(session(), nullptr);
    // No Hashes.ini anywhere, but numeric PNGs: still the upload-hash layout.
    hd_test_write_file(dir.path() / "plain" / "00000001-0.png", "x");
    ASSERT_EQ(configure(dir.path() / "plain"), 1);
    EXPECT_EQ(diag().format, 1u);
    EXPECT_FALSE(fs::exists(dir.path() / "plain" / "dumps"));
    // Anything else is a name-keyed root: its folders are made, beside a root named "replacements".
    ASSERT_EQ(configure(dir.path() / "named" / "replacements"), 1);
    EXPECT_EQ(diag().format, 2u);
    EXPECT_TRUE(fs::is_directory(dir.path() / "named" / "dumps"));
    EXPECT_FALSE(fs::exists(dir.path() / "named" / "replacements" / "replacements"));
    EXPECT_EQ(session()->root, (dir.path() / "named" / "replacements").string());
    ASSERT_EQ(configure(dir.path() / "other"), 1);
    EXPECT_TRUE(fs::is_directory(dir.path() / "other" / "replacements"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "other" / "dumps"));
    EXPECT_EQ(configure("\xc3\x28", 1, 0, &err), 0);
    EXPECT_EQ(err, "HD asset root is not valid UTF-8");
    EXPECT_EQ(session()->root, (dir.path() / "other").string());   // the open session stays
}

TEST_F(Session, OpeningReportsThePackAndThePreload) {
    hd_test_write_file(dir.path() / "00000001-0.png", hd_test_png(hd_test_pattern(4, 4, 1)));
    hd_test_write_file(dir.path() / "00000002-index.png", hd_test_png(hd_test_pattern(4, 4, 2)));
    hd_test_write_file(dir.path() / "2-INDEX.png", "a second file for key 2");
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path()), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string report = "psxzorvek: texture pack '" + dir.path().string() + "': 1 replacements, 1 ambiguous, 0 ignored\n";
    EXPECT_NE(out.find(report), std::string::npos) << out;
    const size_t p = out.find("psxzorvek: texture pack: preloaded 1/1 images (0.0 MiB) in ");
    ASSERT_NE(p, std::string::npos) << out;
    EXPECT_NE(out.find(" ms (complete); 0 over the 512 MiB preload cap, 0 failed (0 worker errors); the rest decode on demand\n", p),
              std::string::npos)
        << out;
    EXPECT_LT(p, out.find(report));   // the preload comes before the session is installed
    // Without replacements nothing is preloaded.
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path(), 0, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), report);
}

TEST_F(Session, WhatTheRendererIsAskedAndWhen) {
    hd_test_write_file(dir.path() / "00000001-0.png", "x");
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path(), 0, 1), 1);                  // dumps only
    EXPECT_EQ(s_calls, (std::vector<std::string>{"mode 1", "clear_cache"}));
    s_calls.clear();
    ASSERT_EQ(configure(dir.path(), 1, 0), 1);                  // over an open session
    EXPECT_EQ(s_calls, (std::vector<std::string>{"clear_cache", "mode 1", "clear_cache"}));
    s_calls.clear();
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"sync hd_set_dump", "mode 1"}));
    s_calls.clear();
    gpu_hd_textures_set_dump_enabled(1);                        // no change
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"sync hd_set_dump", "mode 1"}));
    ASSERT_EQ(configure(dir.path(), 0, 0), 1);                  // open, inactive
    s_calls.clear();
    gpu_hd_textures_set_dump_enabled(1);                        // tracking went stale: reset first
    EXPECT_EQ(s_calls, (std::vector<std::string>{"sync hd_set_dump", "clear_cache", "mode 1"}));
    s_calls.clear();
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"sync hd_set_dump", "mode 0"}));
    s_calls.clear();
    diag();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"sync hd_diag"}));
    s_calls.clear();
    gpu_hd_textures_set_vram(vram.data());
    gpu_hd_textures_reset_tracking();
    gpu_hd_textures_bind_vram(vram.data());                     // the pointer only
    EXPECT_EQ(s_calls, (std::vector<std::string>{"clear_cache", "clear_cache"}));
    s_calls.clear();
    gpu_hd_textures_shutdown();
    gpu_hd_textures_shutdown();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"mode 0", "clear_cache", "mode 0", "clear_cache"}));
    testing::internal::GetCapturedStdout();
}

TEST_F(Session, UploadHooksCheckSizesAndWrap) {
    const std::vector<uint16_t> w = words_of(1, 8 * 4);
    hd_test_write_file(dir.path() / hd_test_key_name(hd_texture_crc32_words_le(w.data(), w.size()), 0), "x");
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path()), 1);
    testing::internal::GetCapturedStdout();
    upload(1020, 10, 8, 4, w);   // columns 1020..1023, then 0..3: the hash of the words as uploaded
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(session()->restage_rects, (std::vector<uint64_t>{1020ull | 10ull << 16 | 8ull << 32 | 4ull << 48}));
    gpu_hd_textures_track_upload(0, 0, 0, 4);
    gpu_hd_textures_track_upload(0, 0, 1025, 4);
    gpu_hd_textures_invalidate(1020, 10, 0, 4);
    EXPECT_EQ(uploads(), 1u);
    gpu_hd_textures_invalidate(0, 0, 2000, 1);   // larger than VRAM: everything goes
    EXPECT_EQ(uploads(), 0u);
    upload(1020, 10, 8, 4, w);
    gpu_hd_textures_track_upload(0, 0, 1024, 512);   // the whole VRAM: a reset, nothing tracked
    EXPECT_EQ(uploads(), 0u);
    upload(1020, 10, 8, 4, w);
    gpu_hd_textures_begin_copy(0, 0, 1020, 10, 2, 2);   // a copy's destination is cut out
    gpu_hd_textures_end_copy();
    HdTestTracking t;
    ASSERT_TRUE(hd_test_tracking(session()->hd_pack, &t));
    ASSERT_EQ(t.uploads.size(), 1u);
    EXPECT_EQ(t.uploads[0].fragments.size(), 3u);
    gpu_hd_textures_begin_copy(0, 0, 0, 0, 0, 1);   // a bad size resets
    EXPECT_EQ(uploads(), 0u);
    gpu_hd_textures_set_vram(nullptr);
    upload(1020, 10, 8, 4, w);   // no VRAM bound: nothing to copy the words from
    EXPECT_EQ(uploads(), 0u);
}

TEST_F(Session, TheRestageListIsBoundedOldestFirst) {
    hd_test_write_file(dir.path() / "00000001-0.png", "x");
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path()), 1);
    testing::internal::GetCapturedStdout();
    auto remember = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        // Whatever VRAM holds there becomes a key of the pack, so the upload is remembered.
        std::vector<uint16_t> words((size_t)w * h);
        for (uint32_t j = 0; j < h; j++)
            for (uint32_t i = 0; i < w; i++) words[j * w + i] = vram[((y + j) & 511) * 1024 + ((x + i) & 1023)];
        session()->hd_pack->upload_hashes.insert(hd_texture_crc32_words_le(words.data(), words.size()));
        gpu_hd_textures_track_upload(x, y, w, h);
    };
    auto rect = [](uint64_t x, uint64_t y, uint64_t w, uint64_t h) { return x | y << 16 | w << 32 | h << 48; };
    std::vector<uint64_t> &list = session()->restage_rects;
    remember(0, 0, 2, 2);
    remember(8, 0, 2, 2);
    remember(0, 0, 2, 2);   // the same rectangle again keeps its place
    EXPECT_EQ(list, (std::vector<uint64_t>{rect(0, 0, 2, 2), rect(8, 0, 2, 2)}));
    for (uint32_t i = 2; i < 257; i++) remember(i * 4 % 1024, i * 4 / 1024 + 16, 1, 1);
    ASSERT_EQ(list.size(), 256u);
    EXPECT_EQ(list.front(), rect(8, 0, 2, 2));   // the 257th pushed out the first
    list.clear();
    remember(0, 0, 1024, 511);
    remember(0, 0, 33, 32);   // 1056 texels: together over 524288, the older goes
    EXPECT_EQ(list, (std::vector<uint64_t>{rect(0, 0, 33, 32)}));
    list.clear();
    remember(0, 0, 1024, 511);
    remember(5, 5, 1, 1);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(Session, ReopeningTheSameRootKeepsTracking) {
    const std::vector<uint16_t> w = words_of(2, 16 * 16);
    hd_test_write_file(dir.path() / "a" / hd_test_key_name(hd_texture_crc32_words_le(w.data(), w.size()), 0), "x");
    hd_test_write_file(dir.path() / "b" / "00000001-0.png", "x");
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path() / "a"), 1);
    upload(64, 64, 16, 16, w);
    const uint64_t generation = hd_session::generation();
    char err[128];
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    EXPECT_EQ(hd_session::generation(), generation + 1);
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(session()->restage_rects.size(), 1u);
    ASSERT_EQ(configure(dir.path() / "b"), 1);
    EXPECT_EQ(uploads(), 0u);
    EXPECT_TRUE(session()->restage_rects.empty());
    ASSERT_EQ(configure(dir.path() / "a", 0, 0), 1);   // the old session was active on b, not a
    EXPECT_EQ(uploads(), 0u);
    testing::internal::GetCapturedStdout();
}

TEST_F(Session, RestageTracksTheRememberedUploadsStillInVram) {
    const std::vector<uint16_t> a = words_of(3, 8 * 8), b = words_of(4, 8 * 8);
    hd_test_write_file(dir.path() / hd_test_key_name(hd_texture_crc32_words_le(a.data(), a.size()), 0), "x");
    hd_test_write_file(dir.path() / hd_test_key_name(hd_texture_crc32_words_le(b.data(), b.size()), 0), "x");
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path()), 1);
    testing::internal::GetCapturedStdout();
    upload(0, 0, 8, 8, a);
    upload(100, 0, 8, 8, b);
    upload(200, 0, 8, 8, words_of(5, 64));   // no key: not remembered
    EXPECT_EQ(session()->restage_rects.size(), 2u);
    vram[100] ^= 1;   // a loaded state changed b's words
    gpu_hd_textures_restage();
    HdTestTracking t;
    ASSERT_TRUE(hd_test_tracking(session()->hd_pack, &t));
    ASSERT_EQ(t.uploads.size(), 1u);
    EXPECT_EQ(t.uploads[0].hash, hd_texture_crc32_words_le(a.data(), a.size()));
    EXPECT_EQ(session()->restage_rects.size(), 2u);   // the list stays
}

TEST_F(Session, ObservedDrawsAndDiagnostics) {
    GpuHdTextureDiag d = diag();
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
    EXPECT_EQ(d.draw_queries, 0u);
    gpu_hd_textures_get_diag(nullptr);
    hd_test_write_file(dir.path() / "00000001-0.png", "x");
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path(), 0, 1), 1);
    testing::internal::GetCapturedStdout();
    const int32_t good[4] = {0, 0, 15, 15}, backwards[4] = {9, 0, 8, 1}, wide[4] = {0, 0, 256, 1};
    gpu_hd_textures_observe_draw(0x180, 0, 0, good, 0, 0);   // colour mode 3
    gpu_hd_textures_observe_draw(0x000, 0, 0, backwards, 0, 0);
    gpu_hd_textures_observe_draw(0x000, 0, 0, wide, 0, 0);
    gpu_hd_textures_observe_draw(0x000, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(diag().draw_queries, 0u);
    gpu_hd_textures_observe_draw(0x000, 0, 0, good, 0, 0);
    gpu_hd_textures_suppress_dumps(1);   // frame generation's re-draws still count as queries
    gpu_hd_textures_observe_draw(0x000, 0, 0, good, 0, 0);
    gpu_hd_textures_note_gl_cache(0);
    gpu_hd_textures_note_gl_cache(5);
    gpu_hd_textures_note_applied();
    d = diag();
    EXPECT_EQ(d.draw_queries, 2u);
    EXPECT_EQ(d.gl_uploads, 1u);
    EXPECT_EQ(d.gl_evictions, 1u);
    EXPECT_EQ(d.applied_draws, 1u);
    EXPECT_EQ(d.active, 1u);
    EXPECT_EQ(d.replacements, 0u);
    EXPECT_EQ(d.dump, 1u);
    EXPECT_EQ(d.format, 1u);
    EXPECT_EQ(d.replacement_count, 1u);
    EXPECT_EQ(fs::path(d.root), dir.path());
    const char *text = d.diagnostic;
    EXPECT_EQ(diag().diagnostic, text);   // the same text: the same pointer
    session()->error_text = "dump failed";
    EXPECT_STREQ(diag().diagnostic, "dump failed");
    EXPECT_STREQ(text, "");   // earlier texts stay valid
}

TEST_F(Session, ReplacementImagesOfUploadHashPacks) {
    // An 8-bit texture of 16 x 8 words at the start of page 5 (x 320).
    const std::vector<uint16_t> tex = words_of(6, 16 * 8), direct = words_of(7, 4 * 4);
    const uint32_t tex_hash = hd_texture_crc32_words_le(tex.data(), tex.size());
    const uint32_t direct_hash = hd_texture_crc32_words_le(direct.data(), direct.size());
    hd_test_write_file(dir.path() / hd_test_key_name(tex_hash, 0xFFFFFFFF), hd_test_png(hd_test_pattern(64, 16, 1)));
    hd_test_write_file(dir.path() / hd_test_key_name(direct_hash, 0), hd_test_png(hd_test_pattern(8, 8, 2)));
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path(), 1, 0), 1);   // preloads both
    testing::internal::GetCapturedStdout();
    upload(320, 0, 16, 8, tex);
    upload(400, 10, 4, 4, direct);
    GpuHdTextureImage img;
    const int32_t uv[4] = {7, 0, 20, 5};   // 8-bit: word 3 of the upload holds texel 7
    ASSERT_EQ(gpu_hd_textures_acquire_gl_draw(0x085, 0, 480, uv, 0, 0, &img), 1);
    EXPECT_EQ(img.hd_mode, GPU_HD_MODE_UPLOAD_INDEX);
    EXPECT_EQ(img.source_x, 0);   // 7 - (2 * 3 + 7 % 2)
    EXPECT_EQ(img.source_y, 0);
    EXPECT_EQ(img.source_width, 32);
    EXPECT_EQ(img.source_height, 8);
    EXPECT_EQ(img.width, 64u);
    EXPECT_EQ(img.stride, 256u);
    EXPECT_EQ(img.cache_key, (uint64_t)tex_hash << 32 | 0xFFFFFFFFu);
    EXPECT_EQ(img.cache_generation, hd_session::generation());
    ASSERT_NE(img.rgba, nullptr);
    EXPECT_EQ(std::memcmp(img.rgba, hd_test_pattern(64, 16, 1).rgba.data(), 64 * 16 * 4), 0);
    gpu_hd_textures_release_image(&img);
    EXPECT_EQ(img.owner, nullptr);
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_release_image(nullptr);

    const int32_t d_uv[4] = {17, 11, 19, 13};   // 15-bit page 6 (x 384): words 401..403
    ASSERT_EQ(gpu_hd_textures_acquire_draw(0x106, 0, 0, d_uv, 0, 0, &img), 1);
    EXPECT_EQ(img.hd_mode, GPU_HD_MODE_UPLOAD);
    EXPECT_EQ(img.source_x, 16);   // the upload's first word is texel 16 of the page
    EXPECT_EQ(img.source_y, 10);
    EXPECT_EQ(img.source_width, 4);
    EXPECT_EQ(img.source_height, 4);
    gpu_hd_textures_release_image(&img);
    const int32_t off[4] = {0, 0, 3, 3};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(0x106, 0, 0, off, 0, 0, &img), 0);   // nobody's texels
    EXPECT_EQ(img.rgba, nullptr);
    const GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.draw_queries, 3u);
    EXPECT_EQ(d.matched_draws, 2u);
    EXPECT_EQ(d.ready_draws, 2u);

    ASSERT_EQ(configure(dir.path(), 0, 1), 1);   // replacements off: the draw is only offered for dumps
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(0x106, 0, 0, d_uv, 0, 0, &img), 0);
    EXPECT_EQ(diag().draw_queries, 1u);
    EXPECT_EQ(diag().matched_draws, 0u);
}

TEST_F(Session, AReplacementNotYetDecodedComesWithALaterDraw) {
    const std::vector<uint16_t> direct = words_of(8, 4 * 4);
    hd_test_write_file(dir.path() / hd_test_key_name(hd_texture_crc32_words_le(direct.data(), direct.size()), 0),
                       hd_test_png(hd_test_pattern(8, 8, 3)));
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(dir.path(), 1, 0), 1);
    testing::internal::GetCapturedStdout();
    hd_texture_pack_reset_tracking(session()->hd_pack);
    {   // forget the preload's pinned image: the draw path has to ask the worker
        std::lock_guard<std::mutex> lock(session()->hd_pack->decode_cache.mutex);
        session()->hd_pack->decode_cache.items.clear();
    }
    upload(0, 0, 4, 4, direct);
    const int32_t uv[4] = {0, 0, 3, 3};
    GpuHdTextureImage img;
    EXPECT_EQ(gpu_hd_textures_acquire_draw(0x100, 0, 0, uv, 0, 0, &img), 0);
    int tries = 0;
    while (gpu_hd_textures_acquire_draw(0x100, 0, 0, uv, 0, 0, &img) == 0 && tries++ < 300000) usleep(100);
    ASSERT_NE(img.owner, nullptr);
    EXPECT_EQ(img.width, 8u);
    gpu_hd_textures_release_image(&img);
    EXPECT_EQ(diag().matched_draws, diag().draw_queries);
    EXPECT_EQ(diag().ready_draws, 1u);
}

}  // namespace

// A dump writer that fails mid-session: the diagnostics carry its text (stderr once), switching
// dumping off and on resumes it once writing works, while it fails with every tracked source
// drawn later uploads are still tracked and matched, and a reload is refused only once.
TEST_F(Session, AFailingDumpWriterNeverLocksTheSession) {
    const fs::path root = dir.path() / "pack";
    hd_test_write_file(root / "config.yaml", "DumpC16Textures: true\nDumpTextureWidthThreshold: 1\nDumpTextureHeightThreshold: 1\n");
    const std::vector<uint16_t> texture = words_of(3, 256);
    DuckTextureKey key{duck_texture_hash_words_le(texture.data(), 256), 0, 16, 16, 0, 0, 16, 16, 0, 2, 0, 0, 0};
    char name[192];
    ASSERT_EQ(duck_texture_format_name(&key, name, sizeof name), 1);
    hd_test_write_file(root / "replacements" / (std::string(name) + ".png"), hd_test_png(hd_test_pattern(32, 32, 1)));
    testing::internal::CaptureStdout();
    ASSERT_EQ(configure(root, 1, 1), 1);
    testing::internal::GetCapturedStdout();
    DuckTexturePack *pack = session()->duck_pack;
    DuckDumpHold hold(pack);
    DuckDumpHold::on_open = [](const std::string &) { return DuckDumpHold::REFUSE; };
    const auto draw_until_dumping_fails = [&](uint16_t texpage, const int32_t *uv) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (diag().dump && std::chrono::steady_clock::now() < end) gpu_hd_textures_observe_draw(texpage, 0, 0, uv, 0, 0);
        return diag().dump == 0;
    };
    const int32_t page_uv[4] = {0, 0, 15, 15};
    upload(640, 0, 16, 16, texture);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(draw_until_dumping_fails(0x10A, page_uv));
    gpu_hd_textures_observe_draw(0x10A, 0, 0, page_uv, 0, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string text = "cannot create temporary texture dump PNG";
    EXPECT_EQ(said, "psxzorvek: texture pack: " + text + "\n");
    EXPECT_NE(std::string(diag().diagnostic).find(text), std::string::npos) << diag().diagnostic;

    // Off and on again, with a writer that works.
    testing::internal::CaptureStderr();
    gpu_hd_textures_set_dump_enabled(0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    DuckDumpHold::on_open = nullptr;
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(diag().dump, 1u);
    const std::vector<uint16_t> second = words_of(4, 256);
    upload(704, 0, 16, 16, second);
    gpu_hd_textures_observe_draw(0x10B, 0, 0, page_uv, 0, 0);
    gpu_hd_textures_set_dump_enabled(0);
    DuckTextureKey second_key = key;
    second_key.texture_hash = duck_texture_hash_words_le(second.data(), 256);
    ASSERT_EQ(duck_texture_format_name(&second_key, name, sizeof name), 1);
    EXPECT_TRUE(fs::exists(root / "dumps" / (std::string(name) + ".png")));

    // Every tracked source drawn, then the writer fails: 8193 more uploads are still tracked.
    DuckDumpHold::on_open = [](const std::string &) { return DuckDumpHold::REFUSE; };
    gpu_hd_textures_set_dump_enabled(1);
    for (uint32_t i = 0; i < 8192; i++) upload(i % 1024, 100 + i / 1024, 1, 1, words_of(i, 1));
    for (uint16_t page = 0; page < 16; page += 4) {
        const int32_t rows[4] = {0, 100, 255, 107};
        gpu_hd_textures_observe_draw((uint16_t)(0x100 | page), 0, 0, rows, 0, 0);
    }
    testing::internal::CaptureStderr();
    ASSERT_TRUE(draw_until_dumping_fails(0x10A, page_uv));
    testing::internal::GetCapturedStderr();
    for (uint32_t i = 0; i < 8193; i++) upload(i % 1024, 200 + i / 1024, 1, 1, words_of(i + 9000, 1));
    upload(640, 0, 16, 16, texture);
    EXPECT_EQ(pack->uploads.size(), 8192u);
    const HdTextureDrawQuery q{640, 0, 2, 0, 15, 0, 15, 0, 0, vram.data(), vram.size()};
    DuckTextureMatch match;
    EXPECT_EQ(duck_texture_pack_match_draw(pack, &q, 0, &match), 1);
    EXPECT_NE(std::string(diag().diagnostic).find("texture dumps lost"), std::string::npos) << diag().diagnostic;

    // A reload whose flush fails is refused once; the next goes through.
    char err[256];
    testing::internal::CaptureStdout();
    EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 0);
    EXPECT_EQ(err, text);
    EXPECT_EQ(session()->duck_pack, pack);
    EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    testing::internal::GetCapturedStdout();
    hold.pack = session()->duck_pack;
}

// A dump that fails when the run ends, with no later draw to carry the error, is told once on
// standard error and in the diagnostics: by the flush that ends the run, or else by the shutdown.
TEST_F(Session, ADumpThatFailsAtTheEndIsToldOnce) {
    const fs::path root = dir.path() / "pack";
    hd_test_write_file(root / "config.yaml", "DumpC16Textures: true\nDumpTextureWidthThreshold: 1\nDumpTextureHeightThreshold: 1\n");
    const int32_t page_uv[4] = {0, 0, 15, 15};
    const std::string text = "cannot write texture dump PNG";
    for (bool flush_first : {true, false}) {
        SCOPED_TRACE(flush_first);
        testing::internal::CaptureStdout();
        ASSERT_EQ(configure(root, 0, 1), 1);
        testing::internal::GetCapturedStdout();
        DuckDumpHold hold(session()->duck_pack);
        DuckDumpHold::on_open = [](const std::string &) { return DuckDumpHold::FULL; };   // a full disk
        upload(640, 0, 16, 16, words_of(flush_first ? 7 : 8, 256));
        gpu_hd_textures_observe_draw(0x10A, 0, 0, page_uv, 0, 0);
        testing::internal::CaptureStderr();
        if (flush_first) {
            EXPECT_EQ(gpu_hd_textures_flush_dumps(), 0);
            EXPECT_EQ(diag().dump, 0u);
            EXPECT_EQ(diag().dumped_textures, 1u);
            EXPECT_NE(std::string(diag().diagnostic).find(text), std::string::npos) << diag().diagnostic;
        }
        hold.pack = nullptr;   // the shutdown waits for the writer itself
        gpu_hd_textures_shutdown();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxzorvek: texture pack: " + text + "\n");
    }
}

// A file named "dumps" in a name-keyed root refuses only a session that dumps, naming the folder.
TEST_F(Session, AFileNamedDumpsRefusesOnlyASessionThatDumps) {
    hd_test_write_file(dir.path() / "dumps", "not a folder");
    testing::internal::CaptureStdout();
    EXPECT_EQ(configure(dir.path(), 1, 0), 1);
    testing::internal::GetCapturedStdout();
    std::string err;
    EXPECT_EQ(configure(dir.path(), 1, 1, &err), 0);
    EXPECT_EQ(err, "cannot create texture dump directory " + (dir.path() / "dumps").string() + ": Not a directory");
    EXPECT_EQ(session()->dumps, false) << "the open session stays";
}
