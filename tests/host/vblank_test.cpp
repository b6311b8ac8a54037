// The per-VBlank host work in its modes, on a fake clock with a hidden window on SDL's dummy
// video driver: offline frames are paced once, before the present; headless frames are never
// paced or presented; a held pause stops the frame in its loop and the next frame re-anchors; a
// present that a leave for the lobby left half-way holds back no present of the next session.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <csetjmp>
#include <vector>

#include "cpu_state.h"
#include "frame_diag.h"
#include "frame_present.h"
#include "gpu.h"
#include "host_fast_forward.h"
#include "host_game_window.h"
#include "host_settings.h"
#include "host_osd.h"
#include "host_overlay.h"
#include "host_pause.h"
#include "host_present_cadence.h"
#include "host_prompt.h"
#include "host_vblank.h"
#include "player_devices.h"
#include "psx_fake_clock.h"
#include "psx_test_machine.h"
#include "vblank_input.h"

namespace {

// What happened at each sleep of the fake clock: the presents made so far.
struct SleepLog {
    std::vector<uint64_t> presents_at_sleep;
    int pop_pause_after = -1;   // pop the host pause at this many sleeps
};
SleepLog s_log;

unsigned on_sleep(void *) {
    s_log.presents_at_sleep.push_back(present_ring_total());
    if (s_log.pop_pause_after >= 0 && (int)s_log.presents_at_sleep.size() >= s_log.pop_pause_after) {
        while (psx_host_pause_depth()) psx_host_pause_pop();
    }
    return 0;
}

class Vblank : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) << SDL_GetError();
    }
    // Later tests in the process open real windows on the display.
    static void TearDownTestSuite() {
        SDL_Quit();
        unsetenv("SDL_VIDEO_DRIVER");
    }
    PsxFakeClock clock;
    static inline CPUState cpu;   // outlives the test: threads of the machine may read it
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        host_settings_reset_for_test();
        host_cadence_reset_for_test();
        frame_speed_reset_for_test();
        frame_diag_reset_for_test();
        frame_present_reset_for_test();
        host_osd_reset_for_test();
        host_overlay_reset_for_test();
        host_pause_reset_for_test();
        vblank_input_reset_for_test();
        vblank_reset_for_test();
        player_devices_test_reset();
        s_log = SleepLog{};
        clock.overshoot_us = on_sleep;
        host_settings_update([&](HostSettings &s) { s.headless = false; });
    }
    void TearDown() override {
        host_frontend_destroy_window();
        host_settings_update([&](HostSettings &s) { s.headless = false; });
        host_overlay_reset_for_test();
        vblank_reset_for_test();
    }
    void open_window() {
        g_game_window.sdl_window = SDL_CreateWindow("vblank test", 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(g_game_window.sdl_window, nullptr) << SDL_GetError();
        ASSERT_EQ(ensure_sw_sdl_present(), 0) << SDL_GetError();
    }
    // n frames, each after work that fits in the period.
    void frames(int n) {
        for (int i = 0; i < n; i++) {
            clock.advance_us(4000);
            sdl_vblank_present();
        }
    }
};

TEST_F(Vblank, OfflineFramesArePacedOnceBeforeThePresent) {
    open_window();
    frames(6);
    VblankStats st;
    vblank_stats(&st);
    EXPECT_EQ(st.bodies, 6u);
    EXPECT_EQ(st.paced, 6u);
    EXPECT_EQ(st.presented, 6u);
    EXPECT_EQ(present_ring_total(), 6u) << "one ring record per frame";
    // The first frame anchors; frame k (k >= 2) sleeps while k - 1 presents are made.
    ASSERT_FALSE(s_log.presents_at_sleep.empty());
    uint64_t last = 0;
    for (uint64_t p : s_log.presents_at_sleep) {
        EXPECT_GE(p, last);
        last = p;
    }
    EXPECT_EQ(s_log.presents_at_sleep.front(), 1u);
    EXPECT_EQ(s_log.presents_at_sleep.back(), 5u);
}

TEST_F(Vblank, HeadlessFramesAreNeverPacedOrPresented) {
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    frames(5);
    VblankStats st;
    vblank_stats(&st);
    EXPECT_EQ(st.paced, 0u);
    EXPECT_EQ(st.presented, 0u);
    EXPECT_EQ(st.skipped, 5u);
    EXPECT_EQ(present_ring_total(), 0u);
    EXPECT_TRUE(clock.sleeps_us.empty());
}

