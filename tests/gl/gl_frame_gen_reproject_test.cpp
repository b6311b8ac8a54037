// Generation by reprojection on llvmpipe with the render thread in lockstep: the wall scene (a
// wall turning about the camera's vertical axis, a static HUD bar and a moving needle). Each
// generated frame is compared, as the window showed it, with the scene drawn at its phase; then
// the fallbacks: a saved image of another scale and programs that cannot be built.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "frame_gen_internal.h"
#include "gl_fixture.h"
#include "gl_frame_gen_internal.h"
#include "gl_frame_gen_lockstep.h"
#include "gl_frame_gen_rp.h"
#include "gl_frame_gen_wall.h"
#include "gl_present_internal.h"
#include "gl_recorder.h"
#include "gl_renderer_frame_gen.h"
#include "gl_rth_internal.h"
#include "gpu_services.h"
#include "render_thread.h"

namespace {

constexpr int kW = 320, kH = 240;

// A generated frame as the window showed it, with the frames of its source and other lists
// and its fraction between them.
struct Sample {
    std::vector<uint8_t> window;
    double src_frame, other_frame, t;
    uint64_t flip;
    uint32_t needles, prims;
    int needle_flagged, wall_flagged;
    // Real regions copied under the frame, and whether reprojection could skip that copy (the
    // newer list as the source, an accepted fit and its saved image).
    uint64_t copies;
    int skippable;
};

struct Record {
    std::mutex mu;
    std::map<std::pair<float, float>, int> frame_of;   // a list's first vertex: its frame
    std::vector<Sample> samples;
    int refused = 0, other_scale = -1;
    uint64_t copies = 0;   // real regions copied under every frame drawn
};
Record g_rec;

int frame_of(const FgList *l) {
    if (!l || !l->prims.count) return -1;
    auto it = g_rec.frame_of.find({l->prims.p[0].sx[0], l->prims.p[0].sy[0]});
    return it == g_rec.frame_of.end() ? -1 : it->second;
}

// The renderer's own drawing of the job, then the window read back.
int measured_draw(const FgDrawJob *job) {
    std::lock_guard<std::mutex> g(g_rec.mu);
    if (g_rec.other_scale < 0 && job->reproject && job->fit) {   // a saved image of another scale
        const FgList *l = fg_list(job->source);
        GLuint fbo = gl_fg_surface()->fbo;
        g_rec.other_scale = l ? fg_reproject(*job, job->t, fbo, l->x, 0, l->w, l->h, 0, g_glr.hr_scale + 1) : 2;
    }
    const uint64_t copies = gl_fg_region_copies();
    const int skippable = job->reproject && job->fit && !job->source_older && gl_fg_saved_of(job->source);
    const int drawn = gl_fg_replay_frame(job);
    g_rec.copies += gl_fg_region_copies() - copies;
    if (!drawn) {
        g_rec.refused++;
        return 0;
    }
    Sample s{};
    s.window.resize((size_t)kW * kH * 4);
    gl_present_read_window(s.window.data());
    s.src_frame = frame_of(fg_list(job->source));
    s.other_frame = frame_of(fg_list(job->other));
    s.t = job->t;
    s.flip = fg_flip_count();
    s.copies = gl_fg_region_copies() - copies;
    s.skippable = skippable;
    const uint8_t *needle = rp_needles(&s.needles);
    s.prims = fg_list(job->source)->prims.count;
    if (needle && s.needles == s.prims && s.prims) {
        s.needle_flagged = needle[s.prims - 1];
        for (uint32_t i = 0; i + 1 < s.prims; ++i) s.wall_flagged += needle[i] != 0;
    }
    g_rec.samples.push_back(std::move(s));
    return 1;
}

// The window's pixel at guest (x, y) (the window shows the display at 1:1).
const uint8_t *pixel(const std::vector<uint8_t> &w, int x, int y) { return &w[((size_t)y * kW + x) * 4]; }

int shader_refused;
decltype(g_gl.CompileShader) g_real_compile;
void refusing_compile(GLuint sh) {
    if (!shader_refused) g_real_compile(sh);   // not compiled: its status says so
}
void *refusing_shaders(const char *name, void *loaded) {
    if (std::strcmp(name, "CompileShader") != 0) return loaded;
    g_real_compile = reinterpret_cast<decltype(g_real_compile)>(loaded);
    return reinterpret_cast<void *>(&refusing_compile);
}

class GlFrameGenReproject : public GlTest {
protected:
    void SetUp() override {
        lockstep_start();
        std::lock_guard<std::mutex> g(g_rec.mu);
        g_rec.frame_of.clear();
        g_rec.samples.clear();
        g_rec.refused = 0;
        g_rec.other_scale = -1;
        g_rec.copies = 0;
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_frame_generation(0);
        gl_frame_gen_set_draw(nullptr);
        gr_set_backend(0);
        GlTest::TearDown();
        fg_set_ops(nullptr);
        fg_state_reset();
        rt_set_clock(nullptr);
        shader_refused = 0;
    }
    bool start_window(void) {
        if (!start(1)) return false;
        if (gl_present_offscreen_window(kW, kH) != 1) {
            ADD_FAILURE() << "no offscreen window";
            return false;
        }
        return true;
    }
    // Generation by reprojection forced on the render thread, a 30 fps game on a 120 Hz display.
    bool run(void) {
        return start_window() && lockstep_generation_on(measured_draw, 1);
    }
    void frames(int count) {
        for (int f = 0; f < count; ++f) {
            const int *buf = f % 2 ? kBufB : kBufA;
            {
                std::lock_guard<std::mutex> g(g_rec.mu);
                g_rec.frame_of[wall_key(f)] = f;
            }
            draw_scene(GL_RT_BACKEND, buf, f, true);
            for (int v = 0; v < 2; ++v)
                lockstep_vblank([buf] { gl_renderer_present_vram(buf[0], buf[1], buf[2], buf[3], 0, 0); });
        }
    }
    // The window showing the scene at frame, drawn directly (the renderer set up afresh first).
    std::vector<uint8_t> picture(double frame) {
        draw_scene(GL_BACKEND, kBufA, frame, false);
        gl_renderer_present_vram(0, 0, kW, kH, 0, 0);
        std::vector<uint8_t> out((size_t)kW * kH * 4);
        EXPECT_EQ(gl_present_read_window(out.data()), 1);
        return out;
    }
    FgRpStats stats(void) {
        FgRpStats s{};
        rp_stats(&s);
        return s;
    }
};

TEST_F(GlFrameGenReproject, GeneratedFramesLieNearerThePictureAtTheirPhaseThanEitherRealFrame) {
    if (!run()) return;
    frames(8);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(g_gl.GetError(), (GLenum)GL_NO_ERROR);
    const FgRpStats st = stats();
    std::vector<Sample> samples;
    {
        std::lock_guard<std::mutex> g(g_rec.mu);
        samples = g_rec.samples;
        EXPECT_EQ(g_rec.refused, 0);
        EXPECT_EQ(g_rec.other_scale, 0) << "a saved image of another scale is refused";
    }
    ASSERT_GE(samples.size(), 6u);
    EXPECT_EQ(st.fallback, 1) << "the refusal was counted";
    EXPECT_EQ(st.frames, (int)samples.size()) << "every frame was reprojected";
    EXPECT_GT(st.older, 0);
    // One z pass a real frame, whatever the number of frames generated from it.
    std::set<uint64_t> flips;
    for (const Sample &s : samples) flips.insert(s.flip);
    EXPECT_EQ(st.zpasses, (int)flips.size());
    EXPECT_LT(st.zpasses, st.frames);
    // The real region is copied only where the warp's base does not cover it.
    int skipped = 0;
    for (const Sample &s : samples) {
        EXPECT_EQ(s.copies, s.skippable ? 0u : 1u) << "flip " << s.flip << " at " << s.t;
        skipped += s.skippable;
    }
    EXPECT_GT(skipped, 0);
    gl_renderer_set_frame_generation(0);
    gr_set_backend(0);
    gl_renderer_shutdown();
    if (!start_window()) return;
    for (const Sample &s : samples) {
        ASSERT_GE(s.src_frame, 0);
        ASSERT_GE(s.other_frame, 0);
        const double at = s.other_frame + s.t * (s.src_frame - s.other_frame);
        SCOPED_TRACE(testing::Message() << "frames " << s.other_frame << " -> " << s.src_frame << " at " << s.t);
        const std::vector<uint8_t> want = picture(at), src = picture(s.src_frame), other = picture(s.other_frame);
        const double e = mae(s.window, want, kW, 0, kW);
        EXPECT_LT(e, mae(src, want, kW, 0, kW));
        EXPECT_LT(e, mae(other, want, kW, 0, kW));
        // The HUD bar is exact; the needle is drawn again where it stands at t, and only it is
        // a needle.
        for (int y = kHud[1]; y < kHud[1] + kHud[3]; ++y)
            for (int x = kHud[0]; x < kHud[0] + kHud[2]; ++x)
                ASSERT_EQ(std::memcmp(pixel(s.window, x, y), pixel(want, x, y), 3), 0) << x << ", " << y;
        EXPECT_EQ(s.needles, s.prims);
        EXPECT_EQ(s.needle_flagged, 1);
        EXPECT_EQ(s.wall_flagged, 0);
        const int nx = (int)std::lround(needle_x(at)) + 1, ny = 203;
        EXPECT_EQ(std::memcmp(pixel(s.window, nx, ny), pixel(want, nx, ny), 3), 0);
        EXPECT_GT(pixel(s.window, nx, ny)[0], 200);   // the needle's own colour
    }
    gr_set_backend(0);
    gl_renderer_shutdown();
}

// Programs that cannot be built: the frames are drawn by replay and the method becomes replay.
TEST_F(GlFrameGenReproject, ProgramsThatCannotBeBuiltLeaveTheFramesToTheReplay) {
    gl_api_set_filter(refusing_shaders);
    if (!run()) return;
    shader_refused = 1;
    testing::internal::CaptureStdout();   // the compile failures' lines
    frames(6);
    gl_renderer_render_thread_stop();
    testing::internal::GetCapturedStdout();
    shader_refused = 0;
    EXPECT_EQ(stats().frames, 0);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 0);
    EXPECT_GT(generated(), 0u) << "the replay drew them";
    std::lock_guard<std::mutex> g(g_rec.mu);
    EXPECT_EQ(g_rec.refused, 0);
    EXPECT_EQ(g_rec.copies, g_rec.samples.size()) << "each over its real frame's region";
}

