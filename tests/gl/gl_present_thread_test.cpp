// The present thread's slots on a game window (under Xvfb): frames drawn into framebuffer 0 go
// through the slots and reach the window in order with 2, 3 and 4 slots, the producer waiting
// for a slot's last present on the GPU only; a resize remakes a slot (its generation bumped)
// and a slot drawn before it is scaled over the whole window (checked by its pixels, with 2, 3
// and 4 slots); after pt_end framebuffer 0 is the window; the present thread composes the video
// telemetry before each of its swaps.
#include <SDL3/SDL.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "gl_fixture.h"
#include "gl_present_thread.h"
#include "gl_renderer.h"
#include "gl_swap.h"
#include "present_thread.h"

namespace {

struct Seen {
    int slot;
    uint32_t gen, rgb;
};
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<Seen> g_seen;
bool g_hold_first = false, g_released = false;

void probe(int slot, uint32_t gen, uint32_t rgb) {
    std::unique_lock<std::mutex> lock(g_mu);
    g_seen.push_back(Seen{slot, gen, rgb});
    g_cv.notify_all();
    if (g_hold_first && g_seen.size() == 1) g_cv.wait(lock, [] { return g_released; });
}

class GlPresentThread : public GlTest {
protected:
    void TearDown() override {
        gl_pt_set_probe(nullptr);
        gl_pt_set_window_probe(nullptr);
        pt_end();
        GlTest::TearDown();
        if (m_window) SDL_DestroyWindow(m_window);
        SDL_Quit();
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    }
    bool open_window(void) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        if (!SDL_Init(SDL_INIT_VIDEO)) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        m_window = SDL_CreateWindow("slots", 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!m_window) return false;
        GL_BACKEND.set_scale(1);
        return gl_renderer_init_context(m_window) == 1;
    }
    // One frame: the window's framebuffer cleared to rgb, then swapped.
    void frame(uint32_t rgb) {
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        g_gl.Disable(GL_SCISSOR_TEST);
        g_gl.ClearColor((float)(rgb >> 16) / 255.0f, (float)(rgb >> 8 & 0xFF) / 255.0f, (float)(rgb & 0xFF) / 255.0f, 1);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        gl_swap_now();
    }
    // One frame of colour a with its lower right quarter (GL's origin is bottom-left) b.
    void quartered_frame(uint32_t a, uint32_t b) {
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        clear_to(a);
        g_gl.Enable(GL_SCISSOR_TEST);
        g_gl.Scissor(160, 0, 160, 120);
        clear_to(b);
        g_gl.Disable(GL_SCISSOR_TEST);
        gl_swap_now();
    }
    void clear_to(uint32_t rgb) {
        g_gl.ClearColor((float)(rgb >> 16) / 255.0f, (float)(rgb >> 8 & 0xFF) / 255.0f, (float)(rgb & 0xFF) / 255.0f, 1);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    // The window at w x h pixels, waiting for the X server to say so.
    bool resize(int w, int h) {
        SDL_SetWindowSize(m_window, w, h);
        SDL_SyncWindow(m_window);
        int pw = 0, ph = 0;
        for (int pumps = 0; pumps < 100000 && !(pw == w && ph == h); pumps++) {
            SDL_PumpEvents();
            SDL_GetWindowSizeInPixels(m_window, &pw, &ph);
        }
        return pw == w && ph == h;
    }
    SDL_Window *m_window = nullptr;
};

TEST_F(GlPresentThread, FramesReachTheWindowInOrderWithEverySlotCount) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    ASSERT_TRUE(open_window()) << SDL_GetError();
    for (int slots = 2; slots <= 4; slots++) {
        {
            std::lock_guard<std::mutex> g(g_mu);
            g_seen.clear();
            g_hold_first = false;
        }
        GlPtStats before{};
        gl_pt_stats(&before);
        ASSERT_EQ(gl_pt_start(slots), 1) << slots;
        gl_pt_set_probe(probe);
        for (uint32_t i = 0; i < 8; i++) {
            if (i == 4) gl_renderer_set_swap_interval(0);   // taken by the present thread's context
            frame((i + 1) * 0x100000u | (uint32_t)slots);
        }
        pt_end();
        GlPtStats after{};
        gl_pt_stats(&after);
        ASSERT_EQ(g_seen.size(), 8u) << slots;
        for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(g_seen[i].rgb, (i + 1) * 0x100000u | (uint32_t)slots) << slots;
        EXPECT_EQ(after.presents - before.presents, 8u);
        EXPECT_EQ(after.scaled, before.scaled);
        EXPECT_EQ(after.intervals - before.intervals, 2u) << "at the first present and after the change";
        // Every submit after the first slots - 1 takes back a presented slot and its fence.
        EXPECT_EQ(after.gpu_waits - before.gpu_waits, (uint64_t)(8 - (slots - 1))) << slots;
        GLint bound = -1;
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        g_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0) << "the window again";
        g_gl.ClearColor(0, 1, 0, 1);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        uint8_t px[4] = {};
        g_gl.ReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[1], 255) << "drawn into the window's own buffer";
    }
}

