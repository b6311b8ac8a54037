// The host functions mods call (values checked, stored, the lines logged) and the save-state
// notifications the player sees.
#include <gtest/gtest.h>

#include <string>

#include "cpu_state.h"
#include "host_globals.h"
#include "host_osd.h"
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

struct RumbleCase {
    const char *name;
    int port, on, strength;
    bool netplay;
    int result;
    int stored_port;   // -1: nothing stored
    uint8_t strength_stored;
};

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
    g_rumble_vblank = 77;
    psx_set_netplay_active(c.netplay ? 1 : 0);
    EXPECT_EQ(psx_mod_set_host_rumble(c.port, c.on, c.strength), c.result);
    for (int p = 0; p < 2; p++) {
        const PadModRumble &r = g_mod_rumble[p];
        if (p == c.stored_port) {
            EXPECT_EQ(r.pending, 1);
            EXPECT_EQ(r.on, c.on ? 1 : 0);
            EXPECT_EQ(r.strength, c.strength_stored);
            EXPECT_EQ(r.vblank, 77u);
        } else {
            EXPECT_EQ(r.pending, 0) << "pad " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModRumble,
                         ::testing::Values(RumbleCase{"Port0", 0, 1, 128, false, 1, 0, 128},
                                           RumbleCase{"Port1Clamped", 1, 0, 300, false, 1, 1, 255},
                                           RumbleCase{"NegativePort", -1, 1, 10, false, 0, -1, 0},
                                           RumbleCase{"Port2", 2, 1, 10, false, 0, -1, 0},
                                           RumbleCase{"NetplayDropped", 1, 1, 10, true, 1, -1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SetterCase {
    const char *name;
    int (*call)(int);
    int value, result;
    const char *out, *err;   // expected in standard output / error ("" nothing)
};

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
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModSetter, ::testing::ValuesIn(kSetters),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ModSetterEffects, ShortcutBitsAndFmvFlagAreStored) {
    g_direct_shortcut_allowed = 0;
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
    EXPECT_EQ(g_auto_skip_fmv, 1) << "a refused value changes nothing";
    g_direct_shortcut_allowed = 0;
    g_auto_skip_fmv = 0;
}

struct NotifyCase {
    const char *name;
    int is_load, slot, ok;
    const char *line;
    bool guard;
};

uint64_t fake_ticks() { return 5000; }

class SavestateNotify : public ::testing::TestWithParam<NotifyCase> {
protected:
    void SetUp() override {
        host_osd_reset_for_test();
        input_guard_set_clock(fake_ticks);
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    }
    void TearDown() override {
        input_guard_set_clock(nullptr);
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        host_osd_reset_for_test();
    }
};

TEST_P(SavestateNotify, ShowsTheOutcome) {
    const NotifyCase &c = GetParam();
    testing::internal::CaptureStdout();
    psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(g_savestate_input_guard_min_until, c.guard ? 5090u : 0u);
    EXPECT_EQ(g_savestate_input_guard_max_until, c.guard ? 5700u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SavestateNotify,
                         ::testing::Values(NotifyCase{"Saved", 0, 0, 1, "Saved slot 1 (2000 ms)", false},
                                           NotifyCase{"SaveFailed", 0, 4, 0, "Save failed slot 5 (2000 ms)", false},
                                           NotifyCase{"Loaded", 1, 11, 1, "Loaded slot 12 (2000 ms)", true},
                                           NotifyCase{"LoadFailed", 1, 2, 0, "Load failed slot 3 (2000 ms)", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SavestateNotify, RefusalShowsItsMessageLonger) {
    testing::internal::CaptureStdout();
    psx_frontend_on_savestate_refused(1, 3, "Save states are not available yet");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Save states are not available yet (3000 ms)"), std::string::npos) << out;
}

int s_hook_calls;
void count_hook() { s_hook_calls++; }

TEST(ModFrameHooks, TwiceRegisteredRunsTwice) {
    mod_register_frame_hook(count_hook);
    mod_register_frame_hook(count_hook);
    mod_register_frame_hook(nullptr);
    s_hook_calls = 0;
    mod_run_frame_hooks();
    const int per_frame = s_hook_calls;
    EXPECT_GE(per_frame, 2);
    EXPECT_EQ(per_frame % 2, 0);
    mod_run_frame_hooks();
    EXPECT_EQ(s_hook_calls, 2 * per_frame);
}

TEST(ModFrameHooks, RunOncePerRegistrationEveryVblank) {
    static CPUState cpu;   // outlives the test: threads of the machine may read it
    ASSERT_TRUE(psx_test_boot(&cpu));
    host_globals_reset_for_test();
    vblank_reset_for_test();
    g_headless = true;
    mod_register_frame_hook(count_hook);
    mod_register_frame_hook(count_hook);
    s_hook_calls = 0;
    mod_run_frame_hooks();
    const int per_frame = s_hook_calls;
    s_hook_calls = 0;
    for (int i = 0; i < 3; i++) sdl_vblank_present();
    EXPECT_EQ(s_hook_calls, 3 * per_frame);
    g_headless = false;
    vblank_reset_for_test();
}

}  // namespace
