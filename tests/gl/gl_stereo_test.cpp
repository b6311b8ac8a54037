// The OpenGL renderer's pair store on llvmpipe: each eye of the w x 2h read-back is the software
// rasteriser's picture drawn with that eye's view, the surfaces and the CPU copy come back after
// every eye, the read-back leaves the GL state it touched as it was, and publication flips the
// records only for a whole pair.
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <vector>

#include "debug_command_run.h"
#include "frame_trace.h"
#include "gl_fixture.h"
#include "gl_hold.h"
#include "gl_pass.h"
#include "gl_present_internal.h"
#include "gl_renderer.h"
#include "gl_xr.h"
#include "psx_clock.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "psx_video_timing.h"
#include "render_pass.h"

namespace {
constexpr int kW = 256, kH = 192;

// The eye's view: the scene turned by its own angle, as a camera offset per eye would.
void draw_eye_view(const GpuBackend &b, int eye) {
    const double a = eye ? 0.35 : -0.35;
    auto at = [&](double r, double t, int *x, int *y) {
        *x = 128 + (int)std::lround(r * std::cos(a + t));
        *y = 96 + (int)std::lround(r * std::sin(a + t));
    };
    int x0, y0, x1, y1, x2, y2;
    at(80, 0, &x0, &y0);
    at(80, 2.2, &x1, &y1);
    at(50, 4.1, &x2, &y2);
    b.fill_rect(0, 0, kW, kH, 0x0842);
    b.draw_flat_triangle(x0, y0, x1, y1, x2, y2, (uint16_t)(eye ? 0x03E0 : 0x7C00));
}

// Pixels of eye e of a w x 2h RGBA8 read-back whose 5-bit channels differ from the software
// rasteriser's picture of that eye's view.
int eye_differs(const std::vector<uint8_t> &out, int e, uint16_t *vram) {
    std::vector<uint16_t> ref(kVramWords, 0);
    sw_renderer_rebind_vram(ref.data());
    draw_eye_view(SW_BACKEND, e);
    sw_renderer_rebind_vram(vram);
    int differ = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            for (int c = 0; c < 3; c++)
                differ += (out[(((size_t)e * kH + y) * kW + x) * 4 + c] >> 3) != (ref[y * 1024 + x] >> (5 * c) & 31);
    return differ;
}

class GlStereo : public GlTest {
protected:
    void TearDown() override {
        gl_renderer_stereo_reset();
        GlTest::TearDown();
    }
    bool eye(int e, int ok = 1) {
        if (!gl_renderer_stereo_begin(0, 0, kW, kH, 0)) return false;
        draw_eye_view(GL_BACKEND, e);
        return gl_renderer_stereo_end(e, ok) == 1;
    }
};

TEST_F(GlStereo, EachEyeOfTheReadBackIsTheSoftwarePictureWithThatEyesView) {
    ASSERT_TRUE(start());
    ASSERT_EQ(gl_renderer_stereo_unavailable(), RENDER_PASS_READY);
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0x1111);
    ensure_cpu();
    const std::vector<uint16_t> before_cpu(vram, vram + kVramWords), before_gpu = read_vram();
    ASSERT_TRUE(eye(0));
    ASSERT_TRUE(eye(1));
    EXPECT_EQ(read_vram(), before_gpu) << "the eyes left nothing on the surfaces";
    EXPECT_TRUE(std::equal(before_cpu.begin(), before_cpu.end(), vram));

    // State the read-back must leave as it found it.
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 8);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 7);
    GLuint tex = 0;
    g_gl.GenTextures(1, &tex);
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
    std::vector<uint8_t> out((size_t)kW * kH * 8);
    ASSERT_EQ(gl_renderer_stereo_stage_readback_pair(kW, kH, out.data()), 1);
    GLint alignment = 0, row_length = 0, bound = 0;
    g_gl.GetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    g_gl.GetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
    g_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(row_length, 7);
    EXPECT_EQ((GLuint)bound, tex);
    EXPECT_TRUE(g_gl.IsEnabled(GL_SCISSOR_TEST));
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.DeleteTextures(1, &tex);

    for (int e = 0; e < 2; e++) EXPECT_EQ(eye_differs(out, e, vram), 0) << "eye " << e;
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(kW, 513, out.data()), 0);
}

