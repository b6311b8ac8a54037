// The high-resolution window's tiles on the GPU: a new tile takes the surface's columns stretched
// to the output scale, a tile that replaces others keeps their finer picture, the budget picks
// the smaller merge, a driver that cannot make a tile leaves none and says so once, and a seeded
// stream replayed into a tile pictures what the full surface at that scale pictures.
#include "gl_fixture.h"
#include "gl_tile_plan.h"

#include <cstdlib>

static bool operator==(TileRange a, TileRange b) { return a.x0 == b.x0 && a.x1 == b.x1; }

namespace {

class GlTiles : public GlTest {
protected:
    // A 1x surface with tiles at 4x, as set-up leaves window mode.
    bool start_window(uint64_t budget_mib = 0) {
        if (!start(1)) return false;
        g_glr.hiw = 1;
        g_glr.out_scale = 4;
        g_glr.vram_budget = budget_mib * 1048576ull;
        return true;
    }

    static uint32_t tile_pixel(const HiwTile *t, int x, int y) {
        uint8_t px[4] = {};
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, t->framebuffer);
        g_gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return (uint32_t)px[0] | (uint32_t)px[1] << 8 | (uint32_t)px[2] << 16;
    }

    static std::vector<TileRange> tiles(void) {
        std::vector<TileRange> out;
        for (int i = 0; i < hiw_tile_count(); i++) out.push_back({hiw_tile(i)->x0, hiw_tile(i)->x1});
        return out;
    }
};

TEST_F(GlTiles, ANewTileIsTheSurfaceStretchedAndAMergedOneKeepsTheFinerPicture) {
    if (!start_window()) return;
    GL_BACKEND.fill_rect(130, 10, 50, 20, 0x001F);   // red
    ::testing::internal::CaptureStdout();
    const HiwTile *t = hiw_ensure(130, 450);
    const std::string line = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tiles(), (std::vector<TileRange>{{128, 512}}));
    EXPECT_NE(line.find("GL high-resolution window x=[128,512) at 4x: 1536x2048 (24 MiB; 1 tile)"), std::string::npos)
        << line;
    EXPECT_EQ(tile_pixel(t, (130 - 128) * 4, 10 * 4), 0x0000F8u);
    EXPECT_EQ(tile_pixel(t, (180 - 128) * 4, 10 * 4), 0u);
    EXPECT_EQ(hiw_ensure(140, 300), t) << "a covered range takes the tile there";

    // A quarter of one native pixel drawn only at 4x must survive the merge.
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Scissor((400 - 128) * 4 + 1, 100 * 4 + 2, 1, 1);
    g_gl.ClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    const uint64_t grows = g_glr.hiw_grows;
    const HiwTile *m = hiw_ensure(0, 64);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(tiles(), (std::vector<TileRange>{{0, 512}}));
    EXPECT_EQ(g_glr.hiw_grows, grows + 1);
    EXPECT_EQ(tile_pixel(m, 400 * 4 + 1, 100 * 4 + 2), 0x00FF00u);
    EXPECT_EQ(tile_pixel(m, 400 * 4, 100 * 4 + 2), 0u);
    EXPECT_EQ(tile_pixel(m, 130 * 4, 10 * 4), 0x0000F8u);
}

// Batches wait in the queue until an operation needs the tiles, then reach them in their order
// (an opaque red rectangle under a half-blended blue one); a batch whose drawing area lies right
// of every tile is not queued.
TEST_F(GlTiles, BatchesWaitForTheNextOperationAndReachTheTilesInOrder) {
    if (!start_window()) return;
    const HiwTile *t = hiw_ensure(0, 256);
    ASSERT_NE(t, nullptr);
    uint64_t queued0, flushes0, queued, flushes;
    int pending;
    hiw_queue_stats(&queued0, &flushes0, &pending);
    GL_BACKEND.draw_flat_rect(10, 10, 20, 20, 0x001F);
    GL_BACKEND.set_semi_transparency(1, 0);
    GL_BACKEND.draw_flat_rect(20, 20, 20, 20, 0x7C00);   // another key: the red batch is drawn
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.draw_flat_rect(600, 10, 20, 20, 0x03E0);   // another key again
    hiw_queue_stats(&queued, &flushes, &pending);
    EXPECT_EQ(pending, 2);
    EXPECT_EQ(flushes, flushes0);
    EXPECT_EQ(tile_pixel(t, 12 * 4, 12 * 4), 0u) << "not in the tile yet";
    flush_batches(SITE_READ_BACK);
    hiw_queue_stats(&queued, &flushes, &pending);
    EXPECT_EQ(queued, queued0 + 3);
    EXPECT_EQ(flushes, flushes0 + 1);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(tile_pixel(t, 12 * 4, 12 * 4), 0x0000F8u);
    EXPECT_EQ(tile_pixel(t, 25 * 4, 25 * 4), 0x7C007Cu) << "half red, half blue";
    EXPECT_EQ(tile_pixel(t, 35 * 4, 35 * 4), 0x7C0000u) << "half blue over black";
    GL_BACKEND.set_draw_area(512, 0, 1023, 511);
    GL_BACKEND.draw_flat_rect(600, 10, 20, 20, 0x03E0);
    flush_batches(SITE_READ_BACK);
    hiw_queue_stats(&queued, &flushes, &pending);
    EXPECT_EQ(queued, queued0 + 3);
}

