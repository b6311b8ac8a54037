// Generation by reprojection of native-wide lists on llvmpipe with the render thread in
// lockstep: the wall scene drawn on the wide surface of display x 0 and shown by the wide
// present, the window showing the wide surface 1:1. Each generated frame, as the window showed
// it, lies nearer the scene drawn directly at its phase than either real frame, in the margins
// (the wall warped into the extra columns) and in the centre (the warped picture, not centred
// again from VRAM); images that are not the target's fall back and are counted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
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
#include "render_thread.h"

namespace {

constexpr int kWide = 424, kMargin = 52, kH = 240;

struct Sample {
    std::vector<uint8_t> window;
    int src_frame, other_frame;
    double t;
    uint64_t copies;
    int skippable;
};

// A target rectangle and scale fg_reproject is asked for beside the real one: not the image's.
struct Misfit {
    const char *what;
    int w, x_off, scale_add;
};
constexpr Misfit kMisfits[] = {
    {"two columns narrower", kWide - 2, kMargin, 0},
    {"another scale", kWide, kMargin, 1},
    {"the display's origin at 0", kWide, 0, 0},
    {"the plain display", 320, 0, 0},
};

struct Record {
    std::mutex mu;
    std::map<std::pair<float, float>, int> frame_of;
    std::vector<Sample> samples;
    int refused = 0, misfits_drawn = -1, image_w = 0, image_off = -1;
};
Record g_rec;

int frame_of(const FgList *l) {
    if (!l || !l->prims.count) return -1;
    auto it = g_rec.frame_of.find({l->prims.p[0].sx[0], l->prims.p[0].sy[0]});
    return it == g_rec.frame_of.end() ? -1 : it->second;
}

int measured_draw(const FgDrawJob *job) {
    std::lock_guard<std::mutex> g(g_rec.mu);
    const FgList *l = fg_list(job->source);
    const GlFgSaved *img = gl_fg_saved_of(job->source);
    if (g_rec.misfits_drawn < 0 && job->reproject && job->fit && l && img) {
        g_rec.image_w = img->w;
        g_rec.image_off = img->x_off;
        g_rec.misfits_drawn = 0;
        const int S = gl_fg_wide_surface()->scale, y0 = l->y < 0 ? 0 : l->y;
        for (const Misfit &m : kMisfits)
            g_rec.misfits_drawn += fg_reproject(*job, job->t, gl_fg_wide_surface()->fbo, 0, y0, m.w, l->h,
                                                (float)m.x_off, S + m.scale_add);
    }
    const uint64_t copies = gl_fg_region_copies();
    const int skippable = job->reproject && job->fit && !job->source_older && img;
    if (!gl_fg_replay_frame(job)) {
        g_rec.refused++;
        return 0;
    }
    Sample s{};
    s.window.resize((size_t)kWide * kH * 4);
    gl_present_read_window(s.window.data());
    s.src_frame = frame_of(l);
    s.other_frame = frame_of(fg_list(job->other));
    s.t = job->t;
    s.copies = gl_fg_region_copies() - copies;
    s.skippable = skippable;
    g_rec.samples.push_back(std::move(s));
    return 1;
}

const uint8_t *pixel(const std::vector<uint8_t> &w, int x, int y) { return &w[((size_t)y * kWide + x) * 4]; }

// Summed absolute errors against the reference over the margins' pixels that show the wall (not
// the background bg) in the reference and both real frames, and their count.
struct WallError {
    double gen, src, other;
    size_t pixels;
};
WallError margin_wall_error(const uint8_t bg[3], const std::vector<uint8_t> &gen, const std::vector<uint8_t> &want,
                            const std::vector<uint8_t> &src, const std::vector<uint8_t> &other) {
    const auto wall = [bg](const uint8_t *p) { return std::memcmp(p, bg, 3) != 0; };
    const auto diff = [](const uint8_t *a, const uint8_t *b) {
        return (double)(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
    };
    WallError e{};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kWide; ++x) {
            if (x >= kMargin && x < kWide - kMargin) continue;
            const uint8_t *w = pixel(want, x, y), *s = pixel(src, x, y), *o = pixel(other, x, y);
            if (!wall(w) || !wall(s) || !wall(o)) continue;
            e.gen += diff(pixel(gen, x, y), w), e.src += diff(s, w), e.other += diff(o, w);
            e.pixels++;
        }
    return e;
}

class GlFrameGenReprojectWide : public GlTest {
protected:
    void SetUp() override {
        lockstep_start();
        std::lock_guard<std::mutex> g(g_rec.mu);
        g_rec.frame_of.clear();
        g_rec.samples.clear();
        g_rec.refused = 0;
        g_rec.misfits_drawn = -1;
        g_rec.image_w = 0;
        g_rec.image_off = -1;
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_frame_generation(0);
        gl_frame_gen_set_draw(nullptr);
        GL_BACKEND.wide_disable_target();
        GL_BACKEND.wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        gl_renderer_set_display_aspect(4, 3);
        gr_set_backend(0);
        GlTest::TearDown();
        fg_set_ops(nullptr);
        fg_state_reset();
        rt_set_clock(nullptr);
    }
    // The window shows the wide surface 1:1 (its aspect is the configured one).
    bool start_window(int fast) {
        if (!start(1)) return false;
        gl_renderer_set_wide_fast(fast);
        gl_renderer_set_display_aspect(kWide, kH);
        if (gl_present_offscreen_window(kWide, kH) != 1) {
            ADD_FAILURE() << "no offscreen window";
            return false;
        }
        return true;
    }
    // Reprojection forced on the render thread, a 30 fps game on a 120 Hz display.
    bool run(int fast) {
        if (!start_window(fast) || !lockstep_generation_on(measured_draw, 1)) return false;
        GL_RT_BACKEND.wide_configure(kWide, kMargin);
        return true;
    }
    void frames(int count) {
        for (int f = 0; f < count; ++f) {
            const int *buf = f % 2 ? kBufB : kBufA;
            {
                std::lock_guard<std::mutex> g(g_rec.mu);
                g_rec.frame_of[wall_key(f)] = f;
            }
            draw_scene(GL_RT_BACKEND, buf, f, true, true);
            for (int v = 0; v < 2; ++v)
                lockstep_vblank([buf] { gl_renderer_present_wide_fbo(buf[0], buf[1], buf[3], 0); });
        }
    }
    // The background's colour as the window shows it.
    std::vector<uint8_t> background(void) {
        GL_BACKEND.set_draw_area(0, 0, 319, kH - 1);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, kH, kBack);
        GL_BACKEND.fill_rect(0, 0, 320, kH, kBack);
        EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, kH, 0), 1);
        std::vector<uint8_t> out((size_t)kWide * kH * 4);
        EXPECT_EQ(gl_present_read_window(out.data()), 1);
        return std::vector<uint8_t>(out.begin(), out.begin() + 3);
    }
    // The window showing the scene at frame drawn directly on the wide surface.
    std::vector<uint8_t> picture(double frame) {
        draw_scene(GL_BACKEND, kBufA, frame, false, true);
        EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, kH, 0), 1);
        std::vector<uint8_t> out((size_t)kWide * kH * 4);
        EXPECT_EQ(gl_present_read_window(out.data()), 1);
        return out;
    }
};

