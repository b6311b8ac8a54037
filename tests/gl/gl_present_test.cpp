// Presentation into an off-screen window on the EGL context (and once into a game window under
// Xvfb): the present rule (nearest, half a
// texel inset) against the software rasteriser's VRAM, skipped and forced presents, CPU frames,
// blank and held frames, the ring, the bezel, scanlines and the fitting rules.
#include <SDL3/SDL.h>

#include <cmath>
#include <cstdlib>

#include "gl_fixture.h"
#include "gl_hold.h"
#include "gl_present_internal.h"

namespace {

class GlPresent : public GlTest {
protected:
    void TearDown() override {
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_post_gamma(1.0f);
        gl_renderer_set_bezel(nullptr, 0, 0);
        GlTest::TearDown();
    }
    bool open(int W, int H, int scale = 1) {
        if (!start(scale)) return false;
        m_w = W;
        m_h = H;
        return gl_present_offscreen_window(W, H) == 1;
    }
    std::vector<uint8_t> window(void) {
        std::vector<uint8_t> px((size_t)m_w * m_h * 4);
        EXPECT_EQ(gl_present_read_window(px.data()), 1);
        return px;
    }
    // A 320 x 240 picture at (0, 0) drawn by both renderers: bands of fills and a Gouraud
    // triangle, so neighbouring texels differ.
    std::vector<uint16_t> draw_scene(void) {
        std::vector<uint16_t> ref(kVramWords, 0);
        uint32_t seed = 1234;
        for (int i = 0; i < 40; i++) {
            seed = seed * 1103515245u + 12345u;
            GpuOp fill{};
            fill.kind = GOP_FILL;
            fill.cls = GCLASS_EXACT;
            const int a[5] = {(i % 8) * 40, (i / 8) * 48, 40, 48, (int)((seed >> 8) & 0x7FFF)};
            for (int k = 0; k < 5; k++) fill.a[k] = a[k];
            gl_apply_both(fill, ref, vram);
        }
        GpuOp poke{};
        poke.kind = GOP_TRANSFER;
        poke.cls = GCLASS_EXACT;
        poke.a[0] = 100, poke.a[1] = 100, poke.a[2] = 64, poke.a[3] = 64;
        poke.pixels.resize(64 * 64);
        for (size_t i = 0; i < poke.pixels.size(); i++) poke.pixels[i] = (uint16_t)(i * 2654435761u >> 17);
        gl_apply_both(poke, ref, vram);
        return ref;
    }
    int m_w = 0, m_h = 0;
};

// The colour a surface texel of 5-bit components shows (accurate blending: k·8).
bool texel_matches(const uint8_t *px, uint16_t word) {
    for (int c = 0; c < 3; c++)
        if (px[c] >> 3 != ((word >> (5 * c)) & 31)) return false;
    return true;
}

TEST_F(GlPresent, A320x240DisplayIn1280x960IsTheOracleSampledByThePresentRule) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(open(1280, 960, scale));
        const std::vector<uint16_t> ref = draw_scene();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        const std::vector<uint8_t> px = window();
        // Window pixel j samples source x = j·(320 - 2·inset)/1280 + inset, inset 0.5 / scale.
        const double inset = scale >= 2 ? 0.5 / scale : 0.5;
        int bad = 0;
        for (int j = 0; j < 960; j++)
            for (int i = 0; i < 1280; i++) {
                const double sx = inset + (320.0 - 2 * inset) * (i + 0.5) / 1280.0;
                const double sy = inset + (240.0 - 2 * inset) * (j + 0.5) / 960.0;
                const uint16_t word = ref[(size_t)(int)sy * 1024 + (int)sx];
                if (!texel_matches(&px[((size_t)j * 1280 + i) * 4], word) && bad++ < 3)
                    ADD_FAILURE() << "window (" << i << ", " << j << ") from (" << sx << ", " << sy << ")";
            }
        EXPECT_EQ(bad, 0);
        gl_renderer_shutdown();
    }
}

