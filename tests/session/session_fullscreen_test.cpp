// The fullscreen state machine over a fake display: what leaving windowed mode saves, what each
// mode sets, and what coming back puts back; the exclusive mode's refresh choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host_window_fullscreen.h"

namespace {

// Drives psx_window_fullscreen_set against a window that exists only as the fields of s_w. The
// kFake table turns each window call into a read or write of s_w, s_modes or s_desktop, so a test
// sets up the display, switches mode and reads back what was done. What has to be restored is kept
// in the fixture's m_state, which must be the same object on the way out as on the way in. The
// fixture rebuilds the shared fakes before each test and removes the table after it.
struct FakeWindow {
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
    int x = 100, y = 50, w = 640, h = 480;
    bool fullscreen = false;
    bool has_mode = false;
    SDL_DisplayMode mode{};
    bool cursor = true;
    bool bounds_known = true;
    int calls = 0;
};
FakeWindow s_w;
std::vector<SDL_DisplayMode> s_modes;
SDL_DisplayMode s_desktop;

// Only has to be non-null: the fake entries ignore their window argument and go to s_w directly,
// so nothing may use it as a real SDL window.
SDL_Window *const kWindow = reinterpret_cast<SDL_Window *>(&s_w);

SDL_DisplayMode mode_of(int w, int h, float hz) {
    SDL_DisplayMode m{};
    m.w = w;
    m.h = h;
    m.refresh_rate = hz;
    return m;
}

void set_flag(SDL_WindowFlags f, bool on) { s_w.flags = on ? (s_w.flags | f) : (s_w.flags & ~f); }

// Filled by position, so the order must follow the members of PsxWindowSystem; two entries of the
// same signature could be swapped without a compile error. Only entries that change flags,
// geometry, fullscreen state or mode raise calls, not the queries or the cursor setter. Maximizing
// here sets a flag and leaves the size alone.
const PsxWindowSystem kFake = {
    [](SDL_Window *) { return s_w.flags; },
    [](SDL_Window *) { ++s_w.calls; set_flag(SDL_WINDOW_MAXIMIZED, false); return true; },
    [](SDL_Window *) { ++s_w.calls; set_flag(SDL_WINDOW_MAXIMIZED, true); return true; },
    [](SDL_Window *) { return true; },
    [](SDL_Window *, bool on) { ++s_w.calls; set_flag(SDL_WINDOW_BORDERLESS, !on); return true; },
    [](SDL_Window *, bool on) { ++s_w.calls; set_flag(SDL_WINDOW_RESIZABLE, on); return true; },
    [](SDL_Window *, int *x, int *y) { *x = s_w.x; *y = s_w.y; return true; },
    [](SDL_Window *, int *w, int *h) { *w = s_w.w; *h = s_w.h; return true; },
    [](SDL_Window *, int x, int y) { ++s_w.calls; s_w.x = x; s_w.y = y; return true; },
    [](SDL_Window *, int w, int h) { ++s_w.calls; s_w.w = w; s_w.h = h; return true; },
    [](SDL_Window *, bool on) { ++s_w.calls; s_w.fullscreen = on; return true; },
    [](SDL_Window *, const SDL_DisplayMode *m) {
        ++s_w.calls;
        // A null mode clears has_mode but leaves the last mode in place, so mode means something
        // only while has_mode is true.
        s_w.has_mode = m != nullptr;
        if (m) s_w.mode = *m;
        return true;
    },
    [](SDL_Window *) { return (SDL_DisplayID)1; },
    [](SDL_DisplayID, SDL_Rect *r) {
        *r = SDL_Rect{0, 0, 1920, 1080};
        // The rectangle is filled in even when this returns false, so a caller has to go by the
        // result.
        return s_w.bounds_known;
    },
    [](SDL_DisplayID) { return (const SDL_DisplayMode *)&s_desktop; },
    [](SDL_DisplayID, int w, int h, float hz, bool, SDL_DisplayMode *out) {
        // Picks the nearest rate among modes of exactly the asked size, and the first one on a
        // tie. Asked for 1920x1080 at 144 Hz it gives 120 Hz, 24 away against 84 for 60 Hz, so the
        // caller has to judge whether the answer is close enough.
        const SDL_DisplayMode *best = nullptr;
        for (const SDL_DisplayMode &m : s_modes)
            if (m.w == w && m.h == h && (!best || std::fabs(m.refresh_rate - hz) < std::fabs(best->refresh_rate - hz)))
                best = &m;
        if (best) *out = *best;
        return best != nullptr;
    },
    []() { return s_w.cursor; },
    [](bool on) { s_w.cursor = on; },
};

class Fullscreen : public ::testing::Test {
protected:
    void SetUp() override {
        s_w = FakeWindow{};
        s_desktop = mode_of(1920, 1080, 60.0f);
        s_modes = {mode_of(1920, 1080, 60.0f), mode_of(1920, 1080, 120.0f), mode_of(1280, 720, 144.0f)};
        psx_window_system_set(&kFake);
        psx_window_fullscreen_reset(&m_state);
    }
    void TearDown() override {
        unsetenv("PSX_EXCLUSIVE_REFRESH_HZ");
        // Takes the fake out again so that later tests in the process do not run on it.
        psx_window_system_set(nullptr);
    }
    PsxWindowFullscreen m_state;
};

TEST_F(Fullscreen, BorderlessCoversTheDisplayAndWindowedPutsEverythingBack) {
    // Starts from a hidden cursor, so a return that simply showed the cursor would fail the last
    // check.
    s_w.cursor = false;
    ASSERT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 1), 0);
    EXPECT_EQ(m_state.mode, 1);
    EXPECT_EQ(s_w.x, 0);
    EXPECT_EQ(s_w.w, 1920);
    EXPECT_EQ(s_w.h, 1080);
    EXPECT_TRUE(s_w.flags & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(s_w.flags & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(s_w.fullscreen);
    ASSERT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 0), 0);
    EXPECT_EQ(m_state.mode, 0);
    EXPECT_EQ(s_w.x, 100);
    EXPECT_EQ(s_w.y, 50);
    EXPECT_EQ(s_w.w, 640);
    EXPECT_EQ(s_w.h, 480);
    EXPECT_FALSE(s_w.flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(s_w.flags & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(s_w.cursor) << "the cursor as it was saved";
}

TEST_F(Fullscreen, ExclusiveAndBackRestoresAMaximisedWindow) {
    s_w.flags |= SDL_WINDOW_MAXIMIZED;
    ASSERT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 2), 0);
    EXPECT_EQ(m_state.mode, 2);
    EXPECT_TRUE(s_w.fullscreen);
    // Fatal on failure, because the two mode checks below would otherwise read a mode that was
    // never set.
    ASSERT_TRUE(s_w.has_mode);
    EXPECT_EQ(s_w.mode.w, 1920);
    EXPECT_FLOAT_EQ(s_w.mode.refresh_rate, 60.0f);
    EXPECT_FALSE(s_w.cursor);
    ASSERT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 0), 0);
    EXPECT_FALSE(s_w.fullscreen);
    EXPECT_FALSE(s_w.has_mode);
    EXPECT_TRUE(s_w.flags & SDL_WINDOW_MAXIMIZED);
    EXPECT_EQ(s_w.w, 640);
    EXPECT_TRUE(s_w.cursor);
}