// A z target that cannot be made (its depth-stencil refused): each frame falls back, counted,
// to the full replay of the real frame copied back.
TEST_F(GlFrameGenReproject, AZTargetThatCannotBeMadeFallsBackToTheReplay) {
    gl_api_set_filter(refusing_renderbuffers);
    g_refuse_renderbuffer_width = 2 * kW;
    if (!run()) return;
    frames(6);
    gl_renderer_render_thread_stop();
    g_refuse_renderbuffer_width = 0;
    const FgRpStats st = stats();
    EXPECT_EQ(st.frames, 0);
    EXPECT_GT(st.fallback, 0);
    EXPECT_EQ((uint64_t)st.fallback, generated() + 1) << "every frame replayed instead, and the probe of another scale";
    std::lock_guard<std::mutex> g(g_rec.mu);
    EXPECT_EQ(g_rec.copies, g_rec.samples.size()) << "the real region copied back under each";
    int skippable = 0;
    for (const Sample &s : g_rec.samples) skippable += s.skippable;
    EXPECT_GT(skippable, 0) << "frames whose first copy was skipped";
    EXPECT_EQ(gl_renderer_frame_generation_method(), 1);
}

// The depth scale of triangles with both a source and per-vertex depths: the median of the
// ratios, or exactly 1 with fewer than 16 of them.
TEST(GlFrameGenReprojectDepth, TheDepthScaleIsTheMedianRatioOrOneWithFewerThanSixteen) {
    for (const uint32_t prims : {5u, 6u, 9u}) {
        std::vector<FgPrim> p(prims);
        std::vector<float> ratios;
        for (uint32_t i = 0; i < prims; ++i)
            for (int k = 0; k < 3; ++k) {
                const float r = 1.0f + 0.25f * (float)((i * 3 + k) * 7 % 17);
                p[i].src[k] = 1 + i * 3 + k;
                p[i].dz[k] = 100;
                p[i].v[3 * k + 2] = 100 * r;
                ratios.push_back(r);
            }
        FgList l{};
        l.prims = FgPrimList{p.data(), prims, prims};
        std::sort(ratios.begin(), ratios.end());
        const float want = ratios.size() > 15 ? ratios[ratios.size() / 2] : 1.0f;
        EXPECT_FLOAT_EQ(rp_pz_scale(l), want) << prims;
    }
}

}  // namespace