TEST_F(GlPresent, AnUnchangedPresentIsSkippedUntilVramChangesOrItIsInvalidated) {
    ASSERT_TRUE(open(640, 480));
    draw_scene();
    gl_renderer_present_probe_reset();
    // Set-up forces the first presents.
    int forced = -1;
    uint64_t swaps = 0, skipped = 0, marks = 0;
    for (int i = 0; i < 9; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_probe_take(&swaps, &skipped, &marks, &forced);
    EXPECT_EQ(skipped, 8u) << "the first drew, the rest showed the same clean rectangle";
    EXPECT_EQ(swaps, 1u);
    EXPECT_EQ(forced, 0);

    // A skipped present makes no GL call: with every entry point gone it still returns.
    const uint64_t ring = gl_renderer_pres_total();
    const GlApi api = g_gl;
    std::memset(&g_gl, 0, sizeof g_gl);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    g_gl = api;
    EXPECT_EQ(gl_renderer_pres_total(), ring);

    // A fill outside the rectangle keeps it clean; one inside makes the next present draw.
    GL_BACKEND.fill_rect(512, 0, 16, 16, 0x1F);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(gl_renderer_pres_total(), ring);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 240), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(512, 0, 1, 1), 1);
    GL_BACKEND.fill_rect(300, 200, 8, 8, 0x3E0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(gl_renderer_pres_total(), ring + 1);

    // Invalidation: the next 8 presents all draw, then skipping resumes.
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "the held frame is forgotten";
    for (int i = 0; i < 9; i++) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(gl_renderer_pres_total(), ring + 9);
    // A rectangle wholly outside VRAM is clean and clears nothing.
    gl_renderer_present_vram(2000, 0, 320, 240, 0, 1);
    gl_renderer_present_vram(2000, 0, 320, 240, 0, 1);
    EXPECT_EQ(gl_renderer_pres_total(), ring + 10);
    EXPECT_EQ(gl_renderer_present_rect_dirty(512, 0, 1, 1), 1);
}

TEST_F(GlPresent, TheRingHoldsTheLast4096PresentsWithTheirRectangles) {
    ASSERT_TRUE(open(64, 48));
    const uint64_t base = gl_renderer_pres_total();
    for (int i = 0; i < 4100; i++) gl_renderer_present_blank();
    const uint64_t total = gl_renderer_pres_total();
    EXPECT_EQ(total, base + 4100);
    GlPresentRecord r{};
    EXPECT_EQ(gl_renderer_pres_get(total, &r), 0);
    EXPECT_EQ(gl_renderer_pres_get(total - 4097, &r), 0) << "overwritten";
    ASSERT_EQ(gl_renderer_pres_get(total - 4096, &r), 1);
    ASSERT_EQ(gl_renderer_pres_get(total - 1, &r), 1);
    EXPECT_EQ(r.path, 3);
    EXPECT_EQ(r.dst[2], 64);
    EXPECT_EQ(r.dst[3], 48);
    gl_renderer_present_vram(8, 16, 320, 240, 0, 1);
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.path, 0);
    EXPECT_EQ(r.src[0], 8);
    EXPECT_EQ(r.src[1], 16);
    EXPECT_EQ(r.src[2], 320);
    EXPECT_EQ(r.dst[2], 64);
    EXPECT_EQ(r.dst[3], 48);
}

TEST_F(GlPresent, CpuFramesFitShortAndNarrowFramesAndBlankAndHeldFramesRedraw) {
    ASSERT_TRUE(open(1280, 960));
    // Room for the 240 lines of the second frame; the first shows 160 of them.
    std::vector<uint32_t> frame(320 * 240, 0xFF00FF00u);
    gl_renderer_present(frame.data(), 320, 160, 0, 1, 0, nullptr);
    GlPresentRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.path, 2);
    EXPECT_EQ(r.dst[0], 0);
    EXPECT_EQ(r.dst[1], 160);
    EXPECT_EQ(r.dst[2], 1280);
    EXPECT_EQ(r.dst[3], 640) << "160 lines of 240: 640 of 960, centred";
    std::vector<uint8_t> px = window();
    auto at = [&](int x, int y) { return &px[((size_t)y * 1280 + x) * 4]; };
    EXPECT_EQ(at(640, 159)[1], 0) << "black above";
    EXPECT_EQ(at(640, 160)[1], 255) << "green from y 160";
    EXPECT_EQ(at(640, 799)[1], 255);
    EXPECT_EQ(at(640, 800)[1], 0);

    // Only the visible columns: 256 of 320 shown over 1024 pixels.
    gl_renderer_present(frame.data(), 320, 240, 0, 1, 256, nullptr);
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.dst[2], 1024);

    // The held frame is the window as drawn; a blank present turns it black.
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    px = window();
    EXPECT_EQ(at(100, 500)[1], 255);
    EXPECT_EQ(at(1100, 500)[1], 0);
    gl_renderer_present_blank();
    px = window();
    EXPECT_EQ(at(100, 500)[1], 0);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    px = window();
    EXPECT_EQ(at(100, 500)[1], 0);
}

