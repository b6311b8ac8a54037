// The present thread's slots on a game window (under Xvfb): frames drawn into framebuffer 0 go
// through the slots and reach the window in order with 2, 3 and 4 slots, the producer waiting
// for a slot's last present on the GPU only; a resize remakes a slot (its generation bumped)
// and a slot drawn before it is scaled to the window; after pt_end framebuffer 0 is the window.
#include <SDL3/SDL.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "gl_fixture.h"
#include "gl_present_thread.h"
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
    SDL_Window *m_window = nullptr;
};

TEST_F(GlPresentThread, FramesReachTheWindowInOrderWithEverySlotCount) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under xvfb-run)";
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

TEST_F(GlPresentThread, AResizeRemakesTheSlotAndScalesAnOlderOne) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (ctest runs it under xvfb-run)";
    ASSERT_TRUE(open_window()) << SDL_GetError();
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_seen.clear();
        g_hold_first = true;
        g_released = false;
    }
    GlPtStats before{}, st{};
    gl_pt_stats(&before);
    ASSERT_EQ(gl_pt_start(2), 1);
    gl_pt_set_probe(probe);
    frame(0xFF0000);   // slot 0 at 320 x 240, held in the present thread until the resize
    {
        std::unique_lock<std::mutex> lock(g_mu);
        g_cv.wait(lock, [] { return !g_seen.empty(); });
    }
    SDL_SetWindowSize(m_window, 400, 300);
    SDL_SyncWindow(m_window);
    int w = 0, h = 0;
    for (int pumps = 0; pumps < 100000 && !(w == 400 && h == 300); pumps++) {
        SDL_PumpEvents();
        SDL_GetWindowSizeInPixels(m_window, &w, &h);
    }
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 300);
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_released = true;
        g_cv.notify_all();
    }
    frame(0x00FF00);   // slot 1, made at the new size
    frame(0x0000FF);   // slot 0 again: remade at the new size
    pt_end();
    gl_pt_stats(&st);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].gen, 1u);
    EXPECT_EQ(g_seen[2].slot, 0);
    EXPECT_EQ(g_seen[2].gen, 2u) << "remade at the new size";
    EXPECT_EQ(g_seen[2].rgb, 0x0000FFu);
    EXPECT_EQ(st.scaled - before.scaled, 1u) << "the slot drawn before the resize is scaled to the window";
}

}  // namespace