struct Composed {
    std::thread::id thread;
    int backend, w, h;
};
std::vector<Composed> g_composed;
void composed(int backend, int, int, int, int w, int h, int, int) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_composed.push_back(Composed{std::this_thread::get_id(), backend, w, h});
}

// The present thread composes the video telemetry before each of its swaps, with the window's
// size.
TEST_F(GlPresentThread, EachSwapOnThePresentThreadComposesTheTelemetry) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    ASSERT_TRUE(open_window()) << SDL_GetError();
    static const GlRendererHooks hooks = {.telemetry_compose = composed};
    gl_renderer_set_hooks(&hooks);
    g_composed.clear();
    ASSERT_EQ(gl_pt_start(2), 1);
    for (uint32_t i = 0; i < 3; i++) frame(0x102030u * (i + 1));
    pt_end();
    gl_renderer_set_hooks(nullptr);
    ASSERT_EQ(g_composed.size(), 3u);
    for (const Composed &c : g_composed) {
        EXPECT_NE(c.thread, std::this_thread::get_id());
        EXPECT_EQ(c.backend, 2);
        EXPECT_EQ(c.w, 320);
        EXPECT_EQ(c.h, 240);
    }
}

// The window as the present thread left it before its first swap (its back buffer).
std::vector<uint8_t> g_first_window;
int g_first_w, g_first_h;

void window_probe(int, int W, int H) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_seen.size() != 1 || !g_first_window.empty()) return;
    g_first_window.assign((size_t)W * H * 4, 0);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, g_first_window.data());
    g_first_w = W;
    g_first_h = H;
}

// For each slot count: a frame of two colours (its lower right quarter another) drawn at
// 320 x 240 and held in the present thread while the window grows to 400 x 300, then as many
// frames as there are slots, the last of them in the first slot again.
TEST_F(GlPresentThread, AResizeRemakesTheSlotAndScalesAnOlderOne) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under tools/on_display.py)";
    ASSERT_TRUE(open_window()) << SDL_GetError();
    for (int slots = 2; slots <= 4; slots++) {
        ASSERT_TRUE(resize(320, 240));
        {
            std::lock_guard<std::mutex> g(g_mu);
            g_seen.clear();
            g_first_window.clear();
            g_hold_first = true;
            g_released = false;
        }
        GlPtStats before{}, st{};
        gl_pt_stats(&before);
        ASSERT_EQ(gl_pt_start(slots), 1);
        const uint32_t gen0 = [] { GlPtStats s{}; gl_pt_stats(&s); return s.gen[0]; }();
        gl_pt_set_probe(probe);
        gl_pt_set_window_probe(window_probe);
        quartered_frame(0xFF0000, 0x00FFFF);   // slot 0 at 320 x 240, held until the resize
        {
            std::unique_lock<std::mutex> lock(g_mu);
            g_cv.wait(lock, [] { return !g_seen.empty(); });
        }
        ASSERT_TRUE(resize(400, 300));
        {
            std::lock_guard<std::mutex> g(g_mu);
            g_released = true;
            g_cv.notify_all();
        }
        for (int i = 1; i <= slots; i++) frame(i == slots ? 0x0000FFu : 0x00FF00u);   // the last in slot 0, remade
        pt_end();
        gl_pt_set_window_probe(nullptr);
        gl_pt_stats(&st);
        ASSERT_EQ(g_seen.size(), (size_t)slots + 1) << slots;
        EXPECT_EQ(g_seen[0].gen, gen0 + 1) << slots;
        EXPECT_EQ(g_seen[(size_t)slots].slot, 0) << slots;
        EXPECT_EQ(g_seen[(size_t)slots].gen, gen0 + 2) << slots << ": remade at the new size";
        EXPECT_EQ(g_seen[(size_t)slots].rgb, 0x0000FFu) << slots;
        EXPECT_EQ(st.scaled - before.scaled, 1u) << slots << ": only the slot drawn before the resize is scaled";

        // The old slot scaled over the black clear to the window's 400 x 300: the quarter's
        // edge at 200, 150, blended only on the pixels that straddle it (a 1:1 copy puts it at
        // 160, 120), and no black left. Read where the old and the new size overlap: the
        // window's back buffer may take its new size only at the swap after the resize.
        ASSERT_EQ(g_first_w, 400) << slots;
        ASSERT_EQ(g_first_h, 300) << slots;
        int wrong = 0, black = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                const uint8_t *p = &g_first_window[((size_t)y * 400 + x) * 4];
                const uint32_t got = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
                black += got == 0;
                if (x == 199 || x == 200 || y == 149 || y == 150) continue;
                const uint32_t want = x > 200 && y < 150 ? 0x00FFFFu : 0xFF0000u;
                if (got != want && wrong++ < 3) ADD_FAILURE() << slots << " slots: " << x << "," << y << " " << std::hex << got;
            }
        EXPECT_EQ(wrong, 0) << slots;
        EXPECT_EQ(black, 0) << slots;
    }
}

}  // namespace