TEST_F(GlPresent, ScanlinesDarkenLineEdgesAtTheirStrengthAndTurnOffExactly) {
    ASSERT_TRUE(open(1280, 960));
    draw_scene();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const std::vector<uint8_t> plain = window();
    EXPECT_EQ(gl_renderer_set_scanlines(1, 2.0f), 1);
    float strength = 0;
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_EQ(strength, 1.0f) << "clamped to 1";
    gl_renderer_set_scanlines(1, 0.5f);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const std::vector<uint8_t> lined = window();
    // Four window rows a line: v·512 runs over a native line, beam = sin(pi·fract(v·512)).
    int bad = 0;
    for (int j = 0; j < 960; j += 7)
        for (int i = 3; i < 1280; i += 97) {
            const double v = (0.5 + 239.0 * (j + 0.5) / 960.0);
            const double beam = std::sin(3.14159265 * (v - std::floor(v)));
            const double factor = 1.0 - 0.5 * (1.0 - beam);
            for (int c = 0; c < 3; c++) {
                const size_t k = ((size_t)j * 1280 + i) * 4 + c;
                if (std::fabs(lined[k] - plain[k] * factor) > 1.5 && bad++ < 3)
                    ADD_FAILURE() << "(" << i << ", " << j << ") plain " << (int)plain[k] << " lined "
                                  << (int)lined[k] << " factor " << factor;
            }
        }
    EXPECT_EQ(bad, 0);
    gl_renderer_set_scanlines(0, 0.5f);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(window(), plain) << "off again: the picture exactly as before";
}

TEST_F(GlPresent, TheBezelNeedsAContextAndIsDrawnWhereThePictureLeavesAMargin) {
    const uint8_t red[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(gl_renderer_set_bezel(red, 2, 2), 0) << "no context";
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1) << "removing needs none";
    ASSERT_TRUE(open(1280, 720));
    EXPECT_EQ(gl_renderer_set_bezel(red, 2, 2), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    draw_scene();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    std::vector<uint8_t> px = window();
    EXPECT_EQ(px[(360 * 1280 + 10) * 4], 255) << "bezel in the pillarbox margin";
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    px = window();
    EXPECT_EQ(px[(360 * 1280 + 10) * 4], 0) << "black margin again";
}

TEST(GlPresentRules, FittingGammaAndTheWideAspectLimit) {
    struct FitCase {
        int W, H, num, den, x, y, w, h;
    };
    const FitCase fits[] = {{1280, 960, 4, 3, 0, 0, 1280, 960},  {1280, 720, 4, 3, 160, 0, 960, 720},
                            {1280, 1024, 4, 3, 0, 32, 1280, 960}, {1280, 960, 0, 3, 0, 0, 1280, 960},
                            {1920, 1080, 16, 9, 0, 0, 1920, 1080}};
    for (const FitCase &c : fits) {
        const GlFit f = gl_present_fit(c.W, c.H, c.num, c.den);
        EXPECT_EQ(f.x, c.x);
        EXPECT_EQ(f.y, c.y);
        EXPECT_EQ(f.w, c.w);
        EXPECT_EQ(f.h, c.h);
    }
    gl_renderer_set_post_gamma(1.004f);
    EXPECT_EQ(gl_renderer_get_post_gamma(), 1.0f);
    gl_renderer_set_post_gamma(0.2f);
    EXPECT_EQ(gl_renderer_get_post_gamma(), 0.5f);
    gl_renderer_set_post_gamma(NAN);
    EXPECT_EQ(gl_renderer_get_post_gamma(), 1.0f);
    gl_renderer_set_post_gamma(9.0f);
    EXPECT_EQ(gl_renderer_get_post_gamma(), 3.0f);
    gl_renderer_set_post_gamma(1.0f);

    // Without a context the limit is unknown: nothing is narrowed.
    int num = 21, den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 0);
    GL_BACKEND.set_scale(1);
    setenv("PSX_GL_MAX_DIM", "4096", 1);
    ASSERT_EQ(gl_renderer_init_surfaceless(), 1);
    unsetenv("PSX_GL_MAX_DIM");
    // 4096 / 8 = 512 columns at most: 21:9 needs 560, narrowed to 2044:960 = 511:240.
    ASSERT_EQ(g_glr.gl_max_dim, 4096);
    g_glr.out_scale = 8;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 1);
    EXPECT_EQ(num, 511);
    EXPECT_EQ(den, 240);
    num = 16, den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 0) << "426 columns fit";
    g_glr.out_scale = 16;
    num = 16, den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 1) << "16 x 512 passes the limit: 4:3";
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 3);
    gl_renderer_shutdown();
}

}  // namespace