TEST_F(Vblank, AHeldPauseHoldsTheFrameAndTheNextFrameReanchors) {
    open_window();
    frames(3);
    ASSERT_NE(s_frame_pacer, 0u);
    psx_host_pause_push("host");
    s_log = SleepLog{};
    s_log.pop_pause_after = 4;
    const uint64_t before = clock.now;
    clock.advance_us(4000);
    sdl_vblank_present();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    ASSERT_GE(s_log.presents_at_sleep.size(), 4u);
    // The pause loop slept in 8 ms passes; the frame after it anchored afresh and did not wait.
    EXPECT_EQ(clock.sleeps_us[clock.sleeps_us.size() - 4], 8000u);
    EXPECT_EQ(s_log.presents_at_sleep.size(), 4u) << "no pacer wait after the pause";
    const uint64_t period = (uint64_t)(g_cadence.frame_period_ms / 1000.0 * 1e9);
    EXPECT_GT(s_frame_pacer, before + 4 * 8000000ull);
    EXPECT_LE(s_frame_pacer, clock.now + period);
}

TEST_F(Vblank, ADisabledDisplayPresentsBlackOncePerStretch) {
    open_window();
    gpu_write_gp1(0x03000001);   // display off
    const uint64_t shown = software_present_count();
    frames(5);
    EXPECT_EQ(software_present_count() - shown, 1u) << "one black present for the stretch";
    PresentRecord r;
    ASSERT_EQ(present_ring_total(), 5u);
    for (uint64_t i = 0; i < 5; i++) {
        ASSERT_EQ(present_ring_get(i, &r), 1);
        EXPECT_EQ(r.kind, 0);
    }
    VblankStats st;
    vblank_stats(&st);
    EXPECT_EQ(st.presented, 5u) << "each frame counts as presented";
    EXPECT_EQ(present_ring_get(5, &r), 0);
}

// A leave for the lobby from inside a deferred present jumps out of it, as the run loop's escape
// does; the next session's presents must run all the same.
std::jmp_buf s_left;
int s_after_leave;
void leave_from_present(void) { std::longjmp(s_left, 1); }
void count_after_leave(void) { s_after_leave++; }

struct VblankCallbackGuard {
    ~VblankCallbackGuard() { gpu_set_vblank_callback(nullptr); }
};

TEST_F(Vblank, APresentLeftHalfWayDoesNotHoldBackTheNextSession) {
    VblankCallbackGuard guard;
    s_after_leave = 0;
    gpu_set_vblank_callback(leave_from_present);
    gpu_vblank_arm_deferred_present();
    if (!setjmp(s_left)) gpu_vblank_flush_present();
    present_session_reset();
    gpu_set_vblank_callback(count_after_leave);
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_after_leave, 1);
}

}  // namespace

namespace {

// The 320 x 240 display at VRAM (0, 0), filled with one 15-bit colour.
void show_colour(uint16_t c15) {
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x06C60260);
    gpu_write_gp1(0x07040010);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    uint16_t *vram = gpu_get_vram();
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) vram[y * 1024 + x] = c15;
}

uint32_t centre_pixel() {
    SDL_Surface *s = SDL_RenderReadPixels(g_game_window.sdl_renderer, nullptr);
    if (!s) return 0;
    SDL_Surface *c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(s);
    const uint32_t p = ((const uint32_t *)c->pixels)[(c->h / 2) * (c->pitch / 4) + c->w / 2];
    SDL_DestroySurface(c);
    return p | 0xFF000000u;
}

TEST_F(Vblank, FrameBlendShowsTheAverageOfTwoFrames) {
    setenv("PSX_FRAME_BLEND", "1", 1);
    open_window();
    GpuDisplayInfo info;
    show_colour(0x001F);   // red
    frames(1);
    gpu_get_display_info(&info);
    const uint32_t red = gpu_display_pixel_argb(&info, 10, 10);
    show_colour(0x7C00);   // blue
    frames(1);
    const uint32_t blue = gpu_display_pixel_argb(&info, 10, 10);
    const uint32_t want = 0xFF000000u | (((red >> 1) & 0x7F7F7F) + ((blue >> 1) & 0x7F7F7F));
    EXPECT_EQ(centre_pixel(), want);
    unsetenv("PSX_FRAME_BLEND");
    frame_present_reset_for_test();
}

}  // namespace