TEST_F(GlStereo, OnlyAWholePairIsPublishedAndAFailedEyeStagesNothing) {
    ASSERT_TRUE(start());
    const int32_t views[2][3] = {{-8, 0, 0}, {8, 0, 0}};
    RenderStereoDiag d{};
    ASSERT_TRUE(eye(0));
    ASSERT_TRUE(eye(1));
    ASSERT_EQ(gl_pair_renderer()->publish(1, 100, views), 1);
    gl_pair_renderer()->diag(&d);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.pair_id, 1u);
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.staged_mask, 0u) << "the other record stages next";
    ASSERT_TRUE(eye(0));
    EXPECT_TRUE(eye(1, 0)) << "a failed eye leaves the transaction's own failure";
    EXPECT_EQ(gl_pair_renderer()->publish(2, 200, views), 0);
    gl_pair_renderer()->diag(&d);
    EXPECT_EQ(d.pair_id, 1u) << "the last pair stays";
    EXPECT_EQ(d.staged_mask, 1u);
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0) << "no pass is active";
    EXPECT_EQ(g_glr.pass_active, 0);
}
// A published pair presented in the window: each eye where the pair's layout puts it, rows top
// first, or the display itself when the pair does not apply.
class GlStereoPresent : public GlStereo {
protected:
    // Eye e: its own colour with a white band over its top 16 rows.
    static constexpr uint16_t kEyeColour[2] = {0x001F, 0x03E0};
    bool publish_pair(uint64_t guest_cycle) {
        for (int e = 0; e < 2; e++) {
            if (!gl_renderer_stereo_begin(0, 0, kW, kH, 0)) return false;
            GL_BACKEND.fill_rect(0, 0, kW, kH, kEyeColour[e]);
            GL_BACKEND.fill_rect(0, 0, kW, 16, 0x7FFF);
            if (gl_renderer_stereo_end(e, 1) != 1) return false;
        }
        const int32_t views[2][3] = {{-8, 0, 0}, {8, 0, 0}};
        return gl_pair_renderer()->publish(7, guest_cycle, views) == 1;
    }
    std::vector<uint8_t> window(int W, int H) {
        std::vector<uint8_t> px((size_t)W * H * 4);
        gl_present_read_window(px.data());
        return px;
    }
    static uint32_t at(const std::vector<uint8_t> &px, int W, int x, int y) {
        const uint8_t *p = &px[((size_t)y * W + x) * 4];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

TEST_F(GlStereoPresent, BothEyesSideBySideWhereTheModePutsThem) {
    ASSERT_TRUE(start());
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0x7C00);   // the display itself is blue
    constexpr int W = 800, H = 240;
    ASSERT_EQ(gl_present_offscreen_window(W, H), 1);
    struct Case {
        int local;
        int x0, x1, y0, y1;   // the picture's area in the window
    } cases[] = {
        {0, 80, 720, 0, 240},   // stereo: twice 4:3, pillar-boxed
        {1, 80, 720, 0, 240},   // local pair: 8:3
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.local);
        gl_renderer_stereo_reset();
        ASSERT_EQ(c.local ? gl_renderer_local_pair_set_presentation(1) : gl_renderer_stereo_set_presentation(1), 1);
        ASSERT_TRUE(publish_pair(psx_cycle_count));
        RenderStereoDiag before{};
        gl_pair_renderer()->diag(&before);
        gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
        EXPECT_EQ(g_glr.last_present_path, 5);
        RenderStereoDiag d{};
        gl_pair_renderer()->diag(&d);
        EXPECT_EQ(d.presents, before.presents + 1);
        GlPresentRecord rec{};
        ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
        EXPECT_EQ(rec.path, 5);
        const std::vector<uint8_t> px = window(W, H);
        const int mid = (c.x0 + c.x1) / 2;
        EXPECT_EQ(at(px, W, c.x0 / 2, H / 2), 0x000000u) << "the margin is black";
        EXPECT_EQ(at(px, W, (c.x0 + mid) / 2, H / 2), 0xF80000u) << "left eye on the left";
        EXPECT_EQ(at(px, W, (mid + c.x1) / 2, H / 2), 0x00F800u) << "right eye on the right";
        EXPECT_EQ(at(px, W, c.x0 + 4, 4), 0xF8F8F8u) << "rows top first";
        EXPECT_EQ(at(px, W, mid + 4, 4), 0xF8F8F8u);
        EXPECT_EQ(at(px, W, mid + 4, H - 4), 0x00F800u);
        gl_renderer_local_pair_set_presentation(0);
    }
}

