// The high-resolution window's tiles on the GPU: a new tile takes the surface's columns stretched
// to the output scale, a tile that replaces others keeps their finer picture, the budget picks
// the smaller merge, and a driver that cannot make a tile leaves none and says so once.
#include "gl_fixture.h"
#include "gl_tile_plan.h"

static bool operator==(TileRange a, TileRange b) { return a.x0 == b.x0 && a.x1 == b.x1; }

namespace {

decltype(g_gl.RenderbufferStorage) g_real_storage;
int g_refuse_width;

void refusing_storage(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    g_real_storage(target, format, w == g_refuse_width ? -1 : w, h);   // -1: the driver refuses
}

void *refuse_renderbuffers(const char *name, void *loaded) {
    if (std::string(name) != "RenderbufferStorage") return loaded;
    g_real_storage = reinterpret_cast<decltype(g_real_storage)>(loaded);
    return reinterpret_cast<void *>(&refusing_storage);
}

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
    g_refuse_width = 1280;
    gl_api_set_filter(refuse_renderbuffers);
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

}  // namespace