namespace {

// The same present rule on a real game window (SDL3, X11 under Xvfb): the window's back buffer,
// read before the swap through the renderer's before-swap hook, is the oracle sampled by it.
std::vector<uint8_t> s_window_shot;
void shoot(int W, int H) {
    s_window_shot.assign((size_t)W * H * 4, 0);
    if (!gl_renderer_read_window(s_window_shot.data())) s_window_shot.clear();
}

// A hidden game window of W x H under the X display (false, the test skipped, without one).
SDL_Window *game_window(int W, int H) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        ADD_FAILURE() << SDL_GetError();
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window *window = SDL_CreateWindow("present", W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    EXPECT_NE(window, nullptr) << SDL_GetError();
    return window;
}

void close_game_window(SDL_Window *window) {
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    SDL_Quit();
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
}

TEST_F(GlPresent, OnAGameWindowThePresentIsTheOracleSampledByThePresentRule) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    SDL_Window *window = game_window(1280, 960);
    ASSERT_NE(window, nullptr);
    gl_renderer_set_dithering(0);
    gl_renderer_set_accurate_blending(1);
    GL_BACKEND.set_scale(1);
    ASSERT_EQ(gl_renderer_init_context(window), 1);
    vram = gpu_get_vram();
    std::memset(vram, 0, kVramWords * 2);
    GL_BACKEND.init(vram);
    m_w = 1280;
    m_h = 960;
    static const GlRendererHooks hooks = {nullptr, nullptr, nullptr, shoot, nullptr, nullptr};
    gl_renderer_set_hooks(&hooks);
    const std::vector<uint16_t> ref = draw_scene();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_set_hooks(nullptr);
    ASSERT_EQ(s_window_shot.size(), (size_t)1280 * 960 * 4);
    int bad = 0;
    for (int j = 0; j < 960; j++)
        for (int i = 0; i < 1280; i++) {
            const double sx = 0.5 + 319.0 * (i + 0.5) / 1280.0, sy = 0.5 + 239.0 * (j + 0.5) / 960.0;
            const uint16_t word = ref[(size_t)(int)sy * 1024 + (int)sx];
            if (!texel_matches(&s_window_shot[((size_t)j * 1280 + i) * 4], word) && bad++ < 3)
                ADD_FAILURE() << "window (" << i << ", " << j << ")";
        }
    EXPECT_EQ(bad, 0);
    close_game_window(window);
}