TEST_F(GlStereoPresent, APairThatDoesNotApplyLeavesTheDisplay) {
    ASSERT_TRUE(start());
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0x7C00);
    ASSERT_EQ(gl_present_offscreen_window(640, 240), 1);
    struct Case {
        const char *what;
        int mode, w;
        uint64_t age_frames;
    } cases[] = {
        {"no mode", 0, kW, 0},
        {"another display size", 1, kW + 64, 0},
        {"older than 24 frames", 1, kW, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gl_renderer_stereo_reset();
        ASSERT_TRUE(publish_pair(psx_cycle_count));
        gl_renderer_stereo_set_presentation(c.mode);
        const uint64_t now = psx_cycle_count;
        psx_cycle_count += c.age_frames * g_psx_video.vblank_cycles;
        gl_renderer_present_vram(0, 0, c.w, kH, 0, 0);
        psx_cycle_count = now;
        EXPECT_EQ(g_glr.last_present_path, 0);
        RenderStereoDiag d{};
        gl_pair_renderer()->diag(&d);
        EXPECT_EQ(d.presents, 0u);
    }
    // An invalidated present forgets the pair.
    gl_renderer_stereo_reset();
    ASSERT_TRUE(publish_pair(psx_cycle_count));
    gl_renderer_stereo_set_presentation(1);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
    EXPECT_EQ(g_glr.last_present_path, 0);
}

// The held picture re-presented while a local pair is shown: the window's picture drawn twice in
// the largest 8:3 area, and held as drawn.
TEST_F(GlStereoPresent, TheHeldPictureOfALocalPairSharesTheScreen) {
    ASSERT_TRUE(start());
    constexpr int W = 800, H = 240;
    ASSERT_EQ(gl_present_offscreen_window(W, H), 1);
    GL_BACKEND.fill_rect(0, 0, 160, 240, 0x001F);
    GL_BACKEND.fill_rect(160, 0, 160, 240, 0x03E0);
    GL_BACKEND.fill_rect(0, 0, 320, 16, 0x7FFF);
    for (int local = 0; local < 2; local++) {
        SCOPED_TRACE(local);
        gl_renderer_local_pair_set_presentation(local);
        hold_capture_native_fbo(g_glr.hr_fbo, 0, 0, 320, 240, 1, 0);
        ASSERT_EQ(gl_renderer_present_hold_last(), 1);
        const std::vector<uint8_t> px = window(W, H);
        if (!local) {
            EXPECT_EQ(at(px, W, 160, 120), 0u) << "one 4:3 picture in the middle";
            EXPECT_EQ(at(px, W, 300, 120), 0xF80000u);
            EXPECT_EQ(hold_current().kind, 2);
            continue;
        }
        EXPECT_EQ(at(px, W, 40, 120), 0u);
        for (int half : {80, 400}) {
            EXPECT_EQ(at(px, W, half + 80, 120), 0xF80000u) << half;
            EXPECT_EQ(at(px, W, half + 240, 120), 0x00F800u) << half;
            EXPECT_EQ(at(px, W, half + 80, 4), 0xF8F8F8u) << "rows top first";
        }
        EXPECT_EQ(at(px, W, 760, 120), 0u);
        EXPECT_EQ(hold_current().kind, 1) << "held as drawn, not doubled again";
    }
    gl_renderer_local_pair_set_presentation(0);
}

// The debug server's pair rows: the statistics with the published pair and one record per
// dumped pair; dump folders outside the shots folder and counts outside 1..100 are refused.
TEST_F(GlStereoPresent, TheDebugServerListsThePublishedAndTheDumpedPairs) {
    ASSERT_TRUE(start());
    PsxTempDir shots;
    ASSERT_EQ(render_stereo_dump_arm("pairs", shots.path().string().c_str(), 2), 1);
    ASSERT_TRUE(publish_pair(psx_cycle_count));
    nlohmann::json j = nlohmann::json::parse(debug_run_line("stereo_stats", R"({"id":3})"));
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["published"]["valid"], 1);
    EXPECT_EQ(j["published"]["pair_id"], 7);
    EXPECT_EQ(j["published"]["width"], kW);
    ASSERT_EQ(j["captures"].size(), 1u);
    EXPECT_EQ(j["captures"][0]["pair_id"], 7);
    EXPECT_EQ(j["captures"][0]["height"], kH);
    EXPECT_EQ(j["captures"][0]["view_offset"], nlohmann::json::parse("[[-8,0,0],[8,0,0]]"));
    EXPECT_TRUE(j.contains("eye_hashes") && j.contains("budget_source") && j.contains("last_failed_reason"));
    for (const char *eye : {"left", "right", "sbs"})
        EXPECT_TRUE(std::filesystem::exists(shots.path() / "pairs" / (std::string("p000007_") + eye + ".png")));

    const struct {
        const char *line, *error;
    } refused[] = {
        {R"({"id":4,"count":1})", "missing path"},
        {R"({"id":4,"path":"p","count":0})", "count must be 1..100"},
        {R"({"id":4,"path":"p","count":101})", "count must be 1..100"},
        {R"({"id":4,"path":"../out","count":1})", "the folder must be relative and inside the shots folder"},
        {R"({"id":4,"path":"/tmp/out","count":1})", "the folder must be relative and inside the shots folder"},
    };
    for (const auto &c : refused) {
        j = nlohmann::json::parse(debug_run_line("stereo_dump", c.line));
        EXPECT_EQ(j["ok"], false) << c.line;
        EXPECT_EQ(j["error"], c.error) << c.line;
    }
}