// Asking for the current mode is a success, not a refusal: it returns 0 without a single counted
// window call, from windowed and from borderless alike.
TEST_F(Fullscreen, TheCurrentModeAgainChangesNothing) {
    EXPECT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 0), 0);
    EXPECT_EQ(s_w.calls, 0);
    ASSERT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 1), 0);
    const int calls = s_w.calls;
    EXPECT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 1), 0);
    EXPECT_EQ(s_w.calls, calls);
}

// The four refusals run on one state, so each must leave mode at 0 for the next to start from
// windowed again.
TEST_F(Fullscreen, RefusalsLeaveTheModeAsItWas) {
    EXPECT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 3), -1);
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, &m_state, 1), -1);
    s_w.bounds_known = false;
    EXPECT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 1), -1);
    s_modes.clear();
    EXPECT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 2), -1);
    EXPECT_EQ(m_state.mode, 0);
}

struct RefreshCase {
    const char *name;
    const char *env;
    float want_hz;
};

class ExclusiveRefresh : public Fullscreen, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(ExclusiveRefresh, AskedRateOnlyWithinRangeAndAtTheDesktopSize) {
    const RefreshCase &c = GetParam();
    setenv("PSX_EXCLUSIVE_REFRESH_HZ", c.env, 1);
    ASSERT_EQ(psx_window_fullscreen_set(kWindow, &m_state, 2), 0);
    EXPECT_FLOAT_EQ(s_w.mode.refresh_rate, c.want_hz);
}

// 120.2 is taken as the 120 Hz mode, but 121 is too far from it and falls back to the desktop's 60
// Hz. 29 and 1001 fall outside the accepted range. 144 Hz exists only at 1280x720, so at the
// desktop size it falls back too.
INSTANTIATE_TEST_SUITE_P(Cases, ExclusiveRefresh,
                         ::testing::Values(RefreshCase{"hz120_used", "120", 120.0f},
                                           RefreshCase{"hz120_2_within", "120.2", 120.0f},
                                           RefreshCase{"hz121_too_far", "121", 60.0f},
                                           RefreshCase{"hz29_ignored", "29", 60.0f},
                                           RefreshCase{"hz1001_ignored", "1001", 60.0f},
                                           RefreshCase{"hz144_other_size", "144", 60.0f}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