// Window mode (a 1x surface, the display's tile at 4x) and a native-wide surface at 3x, each on
// a window its picture fills exactly: every window pixel is the picture's pixel at the same
// place (the capture read back as the host picture is).
TEST_F(GlPresent, OnAGameWindowTheWindowTileAndTheWideSurfaceArePresentedOneToOne) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    struct Case {
        const char *name;
        int wide, scale, W, H;
    };
    for (const Case c : {Case{"window tile", 0, 4, 1280, 960}, Case{"native-wide", 1, 3, 1344, 720}}) {
        SCOPED_TRACE(c.name);
        SDL_Window *window = game_window(c.W, c.H);
        ASSERT_NE(window, nullptr);
        gl_renderer_set_dithering(0);
        gl_renderer_set_accurate_blending(1);
        if (!c.wide) {
            setenv("PSX_GL_HIRES_WINDOW", "1", 1);
            setenv("PSX_GL_MAX_DIM", "2048", 1);
        }
        GL_BACKEND.set_scale(c.scale);
        ASSERT_EQ(gl_renderer_init_context(window), 1);
        unsetenv("PSX_GL_HIRES_WINDOW");
        unsetenv("PSX_GL_MAX_DIM");
        EXPECT_EQ(g_glr.hiw, c.wide ? 0 : 1);
        vram = gpu_get_vram();
        std::memset(vram, 0, kVramWords * 2);
        GL_BACKEND.init(vram);
        m_w = c.W;
        m_h = c.H;
        if (c.wide) {
            gl_renderer_set_display_aspect(448, 240);
            GL_BACKEND.wide_configure(448, 64);
            GL_BACKEND.wide_set_target(0);
            GL_BACKEND.wide_clear(0, 0, 240, 0x0C63);
        }
        draw_scene();
        GL_BACKEND.draw_flat_triangle(10, 10, 300, 50, 100, 230, 0x03FF);   // edges finer than a native pixel
        if (c.wide) {
            GL_BACKEND.draw_flat_triangle(-60, 10, 30, 40, -30, 200, 0x7C1F);
            GL_BACKEND.draw_flat_rect(300, 60, 70, 50, 0x03E0);
        }
        const int pw = c.W, ph = c.H;
        std::vector<uint32_t> want((size_t)pw * ph);
        if (c.wide) ASSERT_EQ(GL_BACKEND.render_wide_display(want.data(), pw * 4, 0, 0, 240), pw * ph);
        else ASSERT_EQ(GL_BACKEND.render_display_hires(want.data(), pw * 4, 0, 0, 320, 240), pw * ph);
        static const GlRendererHooks hooks = {nullptr, nullptr, nullptr, shoot};
        gl_renderer_set_hooks(&hooks);
        if (c.wide) EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        else gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_set_hooks(nullptr);
        ASSERT_EQ(s_window_shot.size(), (size_t)pw * ph * 4);
        int bad = 0;
        for (size_t i = 0; i < want.size(); i++)
            if (gl_host_pixel(&s_window_shot[i * 4]) != want[i] && bad++ < 3)
                ADD_FAILURE() << "window (" << i % pw << ", " << i / pw << ")";
        EXPECT_EQ(bad, 0);
        if (c.wide) {
            EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 0) << "no surface for another display";
            gl_renderer_set_display_aspect(4, 3);
        }
        // One video session for both windows: SDL's X11 driver does not always start again in
        // the same process once it has quit.
        gl_renderer_shutdown();
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
}

}  // namespace

// The on-screen layers: a message box and a volume bar of two-row patterns (so a flip or an
// off-by-one scale shows), a rewind strip and, alone, a host menu; every window pixel is
// compared with the layers painted in order over the black of a blank present.
struct LayerImage {
    std::vector<uint32_t> px;
    int w, h;
};
LayerImage pattern(int w, int h, uint32_t top, uint32_t bottom) {
    LayerImage im{std::vector<uint32_t>((size_t)w * h), w, h};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) im.px[(size_t)y * w + x] = y < h / 2 ? top : bottom ^ (uint32_t)x;
    return im;
}

TEST(GlOsdRules, LayerScaleAndMarginFollowTheWindowHeight) {
    const int cases[][3] = {{1, 1, 8}, {479, 1, 8}, {480, 1, 8}, {959, 1, 8}, {1080, 2, 16}, {4319, 8, 64},
                            {4320, 8, 64}, {9000, 8, 64}};
    for (const auto &c : cases) {
        int s = 0, m = 0;
        gl_osd_layer_scale(c[0], &s, &m);
        EXPECT_EQ(s, c[1]) << c[0];
        EXPECT_EQ(m, c[2]) << c[0];
    }
}