int eye_callback(CPUState *, void *fail_eye, int eye) {
    if (fail_eye && *static_cast<int *>(fail_eye) == eye) return 0;
    draw_eye_view(GL_BACKEND, eye);
    return 1;
}

// Pairs as the plug-in interface runs them, through the sides the renderer registered: the
// second eye reuses the first eye's checkpoint, the read-back pair is the two eyes' pictures,
// and a pair whose left eye fails keeps the last one published.
TEST_F(GlStereo, PairsRunThroughTheRegisteredSides) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    ASSERT_TRUE(start());
    setenv("PSX_STEREO_SHED", "0", 1);
    render_pass_reset_session();
    unsetenv("PSX_STEREO_SHED");
    gpu_write_gp0(0xE3000000);                         // whatever the boot left: the whole VRAM draws
    gpu_write_gp0(0xE4000000 | (511u << 10) | 1023u);
    gpu_write_gp0(0xE5000000);
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0x2222);
    ensure_cpu();
    const std::vector<uint16_t> before(vram, vram + kVramWords);
    const RenderPairRequest r{16, 2, 0, 0, kW, kH};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &r, eye_callback, nullptr), 1);
    RenderStereoStats st{};
    render_stereo_get_stats(&st);
    EXPECT_EQ(st.pairs, 1u);
    EXPECT_EQ(st.checkpoint_saves, 1u);
    EXPECT_EQ(st.checkpoint_reuses, 1u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), vram));
    EXPECT_EQ(read_vram(), before);
    RenderStereoDiag d{};
    gl_pair_renderer()->diag(&d);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.pair_id, 1u);
    GlXrStereoPair xr{};
    ASSERT_EQ(gl_xr_published_pair(&xr), 1) << "the VR bridge reads the published pair";
    EXPECT_EQ(xr.id, 1u);
    EXPECT_EQ(xr.w, kW);
    EXPECT_EQ(xr.h, kH);
    EXPECT_NE(xr.tex[0], xr.tex[1]);

    int fail_left = 0;
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &r, eye_callback, &fail_left), 0);
    gl_pair_renderer()->diag(&d);
    EXPECT_EQ(d.pair_id, 1u);
    render_stereo_get_stats(&st);
    EXPECT_EQ(st.failed, 1u);
    EXPECT_EQ(st.retained_pair_id, 1u);

    std::vector<uint8_t> out((size_t)kW * kH * 8);
    ASSERT_EQ(psx_mod_render_capture_rgba_pair(&cpu, &r, eye_callback, nullptr, nullptr, out.data(), out.size()), 1);
    for (int e = 0; e < 2; e++) EXPECT_EQ(eye_differs(out, e, vram), 0) << "eye " << e;
    EXPECT_EQ(read_vram(), before);
    render_pass_reset_session();
}

// A pair on the OpenGL renderer in the frame trace: each eye's record part counts the
// primitives that eye drew on the renderer.
TEST_F(GlStereo, APairsTraceRecordCountsEachEyesPrimitives) {
    CPUState cpu{};
    ASSERT_TRUE(psx_test_boot(&cpu));
    ASSERT_TRUE(start());
    setenv("PSX_STEREO_SHED", "0", 1);
    render_pass_reset_session();
    unsetenv("PSX_STEREO_SHED");
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_reset();
    const RenderPairRequest r{16, 2, 0, 0, kW, kH};
    const int ok = psx_mod_render_stereo(&cpu, &r, eye_callback, nullptr);
    PsxFrameTraceRecord rec{};
    const unsigned n = psx_frame_trace_read(&rec, 1);
    psx_frame_trace_set_enabled(0);
    psx_frame_trace_reset();
    render_pass_reset_session();
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(rec.flags, PSX_FT_PUBLISHED | PSX_FT_BASELINE_REUSED);
    EXPECT_EQ(rec.prims_l, 1u) << "one triangle";
    EXPECT_EQ(rec.prims_r, 1u);
    EXPECT_EQ(rec.tex_prims_l, 0u);
}
}  // namespace