TEST_F(GlTiles, TheBudgetChoosesTheMergeOfTheTouchedTileOverTheHull) {
    // 50 MiB at 4x: [0,320) and [512,832) fit apart (20 MiB each), not as [0,832); [576,960)
    // then fits only as [512,960) beside [0,320).
    if (!start_window(50)) return;
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    ASSERT_NE(hiw_ensure(512, 832), nullptr);
    EXPECT_EQ(tiles(), (std::vector<TileRange>{{0, 320}, {512, 832}}));
    ASSERT_NE(hiw_ensure(600, 900), nullptr);
    EXPECT_EQ(tiles(), (std::vector<TileRange>{{0, 320}, {512, 960}}));
}

TEST_F(GlTiles, ATileTheDriverCannotMakeLeavesNoneAndIsReportedOnce) {
    g_refuse_renderbuffer_width = 1280;
    gl_api_set_filter(refusing_renderbuffers);
    if (!start_window()) return;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hiw_ensure(0, 320), nullptr);
    EXPECT_EQ(hiw_ensure(0, 320), nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(hiw_tile_count(), 0);
    const std::string failed = "GL high-resolution window 1280x2048 failed to allocate";
    const size_t at = out.find(failed);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(failed, at + 1), std::string::npos) << out;
    EXPECT_NE(out.find("does not fit beside 0 tiles"), std::string::npos) << out;
}

class GlTileReplay : public GlTest {
protected:
    void TearDown() override {
        unsetenv("PSX_GL_HIRES_WINDOW");
        GlTest::TearDown();
    }

    // The exact calls of a seeded stream (none sampling where it draws) into both rasterisers,
    // then the picture of columns [64, 448) at the output scale.
    std::vector<uint32_t> draw_and_picture(uint64_t seed, std::vector<uint16_t> &ref) {
        draw_exact_stream(seed, 400, ref);
        const int s = g_glr.out_scale;
        std::vector<uint32_t> px((size_t)384 * s * 512 * s);
        EXPECT_GT(gl_renderer_capture_display_hires(px.data(), 384 * s * 4, 64, 0, 384, 512), 0);
        return px;
    }
};

TEST_F(GlTileReplay, ATileOverEveryColumnPicturesWhatTheFullSurfaceDoes) {
    // Draws, fills, uploads and copies (the mask bit set and checked among them) replayed into
    // the tile; with every column in it, copies read the tile, so nothing comes from the 1x
    // surface and the pictures match pixel for pixel.
    for (uint64_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        std::vector<uint16_t> ref_full(kVramWords, 0), ref_window(kVramWords, 0);
        ASSERT_TRUE(start(4));
        ASSERT_EQ(g_glr.hiw, 0);
        const std::vector<uint32_t> full = draw_and_picture(seed, ref_full);
        gl_renderer_shutdown();

        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        ASSERT_TRUE(start(4));
        ASSERT_EQ(g_glr.hiw, 1);
        ASSERT_EQ(g_glr.hr_scale, 1);
        ASSERT_NE(hiw_ensure(0, 1024), nullptr);
        const std::vector<uint32_t> window = draw_and_picture(seed, ref_window);
        EXPECT_EQ(vram_first_difference(ref_window, read_vram()), "");
        size_t differ = 0;
        for (size_t i = 0; i < full.size(); i++) differ += full[i] != window[i];
        EXPECT_EQ(differ, 0u);
        gl_renderer_shutdown();
        unsetenv("PSX_GL_HIRES_WINDOW");
    }
}

}  // namespace
