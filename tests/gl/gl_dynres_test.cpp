// Live scale changes: seeded exact streams keep VRAM equal to the software's across steps (mask
// checking included), a picture drawn at 2x carries to 4x pixel for pixel, a surface that cannot
// be made smaller is kept while one that cannot be made larger refuses, and the level bounds.
#include "gl_fixture.h"
#include "gl_scale.h"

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
    EXPECT_EQ(after.steps, before.steps);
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
    EXPECT_GE(st.last_rects, 1);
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

// The host's entry: levels bounded to 1..the ceiling, 1 -> 2 -> 4 -> 1 with drawing between
// keeping every dump within the comparison rule against the software's.
TEST_F(GlDynres, StepsNowAreBoundedAndKeepVramEqualToTheSoftware) {
    ASSERT_TRUE(start(4));
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(50), 1);
    EXPECT_EQ(g_glr.hr_scale, 4);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(0), 1);
    EXPECT_EQ(g_glr.hr_scale, 1);
    std::vector<uint16_t> ref(kVramWords, 0);
    sw_renderer_init(ref.data());
    GL_BACKEND.init(vram);
    uint64_t seed = 40;
    draw_exact_stream(seed++, 300, ref);
    VramTally tally{};
    for (int level : {2, 4, 1}) {
        ASSERT_EQ(gl_renderer_step_internal_scale_now(level), 1);
        EXPECT_EQ(vram_check_dump(ref.data(), read_vram().data(), &tally), "") << "after the step to " << level;
        draw_exact_stream(seed++, 300, ref);
        EXPECT_EQ(vram_check_dump(ref.data(), read_vram().data(), &tally), "") << "drawing at " << level;
    }
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.level, 1);
    EXPECT_EQ(st.last_from, 4);
    EXPECT_EQ(st.last_to, 1);
}

// Off with ceiling 4 leaves the ceiling as the pending level for the next present (the ceiling
// query then 0); a request of the level in use leaves nothing pending, another waits for the
// present.
TEST_F(GlDynres, SwitchingOffAndRequestsLeaveALevelForThePresent) {
    ASSERT_TRUE(start(4));
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(0), 4);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.pending, 4);
    EXPECT_EQ(st.ceiling, 0);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    EXPECT_EQ(g_glr.hr_scale, 2);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_glr.hr_scale, 4) << "the present took the picture back to the ceiling";
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.pending, 0);

    EXPECT_EQ(gl_renderer_set_dynamic_resolution(1), 4) << "the resources stayed";
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(gl_renderer_request_internal_scale(2), 1);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.pending, 0) << "2 is the level in use";
    EXPECT_EQ(gl_renderer_request_internal_scale(3), 1);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.pending, 3);
    EXPECT_EQ(g_glr.hr_scale, 2) << "a request applies nothing itself";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_glr.hr_scale, 3);
}

// The live change fits the scale to the texture limit and the budget as set-up does, moves the
// ceiling, and is refused (changing nothing) in a render pass, under dual raster, or when the
// surface cannot be made.
TEST_F(GlDynres, TheLiveChangeFitsMovesTheCeilingAndRefusesWhatItCannot) {
    EXPECT_EQ(gl_scale_choose(40, 16384, 2048ull << 20).scale, 16);
    EXPECT_EQ(gl_scale_choose(40, 0, 2048ull << 20).scale, 22);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 0) << "no context";
    gl_renderer_set_dynamic_resolution(0);
    ASSERT_TRUE(start(1));
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    const int max_dim = g_glr.gl_max_dim;
    const uint64_t budget = g_glr.vram_budget;
    g_glr.gl_max_dim = 3072;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(40), 3);
    EXPECT_EQ(g_glr.hr_scale, 3);
    EXPECT_EQ(g_glr.req_scale, 3);
    EXPECT_EQ(g_glr.alloc_scale, 3);
    g_glr.gl_max_dim = 0;
    g_glr.vram_budget = 16ull << 20;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(40), 2);
    g_glr.vram_budget = budget;
    g_glr.gl_max_dim = max_dim;
    g_refuse_renderbuffer_width = 4096;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(4), 0);
    EXPECT_EQ(g_glr.alloc_scale, 2) << "the previous ceiling";
    EXPECT_EQ(g_glr.hr_scale, 2);
    g_refuse_renderbuffer_width = 0;
    g_glr.pass_active = 1;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(1), 0);
    g_glr.pass_active = 0;
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(1), 0);
    gl_renderer_set_cpu_auth_dual(0);
    EXPECT_EQ(g_glr.hr_scale, 2);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(1), 1);
    EXPECT_EQ(g_glr.hr_scale, 1);
}

}  // namespace
