// The host functions mods call (values checked, stored, the lines logged) and the save-state
// notifications the player sees.
#include <gtest/gtest.h>

#include <string>

#include "cpu_state.h"
#include "gpu_backend.h"
#include "host_settings.h"
#include "render_pass_rate.h"
#include "host_netplay_glue.h"
#include "host_osd.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "host_session_begin.h"
#include "host_prompt.h"
#include "host_vblank.h"
#include "input_guard.h"
#include "mod_host_functions.h"
#include "pad_rumble.h"
#include "player_devices.h"
#include "psx_frontend_savestate.h"
#include "psx_hot_flags.h"
#include "psx_test_machine.h"

namespace {

// One row holds the arguments, the netplay state and what must come back. The return value and the
// stored pad are separate fields because a call can return 1 and still store nothing, as both
// netplay rows do.
struct RumbleCase {
    const char *name;
    int port, on, strength;
    bool netplay;
    int result;
    int stored_port;   // -1: nothing stored
    // Compared only for the pad named by stored_port, so the 0 in rows with stored_port -1 is
    // never looked at.
    uint8_t strength_stored;
};

// The pad requests and the netplay flag are process-wide. Resetting before each case makes
// "pending is 0" meaningful for the untouched pad, and the teardown keeps netplay from staying on
// for later tests.
class ModRumble : public ::testing::TestWithParam<RumbleCase> {
protected:
    void SetUp() override { pad_rumble_test_reset(); }
    void TearDown() override {
        psx_set_netplay_active(0);
        pad_rumble_test_reset();
    }
};

TEST_P(ModRumble, StoresOnlyForTheTwoHostPads) {
    const RumbleCase &c = GetParam();
    // A recognisable counter value: finding 77 in the stored request shows that the call stamped
    // it with the current rumble VBlank.
    g_rumble_vblank = 77;
    psx_set_netplay_active(c.netplay ? 1 : 0);
    EXPECT_EQ(psx_mod_set_host_rumble(c.port, c.on, c.strength), c.result);
    // Both pads are checked in each case, so a request that lands on the wrong pad fails too. With
    // stored_port -1 neither index matches and both pads must have nothing pending.
    for (int p = 0; p < 2; p++) {
        const PadModRumble &r = g_mod_rumble[p];
        if (p == c.stored_port) {
            EXPECT_EQ(r.pending, 1);
            // Switching the motor off is a request as well: Port1Clamped passes on = 0 and still
            // expects pending = 1.
            EXPECT_EQ(r.on, c.on ? 1 : 0);
            EXPECT_EQ(r.strength, c.strength_stored);
            EXPECT_EQ(r.vblank, 77u);
        } else {
            EXPECT_EQ(r.pending, 0) << "pad " << p;
        }
    }
}

// Port1Clamped passes strength 300 and expects 255, the largest value the uint8_t field holds.
// Ports outside 0 and 1 return 0. Under netplay a valid port that isn't the local player's returns
// 1 but is dropped, and without a session not even port 0 counts as local.
INSTANTIATE_TEST_SUITE_P(Cases, ModRumble,
                         ::testing::Values(RumbleCase{"Port0", 0, 1, 128, false, 1, 0, 128},
                                           RumbleCase{"Port1Clamped", 1, 0, 300, false, 1, 1, 255},
                                           RumbleCase{"NegativePort", -1, 1, 10, false, 0, -1, 0},
                                           RumbleCase{"Port2", 2, 1, 10, false, 0, -1, 0},
                                           RumbleCase{"NetplayOtherPlayersPort", 1, 1, 10, true, 1, -1, 0},
                                           RumbleCase{"NetplayWithoutASessionHasNoLocalPort", 0, 1, 10, true, 1, -1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SetterCase {
    const char *name;
    // A plain function pointer lets setters that share the int(int) signature go through one test
    // body.
    int (*call)(int);
    int value, result;
    const char *out, *err;   // expected in standard output / error ("" nothing)
};

// The shortcut setter takes 0 to 3 and refuses 4 and -1 without a word, and the HUD setter is
// silent as well. The FMV setter reports accepted values on standard output and refused ones on
// standard error, so a line on the wrong stream fails its row.
const SetterCase kSetters[] = {
    {"ShortcutRewind", psx_mod_allow_direct_shortcut, 0, 1, "", ""},
    {"ShortcutToggle", psx_mod_allow_direct_shortcut, 3, 1, "", ""},
    {"ShortcutFour", psx_mod_allow_direct_shortcut, 4, 0, "", ""},
    {"ShortcutNegative", psx_mod_allow_direct_shortcut, -1, 0, "", ""},
    {"HudOn", psx_mod_set_widescreen_hud_size, 1, 1, "", ""},
    {"HudTwo", psx_mod_set_widescreen_hud_size, 2, 0, "", ""},
    {"SkipOn", psx_mod_set_auto_skip_fmv, 1, 1, "psxzorvek: mod enabled automatic FMV skipping\n", ""},
    {"SkipOff", psx_mod_set_auto_skip_fmv, 0, 1, "psxzorvek: mod disabled automatic FMV skipping\n", ""},
    {"SkipTwo", psx_mod_set_auto_skip_fmv, 2, 0, "", "psxzorvek: mod rejected invalid auto-skip-FMV value 2\n"},
};

class ModSetter : public ::testing::TestWithParam<SetterCase> {};

TEST_P(ModSetter, ResultAndLines) {
    const SetterCase &c = GetParam();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int r = c.call(c.value);
    // Both captures end before the first expectation. GoogleTest prints failures to standard
    // output, so a check made earlier would have its message swallowed by the capture.
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    // The whole text is compared, so an empty expected string demands silence and an extra line is
    // a failure.
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
}

// The row's name becomes the end of the test name. GoogleTest needs these to be unique within the
// suite and made of letters, digits or underscores, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, ModSetter, ::testing::ValuesIn(kSetters),
                         [](const auto &info) { return std::string(info.param.name); });

// The presentation setters: each accepted or refused value with its line, then what it stored.
struct PresentationCase {
    const char *name;
    // Takes no arguments so that setters with one int, two ints or a path fit the same table: each
    // row wraps its call in a lambda without captures, which converts to this pointer type.
    int (*call)(void);
    int result;
    const char *out, *err;
    bool (*stored)(void);   // what an accepted call left (refusals must leave the start values)
};

// Serves twice: as the precondition before each call and as the stored check of the refused rows.
// A refusal is therefore tested against every field listed here, and a setter that writes some
// other field needs that field added for its refusals to be covered.
bool start_values(void) {
    const HostSettings &s = host_settings();
    const HostModPresentation &p = g_mod_presentation;
    const HostModSession &m = g_mod_session;
    // The frame period is tested as a range, 16.6 to 16.7 ms, which contains 1000 / 60 = 16.667.
    // An accepted 60 FPS would pass that part, so mod_native_vblank_rate == 0 is what tells the
    // start state from it.
    return s.video_aspect_num == 4 && s.video_aspect_den == 3 && g_video_session.ws_adaptive_view == 0 &&
           p.ws_adaptive_max_num == 16 && p.ws_adaptive_max_den == 9 && s.video_vsync == 1 && s.video_renderer == 0 &&
           s.frame_interpolation == 0 && m.interpolation_blend == 0 && m.interpolation_source == 0 &&
           p.bezel_path.empty() && m.load_acceleration.wall_multiplier == -1 &&
           m.load_acceleration.release_frames == -1 && g_cadence.mod_native_vblank_rate == 0 &&
           g_cadence.frame_period_ms > 16.6 && g_cadence.frame_period_ms < 16.7;
}

// Accepted rows have their own stored check, refused rows use start_values. Limits are shown by
// neighbouring values where possible: 60 is taken and 59 refused, load acceleration 1024 is taken
// and 1025 refused.
const PresentationCase kPresentation[] = {
    {"Aspect16x9", [] { return psx_mod_set_fixed_display_aspect(16, 9); }, 1,
     "psxzorvek: mod selected fixed display aspect 16:9\n", "",
     [] {
         const HostSettings &s = host_settings();
         // A fixed aspect must also leave the adaptive view off; the ratio alone would not show
         // which of the two modes is in force.
         return s.video_aspect_num == 16 && s.video_aspect_den == 9 && !g_video_session.ws_adaptive_view;
     }},
    {"Aspect4x5Narrow", [] { return psx_mod_set_fixed_display_aspect(4, 5); }, 0, "",
     "psxzorvek: mod rejected invalid display aspect 4:5\n", start_values},
    {"Aspect0x9", [] { return psx_mod_set_fixed_display_aspect(0, 9); }, 0, "",
     "psxzorvek: mod rejected invalid display aspect 0:9\n", start_values},
    {"Aspect100x9", [] { return psx_mod_set_fixed_display_aspect(100, 9); }, 0, "",
     "psxzorvek: mod rejected invalid display aspect 100:9\n", start_values},
    {"Adaptive21x9", [] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1,
     "psxzorvek: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n", "",
     [] {
         const HostModPresentation &p = g_mod_presentation;
         // 21:9 goes into the upper limit only. The aspect in the settings stays at 4:3, the
         // initial shape that the logged line announces.
         return g_video_session.ws_adaptive_view == 1 && p.ws_adaptive_max_num == 21 && p.ws_adaptive_max_den == 9 &&
                host_settings().video_aspect_num == 4;
     }},
    {"AdaptiveUnlimited", [] { return psx_mod_set_adaptive_display_aspect(0, 0); }, 1,
     "psxzorvek: mod selected adaptive display aspect (initial 4:3, fit to window, no upper aspect limit)\n", "",
     [] {
         // The pair 0:0 means no upper limit. A single zero does not: 0:9 is refused in the next
         // row.
         const HostModPresentation &p = g_mod_presentation;
         return g_video_session.ws_adaptive_view == 1 && p.ws_adaptive_max_num == 0 && p.ws_adaptive_max_den == 0;
     }},
    {"Adaptive0x9", [] { return psx_mod_set_adaptive_display_aspect(0, 9); }, 0, "",
     "psxzorvek: mod rejected invalid adaptive display aspect 0:9\n", start_values},
    {"Vblank60KeepsVsync", [] { return psx_mod_set_native_vblank_rate(60); }, 1,
     "psxzorvek: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n", "",
     [] {
         // 60 FPS leaves vsync as it was, while the 120 and uncapped rows expect it off. The
         // periods are compared exactly, so the setter has to arrive at the same double as 1000.0
         // / 60.
         return g_cadence.mod_native_vblank_rate == 1 && host_settings().video_vsync == 1 &&
                g_cadence.frame_period_ms == 1000.0 / 60 && g_cadence.guest_frame_period_ms == 1000.0 / 60;
     }},
    {"Vblank120", [] { return psx_mod_set_native_vblank_rate(120); }, 1,
     "psxzorvek: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n", "",
     [] { return host_settings().video_vsync == 0 && g_cadence.frame_period_ms == 1000.0 / 120; }},
    {"VblankUncapped", [] { return psx_mod_set_native_vblank_rate(0); }, 1,
     "psxzorvek: mod selected uncapped native guest VBlank pacing\n", "",
     [] {
         // Uncapped is stored as a period of 0.0 with the mod flag still 1. Code that reads the
         // period must treat zero as "no pacing" and not divide by it.
         return g_cadence.mod_native_vblank_rate == 1 && host_settings().video_vsync == 0 &&
                g_cadence.frame_period_ms == 0.0 && g_cadence.guest_frame_period_ms == 0.0;
     }},
    {"Vblank59", [] { return psx_mod_set_native_vblank_rate(59); }, 0, "",
     "psxzorvek: mod rejected invalid native VBlank rate 59 FPS\n", start_values},
    {"Vblank1001", [] { return psx_mod_set_native_vblank_rate(1001); }, 0, "",
     "psxzorvek: mod rejected invalid native VBlank rate 1001 FPS\n", start_values},
    {"Interpolation120", [] { return psx_mod_set_frame_interpolation(120); }, 1,
     "psxzorvek: mod selected presentation-only temporal blending at 120 presents/s; guest timing remains stock (no "
     "motion vectors)\n", "",
     [] {
         // Interpolation also switches the renderer to 1 and vsync off. The fixture starts from
         // renderer 0 and vsync 1, so both changes are visible here.
         const HostSettings &s = host_settings();
         return s.video_renderer == 1 && s.video_vsync == 0 && s.frame_interpolation == 1 && s.frame_interpolation_fps == 120;
     }},
    {"InterpolationDisplay", [] { return psx_mod_set_frame_interpolation(0); }, 1,
     "psxzorvek: mod selected display-refresh presentation-only temporal blending; guest timing remains stock (no "
     "motion vectors)\n", "",
     [] {
         // A rate of 0 stands for the display's own refresh rate. Whether interpolation is on is
         // held by frame_interpolation, not by a non-zero rate.
         const HostSettings &s = host_settings();
         return s.frame_interpolation == 1 && s.frame_interpolation_fps == 0 && s.video_renderer == 1;
     }},
    {"Interpolation59", [] { return psx_mod_set_frame_interpolation(59); }, 0, "",
     "psxzorvek: mod rejected invalid interpolated frame rate 59 FPS\n", start_values},
    {"BlendLinear", [] { return psx_mod_set_frame_interpolation_blend(0); }, 1,
     "psxzorvek: frame-interpolation blend = linear crossfade\n", "",
     [] { return g_mod_session.interpolation_blend == 0; }},
    {"BlendAdaptive", [] { return psx_mod_set_frame_interpolation_blend(1); }, 1,
     "psxzorvek: frame-interpolation blend = motion-adaptive clarity\n", "",
     [] { return g_mod_session.interpolation_blend == 1; }},
    {"BlendHold", [] { return psx_mod_set_frame_interpolation_blend(2); }, 1,
     "psxzorvek: frame-interpolation blend = hold (render passes supply in-between frames)\n", "",
     [] { return g_mod_session.interpolation_blend == 2; }},
    {"Blend3", [] { return psx_mod_set_frame_interpolation_blend(3); }, 0, "",
     "psxzorvek: mod rejected invalid frame-interpolation blend 3\n", start_values},
    {"SourceVblank", [] { return psx_mod_set_frame_interpolation_source(0); }, 1,
     "psxzorvek: frame-interpolation source = every guest VBlank\n", "",
     [] { return g_mod_session.interpolation_source == 0; }},
    {"SourceFlips", [] { return psx_mod_set_frame_interpolation_source(1); }, 1,
     "psxzorvek: frame-interpolation source = guest frame flips\n", "",
     [] { return g_mod_session.interpolation_source == 1; }},
    {"Source2", [] { return psx_mod_set_frame_interpolation_source(2); }, 0, "",
     "psxzorvek: mod rejected invalid frame-interpolation source 2\n", start_values},
    {"Bezel", [] { return psx_mod_set_bezel_artwork("art/bezel.png"); }, 1,
     "psxzorvek: mod selected bezel artwork art/bezel.png\n", "",
     [] { return g_mod_presentation.bezel_path == "art/bezel.png" && host_settings().video_renderer == 1; }},
    {"BezelEmpty", [] { return psx_mod_set_bezel_artwork(""); }, 0, "", "psxzorvek: mod rejected empty bezel artwork path\n",
     start_values},
    {"BezelNull", [] { return psx_mod_set_bezel_artwork(nullptr); }, 0, "",
     "psxzorvek: mod rejected empty bezel artwork path\n", start_values},
    {"LoadAccelerationLimits", [] { return psx_mod_set_load_acceleration(1024, 60); }, 1, "", "",
     [] {
         // Both values are the highest accepted: 1025 and 61 are refused in the rows below. Those
         // rows pair the bad value with a good one and expect both fields to stay at -1, so
         // nothing may be stored before both are checked.
         const HostModLoadAcceleration &a = g_mod_session.load_acceleration;
         return a.wall_multiplier == 1024 && a.release_frames == 60;
     }},
    {"LoadAccelerationMultiplier", [] { return psx_mod_set_load_acceleration(1025, 0); }, 0, "",
     "psxzorvek: mod rejected load acceleration (multiplier 1025, release frames 0)\n", start_values},
    {"LoadAccelerationRelease", [] { return psx_mod_set_load_acceleration(1, 61); }, 0, "",
     "psxzorvek: mod rejected load acceleration (multiplier 1, release frames 61)\n", start_values},
};

// The setters write to the settings, the cadence and the mod session, which outlive a test.
// Resetting on both sides keeps the cases independent of their order.
class ModPresentationSetter : public ::testing::TestWithParam<PresentationCase> {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        host_settings_reset_for_test();
        host_cadence_reset_for_test();
        mod_host_functions_session_reset();
        g_mod_session.interpolation_blend = g_mod_session.interpolation_source = 0;
        g_mod_session.load_acceleration = {-1, -1};
        // Has to follow host_settings_reset_for_test, which would otherwise overwrite it. Starting
        // from 0 lets the interpolation and bezel rows prove that they select renderer 1.
        host_settings_update([&](HostSettings &s) { s.video_renderer = 0; });
    }
};

TEST_P(ModPresentationSetter, ResultLinesAndStoredValues) {
    const PresentationCase &c = GetParam();
    // Fatal on purpose: if the start state is wrong, a refused row would fail its stored check
    // without the setter being to blame.
    ASSERT_TRUE(start_values());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int r = c.call();
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(c.stored());
}

INSTANTIATE_TEST_SUITE_P(Cases, ModPresentationSetter, ::testing::ValuesIn(kPresentation),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ModSessionReset, ForgetsTheAdaptiveLimitAndTheBezel) {
    // The capture only keeps the two setters' lines out of the test log; its text is dropped.
    testing::internal::CaptureStdout();
    psx_mod_set_adaptive_display_aspect(21, 9);
    psx_mod_set_bezel_artwork("b.png");
    testing::internal::GetCapturedStdout();
    mod_host_functions_session_reset();
    EXPECT_EQ(g_video_session.ws_adaptive_view, 0);
    // The limit returns to 16:9 and not to 0:0, which would mean an unlimited adaptive view.
    EXPECT_EQ(g_mod_presentation.ws_adaptive_max_num, 16);
    EXPECT_EQ(g_mod_presentation.ws_adaptive_max_den, 9);
    EXPECT_TRUE(g_mod_presentation.bezel_path.empty());
}

TEST(ModTextureFilter, TheLiveLookKeepsTheModsFilter) {
    static CPUState cpu;   // outlives the test: threads of the machine may read it
    ASSERT_TRUE(psx_test_boot(&cpu));
    host_settings_reset_for_test();
    // -1 means that no mod has chosen a filter, so the title's look decides.
    g_video_session.mod_texfilter = -1;
    psx_mod_set_texture_filter(1);
    psx_mod_set_texture_filter(3);   // ignored
    EXPECT_EQ(g_video_session.mod_texfilter, 1);
    host_look_apply_live();   // the title's look asks for filter 0
    EXPECT_EQ(gr_texture_filter(), 1);
    // The counter-check: without the mod's choice the same call must yield the title's 0, which
    // shows that the 1 above came from the mod's override.
    g_video_session.mod_texfilter = -1;
    host_look_apply_live();
    EXPECT_EQ(gr_texture_filter(), 0);
}

TEST(ModNetplayLocalView, AdaptiveChoiceKeepsItsLimitAndOfflineKeepsTheModsAspect) {
    host_settings_reset_for_test();
    mod_host_functions_session_reset();
    host_settings_update([&](HostSettings &s) {
        s.netplay_local_viewport = 1;
        s.netplay_local_viewport_aspect = 3;   // "adaptive"
    });
    testing::internal::CaptureStdout();
    // Choice 3 is expected to start from a fixed 16:9 and then turn the adaptive view on with a
    // 21:9 limit. The mod setter for adaptive aspects starts from 4:3 instead.
    apply_netplay_local_viewport_aspect(true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("psxzorvek: mod selected fixed display aspect 16:9\n"), std::string::npos) << out;
    EXPECT_EQ(host_settings().video_aspect_num, 16);
    EXPECT_EQ(g_video_session.ws_adaptive_view, 1);
    EXPECT_EQ(g_mod_presentation.ws_adaptive_max_num, 21);
    EXPECT_EQ(g_mod_presentation.ws_adaptive_max_den, 9);
    // Passing false clears the active flag but does not undo the aspect, so the adaptive view set
    // by the call above remains.
    apply_netplay_local_viewport_aspect(false);
    EXPECT_EQ(g_video_session.ws_adaptive_view, 1) << "no local view: the aspect stays as chosen";
    EXPECT_EQ(g_netplay_local_viewport_active, 0);
    host_settings_reset_for_test();
    mod_host_functions_session_reset();
}

TEST(ModFmvConfig, ReportsTheSkipSettingsAndSkipsNullPointers) {
    host_settings_reset_for_test();
    // Starting at 9, a value expected nowhere below, tells an output that was written as 0 from
    // one that was never written.
    uint32_t skip = 9, total = 9, movie = 9, hold = 9;
    const char *path = nullptr;
    debug_get_fmv_config(&skip, &total, &movie, &hold, &path);
    EXPECT_EQ(skip, 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(movie, 0u);
    EXPECT_EQ(hold, 4u);
    // With no config path the caller gets the text "(null)" and not a null pointer, so it can be
    // printed directly.
    EXPECT_STREQ(path, "(null)");
    host_settings_update([&](HostSettings &s) {
        s.auto_skip_fmv = 1;
        s.fmv_skip_total_table = 0x800A0000;
        s.fmv_skip_movie_id = 0x800A0010;
        s.fmv_skip_no_xa_hold = 7;
        s.active_config_path = "/games/x/game.toml";
    });
    // This call and the next pass null for each of the five outputs once between them. The outputs
    // that are given must still be filled, so a null may not end the function early.
    debug_get_fmv_config(&skip, nullptr, &movie, nullptr, &path);
    EXPECT_EQ(skip, 1u);
    EXPECT_EQ(movie, 0x800A0010u);
    EXPECT_STREQ(path, "/games/x/game.toml");
    debug_get_fmv_config(nullptr, &total, nullptr, &hold, nullptr);
    EXPECT_EQ(total, 0x800A0000u);
    EXPECT_EQ(hold, 7u);
    host_settings_reset_for_test();
}

TEST(ModSetterEffects, ShortcutBitsAndFmvFlagAreStored) {
    g_direct_shortcut_allowed = 0;
    // Each accepted value n sets bit n and keeps the earlier ones: 2 gives 0x4, 0 adds 0x1,
    // together 0x5. The 7 is out of range and must not set bit 7.
    psx_mod_allow_direct_shortcut(2);
    psx_mod_allow_direct_shortcut(0);
    psx_mod_allow_direct_shortcut(7);
    EXPECT_EQ(g_direct_shortcut_allowed, 0x5u);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_mod_set_auto_skip_fmv(1);
    psx_mod_set_auto_skip_fmv(5);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_settings().auto_skip_fmv, 1) << "a refused value changes nothing";
    g_direct_shortcut_allowed = 0;
    host_settings_update([&](HostSettings &s) { s.auto_skip_fmv = 0; });
}

// Slots count from 0 here and from 1 in the message, so slot 11 is shown as "slot 12". The guard
// is expected only after a load that succeeded.
struct NotifyCase {
    const char *name;
    int is_load, slot, ok;
    const char *line;
    bool guard;
};

// A clock that stands still makes the guard's deadlines exact numbers instead of ranges.
uint64_t fake_ticks() { return 5000; }

class SavestateNotify : public ::testing::TestWithParam<NotifyCase> {
protected:
    void SetUp() override {
        host_osd_reset_for_test();
        input_guard_set_clock(fake_ticks);
        // Zeroed so that a 0 after the call proves that no guard was started.
        g_savestate_input_guard.min_until = g_savestate_input_guard.max_until = 0;
    }
    void TearDown() override {
        input_guard_set_clock(nullptr);
        g_savestate_input_guard.min_until = g_savestate_input_guard.max_until = 0;
        host_osd_reset_for_test();
    }
};

TEST_P(SavestateNotify, ShowsTheOutcome) {
    const NotifyCase &c = GetParam();
    testing::internal::CaptureStdout();
    psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    // The deadlines are the fake time plus 90 and plus 700 ms: 5000 gives 5090 and 5700. Saves and
    // failed loads leave both at 0.
    EXPECT_EQ(g_savestate_input_guard.min_until, c.guard ? 5090u : 0u);
    EXPECT_EQ(g_savestate_input_guard.max_until, c.guard ? 5700u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SavestateNotify,
                         ::testing::Values(NotifyCase{"Saved", 0, 0, 1, "Saved slot 1 (2000 ms)", false},
                                           NotifyCase{"SaveFailed", 0, 4, 0, "Save failed slot 5 (2000 ms)", false},
                                           NotifyCase{"Loaded", 1, 11, 1, "Loaded slot 12 (2000 ms)", true},
                                           NotifyCase{"LoadFailed", 1, 2, 0, "Load failed slot 3 (2000 ms)", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Uses the fixture for its clock and resets only. A TEST_F has no parameter, so GetParam must not
// be called in it.
TEST_F(SavestateNotify, RefusalShowsItsMessageLonger) {
    testing::internal::CaptureStdout();
    psx_frontend_on_savestate_refused(1, 3, "Save states are not available yet");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Save states are not available yet (3000 ms)"), std::string::npos) << out;
}

int s_hook_calls;
// Hooks take no arguments, so the count has to live in a global that each test clears before it
// measures.
void count_hook() { s_hook_calls++; }

TEST(ModFrameHooks, TwiceRegisteredRunsTwice) {
    mod_register_frame_hook(count_hook);
    mod_register_frame_hook(count_hook);
    // A null hook must be dropped at registration or skipped when run; calling it would crash the
    // next line that runs the hooks.
    mod_register_frame_hook(nullptr);
    s_hook_calls = 0;
    mod_run_frame_hooks();
    const int per_frame = s_hook_calls;
    // Registrations outlast a test, and the test below adds two of the same hook. The count is 2
    // when this test runs first and 4 after the other, hence "at least 2 and even" and not exactly
    // 2.
    EXPECT_GE(per_frame, 2);
    EXPECT_EQ(per_frame % 2, 0);
    mod_run_frame_hooks();
    EXPECT_EQ(s_hook_calls, 2 * per_frame);
}

TEST(ModFrameHooks, RunOncePerRegistrationEveryVblank) {
    static CPUState cpu;   // outlives the test: threads of the machine may read it
    ASSERT_TRUE(psx_test_boot(&cpu));
    host_settings_reset_for_test();
    vblank_reset_for_test();
    host_settings_update([&](HostSettings &s) { s.headless = true; });
    mod_register_frame_hook(count_hook);
    mod_register_frame_hook(count_hook);
    s_hook_calls = 0;
    // A direct run measures how many registrations exist by now, including those of earlier tests.
    // The three presents are then held to that number: 6 calls for 2 registrations, 12 for 4.
    mod_run_frame_hooks();
    const int per_frame = s_hook_calls;
    s_hook_calls = 0;
    for (int i = 0; i < 3; i++) sdl_vblank_present();
    EXPECT_EQ(s_hook_calls, 3 * per_frame);
    host_settings_update([&](HostSettings &s) { s.headless = false; });
    vblank_reset_for_test();
}

}  // namespace

TEST(ModRenderPassRate, OptionValuesAndTheActivationChain) {
    const struct {
        const char *value;
        unsigned rate;
    } cases[] = {{"120", 120}, {"120x", 0}, {"display", 0}, {"", 0}, {nullptr, 0}, {"30", 30}, {"-60", 0}};
    // 0 means that the option gives no fixed rate. The whole text must be a number: "120x" yields
    // 0 and not 120, and "-60" must not wrap to a huge unsigned value. The message replaces a null
    // value with the word "null" because a null string can't be streamed.
    for (const auto &c : cases) EXPECT_EQ(render_pass_rate_of_option(c.value), c.rate) << (c.value ? c.value : "null");
    host_settings_reset_for_test();
    testing::internal::CaptureStdout();
    // No mod option here: the display's rate, after the source, flip and hold blend were set.
    EXPECT_EQ(psx_mod_activate_render_pass_rate("pkg", "fps", "rate", 1), 1);
    EXPECT_EQ(psx_mod_activate_render_pass_rate("pkg", "fps", "rate", 2), 0);   // flip 2 is refused
    // Holds the output of both calls, so the expected lines are searched for and not compared as a
    // whole. Their order is not checked.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frame-interpolation source = guest frame flips"), std::string::npos) << out;
    EXPECT_NE(out.find("hold (render passes supply in-between frames)"), std::string::npos) << out;
    EXPECT_NE(out.find("display-refresh presentation-only temporal blending"), std::string::npos) << out;
    host_settings_reset_for_test();
}