// Building the programs prepares the generation cost model: made once with its 2 s to 16 s
// back-off, outlier capping as the method says, the next 4 samples not counted; programs
// already built change nothing.
class GlFrameGenReprojectCost : public GlTest {
protected:
    void TearDown() override {
        GlTest::TearDown();
        fg_state_reset();
    }
};

TEST_F(GlFrameGenReprojectCost, BuildingTheProgramsSkipsFourSamplesWithCappingAsTheMethodSays) {
    if (!start(1)) return;
    for (const int method : {1, 0}) {
        SCOPED_TRACE(method);
        fg_state().reproject.store(method);
        rp_free();
        fg_state().cost.cold_left = 0;
        ASSERT_EQ(rp_resources(), 1);
        const FgCostModel &m = fg_state().cost;
        EXPECT_EQ(fg_state().cost_init, 1);
        EXPECT_EQ(m.base_backoff, 2.0);
        EXPECT_EQ(m.max_backoff, 16.0);
        EXPECT_EQ(m.cap_outliers, (uint32_t)method);
        EXPECT_EQ(m.cold_left, 4);
        fg_state().cost.ema = 0.25;   // a model in use is not made again
        fg_state().cost.cold_left = 0;
        ASSERT_EQ(rp_resources(), 1);
        EXPECT_EQ(m.cold_left, 0);
        EXPECT_EQ(m.ema, 0.25);
    }
    rp_free();
}
