// Live scale changes: seeded exact streams keep VRAM equal to the software's across steps (mask
// checking included), a picture drawn at 2x carries to 4x pixel for pixel, a surface that cannot
// be made smaller is kept while one that cannot be made larger refuses, and the level bounds.
#include "gl_fixture.h"

namespace {

class GlDynres : public GlTest {
protected:
    void SetUp() override {
        g_refuse_renderbuffer_width = 0;
        gl_api_set_filter(refusing_renderbuffers);
        gl_renderer_set_dynamic_resolution(1);
    }
    void TearDown() override {
        gl_renderer_set_dynamic_resolution(0);
        GlTest::TearDown();
    }

    std::vector<uint32_t> picture(int x, int y, int w, int h) {
        const int s = g_glr.out_scale;
        std::vector<uint32_t> px((size_t)w * s * h * s);
        EXPECT_GT(gl_renderer_capture_display_hires(px.data(), w * s * 4, x, y, w, h), 0);
        return px;
    }
};

TEST_F(GlDynres, LevelsStayWithinOneAndTheCeiling) {
    ASSERT_TRUE(start(4));
    EXPECT_EQ(g_glr.alloc_scale, 4);
    EXPECT_EQ(gl_renderer_dyn_apply(0), 1);
    EXPECT_EQ(g_glr.hr_scale, 1);
    EXPECT_EQ(gl_renderer_dyn_apply(9), 1);
    EXPECT_EQ(g_glr.hr_scale, 4);
    GlDynresStats before{}, after{};
    gl_renderer_dynres_stats(&before);
    EXPECT_EQ(gl_renderer_dyn_apply(4), 1);   // the current level: nothing to do
    gl_renderer_dynres_stats(&after);
    EXPECT_EQ(after.applied, before.applied);
    g_glr.pass_active = 1;
    EXPECT_EQ(gl_renderer_dyn_apply(2), 0);   // waits for the render pass
    g_glr.pass_active = 0;
    gl_renderer_dynres_stats(&after);
    EXPECT_EQ(after.deferred, before.deferred + 1);
    EXPECT_EQ(g_glr.hr_scale, 4);
}

// 1 -> 2 -> 4 -> 3 -> 1 with a stream drawn at every level: VRAM equals the software's after
// each step and after drawing on at the new level.
TEST_F(GlDynres, StepsKeepVramEqualToTheSoftware) {
    ASSERT_TRUE(start(4));
    ASSERT_EQ(gl_renderer_dyn_apply(1), 1);
    std::vector<uint16_t> ref(kVramWords, 0);
    sw_renderer_init(ref.data());
    GL_BACKEND.init(vram);
    uint64_t seed = 40;
    draw_exact_stream(seed++, 300, ref);
    for (int level : {2, 4, 3, 1}) {
        ASSERT_EQ(gl_renderer_dyn_apply(level), 1);
        EXPECT_EQ(vram_first_difference(ref, read_vram()), "") << "after the step to " << level;
        draw_exact_stream(seed++, 300, ref);
        EXPECT_EQ(vram_first_difference(ref, read_vram()), "") << "drawing at " << level;
    }
}

// A shaded triangle drawn at 2x has detail inside native pixels; at 4x each 2x pixel becomes
// a 2 x 2 block of the same colour.
TEST_F(GlDynres, TheDrawingAreaCarriesItsPictureExactly) {
    ASSERT_TRUE(start(4));
    ASSERT_EQ(gl_renderer_dyn_apply(2), 1);
    GL_BACKEND.set_draw_area(0, 0, 127, 127);
    GL_BACKEND.draw_gouraud_triangle(3, 5, 0x001F, 120, 17, 0x03E0, 40, 126, 0x7C00);
    const std::vector<uint32_t> at2 = picture(0, 0, 128, 128);
    ASSERT_EQ(gl_renderer_dyn_apply(4), 1);
    EXPECT_DOUBLE_EQ(g_glr.shift_hr, 0.5 / 4 - 0.015625);
    const std::vector<uint32_t> at4 = picture(0, 0, 128, 128);
    int differ = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) differ += at4[(size_t)y * 512 + x] != at2[(size_t)(y / 2) * 256 + x / 2];
    EXPECT_EQ(differ, 0);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_GE(st.rects, 1);
}

// Down to 2 with no new surface: the 4x one is kept and drawn into at 2x; up to 4 with none:
// refused with its line, the level stays 2.
TEST_F(GlDynres, AllocationFailuresKeepOrRefuse) {
    ASSERT_TRUE(start(4));
    std::vector<uint16_t> ref(kVramWords, 0);
    sw_renderer_init(ref.data());
    GL_BACKEND.init(vram);
    draw_exact_stream(50, 300, ref);
    g_refuse_renderbuffer_width = 2048;
    ASSERT_EQ(gl_renderer_dyn_apply(2), 1);
    EXPECT_EQ(g_glr.hr_scale, 2);
    EXPECT_EQ(g_glr.hr_alloc, 4);
    draw_exact_stream(51, 300, ref);
    EXPECT_EQ(vram_first_difference(ref, read_vram()), "");
    g_refuse_renderbuffer_width = 0;
    ASSERT_EQ(gl_renderer_dyn_apply(3), 1);   // a new 3x surface replaces the kept one
    EXPECT_EQ(g_glr.hr_alloc, 3);
    EXPECT_FLOAT_EQ(g_glr.shift_hr, 0.5f / 3 - 0.015625f);
    g_refuse_renderbuffer_width = 4096;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_dyn_apply(4), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("psxzorvek: dynamic resolution 3x -> 4x refused (the surface could not be allocated)"),
              std::string::npos)
        << out;
    EXPECT_EQ(g_glr.hr_scale, 3);
    EXPECT_EQ(vram_first_difference(ref, read_vram()), "");
}

TEST_F(GlDynres, NoStepResourcesWithoutTheSwitchOrAboveOne) {
    gl_renderer_set_dynamic_resolution(0);
    ASSERT_TRUE(start(4));
    EXPECT_EQ(g_glr.alloc_scale, 0);
    EXPECT_EQ(gl_renderer_dyn_apply(2), 0);
    gl_renderer_shutdown();
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_TRUE(start(1));
    EXPECT_EQ(g_glr.alloc_scale, 0);
}

}  // namespace