TEST_F(GlPresent, OsdLayersLandAtTheirPlacesScaledAndClippedReplacingAlpha) {
    const LayerImage msg = pattern(60, 20, 0x80FF0000u, 0xFF00FF00u), vol = pattern(40, 100, 0xFF0000FFu, 0xFFFFFF00u);
    const LayerImage strip{std::vector<uint32_t>(64 * 30, 0xFF208040u), 64, 30};
    struct Case {
        int W, H;
        float slide;
        int s, msg_x, vol_x, vol_y, strip_d;
    };
    const Case cases[] = {
        {1920, 1080, 1.0f, 2, 16, 1824, 440, 67},   // scale 2, margin 16; the strip 1080·30/480 high
        {640, 479, 0.5f, 1, 8, 592, 189, 29},       // scale 1, margin 8; the strip half shown
        {60, 96, 1.0f, 1, 8, 12, 8, 30},   // the message clipped at the right edge, the bar at the bottom
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.W);
        ASSERT_TRUE(open(c.W, c.H));
        gl_renderer_present_blank();
        GlOsdLayers l{};
        l.image[GL_OSD_MESSAGE] = {msg.px.data(), msg.w, msg.h};
        l.image[GL_OSD_VOLUME] = {vol.px.data(), vol.w, vol.h};
        l.image[GL_OSD_REWIND] = {strip.px.data(), strip.w, strip.h};
        l.slide = c.slide;
        gl_renderer_draw_osd_layers(&l, c.W, c.H);
        std::vector<uint32_t> want((size_t)c.W * c.H, 0xFF000000u);
        auto paint = [&](const LayerImage &im, int x, int y, int s) {
            for (int j = 0; j < im.h * s; j++)
                for (int i = 0; i < im.w * s; i++)
                    if (x + i < c.W && y + j < c.H) want[(size_t)(y + j) * c.W + x + i] = im.px[(size_t)(j / s) * im.w + i / s];
        };
        paint(msg, c.msg_x, c.msg_x, c.s);
        paint(vol, c.vol_x, c.vol_y, c.s);
        const int shown = (int)(c.strip_d * c.slide + 0.5f);
        for (int y = c.H - shown; y < c.H && y < c.H - shown + c.strip_d; y++)
            for (int x = 0; x < c.W; x++) want[(size_t)y * c.W + x] = strip.px[0];
        const std::vector<uint8_t> px = window();
        int bad = 0;
        for (int y = 0; y < c.H; y++)
            for (int x = 0; x < c.W; x++) {
                const uint8_t *p = &px[((size_t)y * c.W + x) * 4];
                const uint32_t got = (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
                if (got != want[(size_t)y * c.W + x] && bad++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got << " want " << want[(size_t)y * c.W + x];
            }
        EXPECT_EQ(bad, 0);
        gl_renderer_shutdown();
    }
}

TEST_F(GlPresent, TheHostMenuCoversTheWindowAndNothingIsDrawnWithoutPixels) {
    ASSERT_TRUE(open(320, 240));
    gl_renderer_present_blank();
    GlOsdLayers l{};
    l.image[GL_OSD_MESSAGE] = {nullptr, 60, 20};
    l.image[GL_OSD_VOLUME] = {nullptr, 40, 100};
    gl_renderer_draw_osd_layers(&l, 320, 240);
    for (uint8_t v : window()) ASSERT_TRUE(v == 0 || v == 255) << "still black";
    const uint32_t menu[4] = {0xFF112233u, 0xFF112233u, 0xFF445566u, 0xFF445566u};
    l.image[GL_OSD_MENU] = {menu, 2, 2};
    gl_renderer_draw_osd_layers(&l, 320, 240);
    const std::vector<uint8_t> px = window();
    EXPECT_EQ(px[0], 0x11);
    EXPECT_EQ(px[((size_t)119 * 320 + 319) * 4 + 2], 0x33) << "top half";
    EXPECT_EQ(px[((size_t)120 * 320) * 4 + 1], 0x55) << "bottom half";
}

TEST_F(GlPresent, AHeldFrameIsThePictureAgainExactlyWithoutASecondGamma) {
    ASSERT_TRUE(open(640, 480));
    draw_scene();
    gl_renderer_set_post_gamma(2.2f);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const std::vector<uint8_t> shown = window();
    gl_renderer_present_blank();
    ASSERT_EQ(gl_renderer_present_hold_last(), 1) << "the blank present is held now";
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_TRUE(window() == shown);
}

// Every form of the present program shows a flat picture as that colour with the user's gamma:
// a CPU frame through each filter the movie setting picks, with and without chroma smoothing,
// and a 4x surface shrunk into a smaller window (area resolve).
struct LookCase {
    const char *name;
    int area;      // 1: the 4x surface into 640 x 480; 0: a CPU frame into 1280 x 960
    int filter;    // the movie filter setting of the CPU frame
    int chroma;
    float gamma;
};

class GlPresentLook : public GlPresent, public ::testing::WithParamInterface<LookCase> {
protected:
    void TearDown() override {
        gl_renderer_set_fmv_filter(0);
        gl_renderer_set_fmv_chroma_smoothing(0);
        gl_renderer_note_present_depth24(0);
        GlPresent::TearDown();
    }
};

TEST_P(GlPresentLook, AFlatPictureKeepsItsColourWithTheGammaInEveryForm) {
    const LookCase &c = GetParam();
    uint8_t colour[3];
    if (c.area) {
        ASSERT_TRUE(open(640, 480, 4));
        const uint16_t word = 12 | 18 << 5 | 24 << 10;
        GL_BACKEND.fill_rect(0, 0, 320, 240, word);
        for (int k = 0; k < 3; k++) colour[k] = (uint8_t)(((word >> (5 * k)) & 31) * 8);
        gl_renderer_set_post_gamma(c.gamma);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    } else {
        ASSERT_TRUE(open(1280, 960));
        const uint32_t argb = 0xFF6090C0u;
        for (int k = 0; k < 3; k++) colour[k] = (uint8_t)(argb >> (16 - 8 * k));
        gl_renderer_set_fmv_filter(c.filter);
        gl_renderer_set_fmv_chroma_smoothing(c.chroma);
        gl_renderer_note_present_depth24(c.chroma);
        gl_renderer_set_post_gamma(c.gamma);
        const std::vector<uint32_t> frame(320 * 240, argb);
        gl_renderer_present(frame.data(), 320, 240, 1, 1, 0, nullptr);
    }
    const std::vector<uint8_t> px = window();
    int want[3];
    for (int k = 0; k < 3; k++) want[k] = (int)std::lround(255.0 * std::pow(colour[k] / 255.0, 1.0 / c.gamma));
    int bad = 0;
    for (int y = m_h / 8; y < m_h - m_h / 8; y += m_h / 16)
        for (int x = m_w / 8; x < m_w - m_w / 8; x += m_w / 16)
            for (int k = 0; k < 3; k++) {
                const int got = px[((size_t)y * m_w + x) * 4 + k];
                if (std::abs(got - want[k]) > 2 && bad++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": " << got << ", want " << want[k];
            }
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, GlPresentLook, ::testing::Values(
    LookCase{"nearest", 0, 0, 0, 1.0f},
    LookCase{"linear_gamma", 0, 1, 0, 2.2f},
    LookCase{"sharp_bilinear", 0, 2, 0, 1.0f},
    LookCase{"sharp_bilinear_gamma", 0, 2, 0, 1.8f},
    LookCase{"bicubic", 0, 3, 0, 1.0f},
    LookCase{"bicubic_gamma", 0, 3, 0, 2.2f},
    LookCase{"chroma", 0, 0, 1, 1.0f},
    LookCase{"chroma_sharp_gamma", 0, 2, 1, 2.2f},
    LookCase{"chroma_bicubic", 0, 3, 1, 1.0f},
    LookCase{"area", 1, 0, 0, 1.0f},
    LookCase{"area_gamma", 1, 0, 0, 0.6f}),
    [](const auto &i) { return std::string(i.param.name); });

// What happens after a present does not change the frame it holds: the guest drawing over the
// displayed area (a game without a second buffer), the bezel taken away, scanlines or the
// aspect changed, the window resized. The held frame is the window as the present drew it,
// through each way the presenter keeps it (drawn again from a copy of its source, from a CPU
// frame's own texture, or a copy of the window when post effects drew over it or the source
// is larger than the window).
struct HoldCase {
    const char *name;
    int scale, W, H;
    int cpu_frame;   // a CPU frame in place of the display's surface
    int bezel, scanlines, bloom;
    void (*after)(void);
};

void draw_over_display(void) {
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x7C1F);
    flush_batches(SITE_FRAME);
}
void remove_bezel(void) { gl_renderer_set_bezel(nullptr, 0, 0); }
void change_scanlines(void) { gl_renderer_set_scanlines(1, 0.9f); }
void change_aspect(void) { gl_renderer_set_display_aspect(16, 9); }

class GlPresentHold : public GlPresent, public ::testing::WithParamInterface<HoldCase> {
protected:
    void TearDown() override {
        gl_renderer_set_bloom(0.0f);
        GlPresent::TearDown();
    }
};

TEST_P(GlPresentHold, TheHeldFrameIsTheWindowAsThePresentDrewIt) {
    const HoldCase &c = GetParam();
    ASSERT_TRUE(open(c.W, c.H, c.scale));
    draw_scene();
    if (c.bezel) {
        std::vector<uint8_t> bezel(8 * 8 * 4);
        for (size_t i = 0; i < bezel.size(); i++) bezel[i] = (uint8_t)(i * 37 + 11);
        ASSERT_EQ(gl_renderer_set_bezel(bezel.data(), 8, 8), 1);
    }
    if (c.scanlines) gl_renderer_set_scanlines(1, 0.5f);
    if (c.bloom) gl_renderer_set_bloom(0.8f);
    if (c.cpu_frame) {
        std::vector<uint32_t> frame(320 * 240);
        for (size_t i = 0; i < frame.size(); i++) frame[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
        gl_renderer_present(frame.data(), 320, 240, 1, 1, 0, nullptr);
    } else {
        gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
    }
    const std::vector<uint8_t> shown = window();
    c.after();
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    const std::vector<uint8_t> held = window();
    size_t differ = 0;
    for (size_t i = 0; i < shown.size(); i++) differ += shown[i] != held[i];
    EXPECT_EQ(differ, 0u) << "bytes of the window that differ from the present's";
    EXPECT_EQ(hold_current().kind, 1);
}

INSTANTIATE_TEST_SUITE_P(After, GlPresentHold, ::testing::Values(
    HoldCase{"guest_draws_over_the_display", 1, 640, 480, 0, 0, 0, 0, draw_over_display},
    HoldCase{"guest_draws_over_at_2x", 2, 1280, 960, 0, 0, 0, 0, draw_over_display},
    HoldCase{"bezel_removed", 1, 800, 450, 0, 1, 0, 0, remove_bezel},
    HoldCase{"scanlines_changed", 1, 640, 480, 0, 0, 1, 0, change_scanlines},
    HoldCase{"aspect_changed", 1, 800, 450, 0, 0, 0, 0, change_aspect},
    HoldCase{"cpu_frame_then_guest_draws", 1, 640, 480, 1, 0, 1, 0, draw_over_display},
    HoldCase{"cpu_frame_bezel_removed", 1, 800, 450, 1, 1, 0, 0, remove_bezel},
    HoldCase{"post_effects_drew_over_it", 1, 640, 480, 0, 0, 0, 1, draw_over_display},
    HoldCase{"source_larger_than_the_window", 4, 320, 240, 0, 0, 0, 0, draw_over_display}),
    [](const auto &i) { return std::string(i.param.name); });

// A held picture is drawn again at the size its window had: a window resized after the
// present shows it fitted, as a copy of the window would be (nearest, half a texel inset).
TEST_F(GlPresent, AHeldFrameKeepsTheSizeOfTheWindowItWasPresentedIn) {
    ASSERT_TRUE(open(640, 480));
    draw_scene();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const std::vector<uint8_t> shown = window();
    ASSERT_EQ(gl_present_offscreen_window(1280, 960), 1);
    m_w = 1280;
    m_h = 960;
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    const GlHeldFrame h = hold_current();
    EXPECT_EQ(h.kind, 1);
    EXPECT_EQ(h.w, 640);
    EXPECT_EQ(h.h, 480);
    const std::vector<uint8_t> held = window();
    int bad = 0;
    for (int y = 0; y < 960; y += 5)
        for (int x = 0; x < 1280; x += 5) {
            const int sx = (int)std::floor(0.5 + 639.0 * (x + 0.5) / 1280.0);
            const int sy = 479 - (int)std::floor(0.5 + 479.0 * (959 - y + 0.5) / 960.0);
            for (int k = 0; k < 4; k++)
                if (held[((size_t)y * 1280 + x) * 4 + k] != shown[((size_t)sy * 640 + sx) * 4 + k]) bad++;
        }
    EXPECT_EQ(bad, 0) << "window pixels that are not the held picture's by the present rule";
}

// The layers drawn over a present are not part of what it holds: a pause shows the picture
// alone, for the pause's own layers to go over it.
TEST_F(GlPresent, AHeldFrameLeavesTheLayersDrawnOverItsPresentBehind) {
    ASSERT_TRUE(open(640, 480));
    draw_scene();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const std::vector<uint8_t> shown = window();
    const LayerImage msg = pattern(60, 20, 0xFFFF0000u, 0xFF00FF00u), vol = pattern(40, 100, 0xFF0000FFu, 0xFFFFFF00u);
    GlOsdLayers l{};
    l.image[GL_OSD_MESSAGE] = {msg.px.data(), msg.w, msg.h};
    l.image[GL_OSD_VOLUME] = {vol.px.data(), vol.w, vol.h};
    gl_renderer_draw_osd_layers(&l, 640, 480);
    ASSERT_FALSE(window() == shown) << "the layers are on the window";
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_TRUE(window() == shown);
}
