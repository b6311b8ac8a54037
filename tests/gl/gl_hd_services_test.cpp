// The OpenGL renderer serves the HD texture session once its pipeline is ready: a session with
// replacements (opened before or after) turns HD-native authority on and closing it turns it
// off, the session's resets empty the renderer's replacement cache, and the cache answers what
// it holds; after shutdown the session is back on the neutral renderer.
#include <filesystem>
#include <fstream>

#include "gl_fixture.h"
#include "gl_hd_cache.h"
#include "gpu_hd_textures.h"
#include "gpu_services.h"
#include "psx_test_tempdir.h"

namespace {

class GlHdServices : public GlTest {
protected:
    void SetUp() override { std::ofstream(dir.path() / "00000001-0.png") << "x"; }
    void TearDown() override {
        gpu_hd_textures_shutdown();
        GlTest::TearDown();
    }
    int open_session(int replacements) {
        char err[512] = "";
        return gpu_hd_textures_configure(dir.path().string().c_str(), replacements, 0, err, sizeof err);
    }
    PsxTempDir dir;
};

TEST_F(GlHdServices, ASessionSwitchesHdNativeAuthority) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_session(1), 1) << "opened before the pipeline";
    ASSERT_TRUE(start());
    EXPECT_EQ(g_glr.hd_native_authority, 1) << "the open session's mode applied at install";
    gpu_hd_textures_shutdown();
    EXPECT_EQ(g_glr.hd_native_authority, 0);
    ASSERT_EQ(open_session(0), 1);
    EXPECT_EQ(g_glr.hd_native_authority, 0) << "a session without replacements or dumps";
    ASSERT_EQ(open_session(1), 1);
    EXPECT_EQ(g_glr.hd_native_authority, 1);
    gl_renderer_shutdown();
    gpu_hd_textures_shutdown();   // reaches the neutral renderer: nothing of the old pipeline
    EXPECT_EQ(g_glr.hd_native_authority, 1) << "left as the pipeline had it";
    g_glr.hd_native_authority = 0;
    testing::internal::GetCapturedStdout();
}

TEST_F(GlHdServices, TheSessionsResetEmptiesTheCacheItAsksAbout) {
    ASSERT_TRUE(start());
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_session(1), 1);
    testing::internal::GetCapturedStdout();
    const uint8_t rgba[4 * 4 * 4] = {};
    GpuHdTextureImage image{rgba, 4, 4, 16, 0x1234, 7, 0, 0, 4, 4, 0, nullptr};
    ASSERT_GE(hd_gl_insert(image), 0);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1234, 7, &w, &h), 1);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1234, 8, &w, &h), 0) << "another generation";
    gpu_hd_textures_reset_tracking();
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1234, 7, &w, &h), 0) << "emptied by the session";
    EXPECT_EQ(s_hd_gl_cache_bytes, 0u);
}

}  // namespace