TEST_F(GlFrameGenReprojectWide, GeneratedWideFramesLieNearerThePictureAtTheirPhaseInTheMarginsAndTheCentre) {
    for (const int fast : {1, 0}) {
        SCOPED_TRACE(fast ? "fast wide mode" : "whole wide surface drawn");
        SetUp();
        if (!run(fast)) return;
        frames(8);
        gl_renderer_render_thread_stop();
        EXPECT_EQ(g_gl.GetError(), (GLenum)GL_NO_ERROR);
        FgRpStats st{};
        rp_stats(&st);
        std::vector<Sample> samples;
        {
            std::lock_guard<std::mutex> g(g_rec.mu);
            samples = g_rec.samples;
            EXPECT_EQ(g_rec.refused, 0);
            EXPECT_EQ(g_rec.image_w, kWide) << "the image is the wide surface's";
            EXPECT_EQ(g_rec.image_off, kMargin);
            EXPECT_EQ(g_rec.misfits_drawn, 0) << "an image that is not the target's is refused";
        }
        ASSERT_GE(samples.size(), 6u);
        EXPECT_EQ(st.fallback, (int)(sizeof kMisfits / sizeof kMisfits[0])) << "each refusal counted";
        EXPECT_EQ(st.frames, (int)samples.size()) << "every wide frame was reprojected";
        EXPECT_GT(st.older, 0) << "the other wide frame filled holes";
        int skipped = 0;
        for (const Sample &s : samples) {
            EXPECT_EQ(s.copies, s.skippable ? 0u : 1u) << "at " << s.t;
            skipped += s.skippable;
        }
        EXPECT_GT(skipped, 0) << "the real rows' copy is skipped under the warp";
        gl_renderer_set_frame_generation(0);
        gr_set_backend(0);
        gl_renderer_shutdown();
        if (!start_window(fast)) return;
        gr_set_backend(1);
        GL_BACKEND.wide_configure(kWide, kMargin);
        const std::vector<uint8_t> bg = background();
        int halves = 0;
        for (const Sample &s : samples) {
            ASSERT_GE(s.src_frame, 0);
            ASSERT_GE(s.other_frame, 0);
            const double at = s.other_frame + s.t * (s.src_frame - s.other_frame);
            SCOPED_TRACE(testing::Message() << "frames " << s.other_frame << " -> " << s.src_frame << " at " << s.t);
            const std::vector<uint8_t> want = picture(at), src = picture(s.src_frame), other = picture(s.other_frame);
            // The whole window, and the centre alone (in fast mode real frames compose it from
            // VRAM: composed again, it would be the unwarped or a stale picture).
            for (const auto &b : {std::pair<int, int>{0, kWide}, std::pair<int, int>{kMargin, kWide - kMargin}}) {
                SCOPED_TRACE(testing::Message() << "columns " << b.first << " to " << b.second);
                const double e = mae(s.window, want, kWide, b.first, b.second);
                EXPECT_LT(e, mae(src, want, kWide, b.first, b.second));
                EXPECT_LT(e, mae(other, want, kWide, b.first, b.second));
            }
            // The margins' pixels the wall covers in all three pictures are warped too (where it
            // uncovers the background, the static background stays, as in the display): never
            // further than the further real frame, and nearer than both half-way between them,
            // where a margin left from either would not be (off half-way, the nearer real frame
            // may be within the warp's pixel rounding of the picture there).
            const WallError m = margin_wall_error(bg.data(), s.window, want, src, other);
            EXPECT_GT(m.pixels, 1000u);
            EXPECT_LT(m.gen, std::max(m.src, m.other));
            if (std::fabs(s.t - 0.5) < 0.1) {
                EXPECT_LT(m.gen, m.src);
                EXPECT_LT(m.gen, m.other);
                halves++;
            }
            // The HUD bar exact and the needle drawn again where it stands, at the display's
            // place in the wide surface.
            for (int y = kHud[1]; y < kHud[1] + kHud[3]; ++y)
                for (int x = kMargin + kHud[0]; x < kMargin + kHud[0] + kHud[2]; ++x)
                    ASSERT_EQ(std::memcmp(pixel(s.window, x, y), pixel(want, x, y), 3), 0) << x << ", " << y;
            const int nx = kMargin + (int)std::lround(needle_x(at)) + 1, ny = 203;
            EXPECT_EQ(std::memcmp(pixel(s.window, nx, ny), pixel(want, nx, ny), 3), 0);
            EXPECT_GT(pixel(s.window, nx, ny)[0], 200);
        }
        EXPECT_GT(halves, 0);
        gl_renderer_set_wide_fast(1);
        gr_set_backend(0);
        gl_renderer_shutdown();
    }
}

}  // namespace
