// The settings record's one way in: what an apply reports changed and when each change takes
// effect, the listeners in their order, and values out of range refused or put back to their
// defaults as the loaders always did.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host_settings.h"

namespace {

struct Heard {
    std::vector<std::string> calls;
};

void first(const HostSettingsChange &, const HostSettings &now, void *user) {
    static_cast<Heard *>(user)->calls.push_back("first vsync=" + std::to_string(now.video_vsync));
}

std::string when(const HostSettingsChange &c, HostSetting s, const char *name) {
    if (!c.has(s)) return "";
    return std::string(" ") + name + (c.needs_restart(s) ? " restart" : " live");
}

void second(const HostSettingsChange &c, const HostSettings &, void *user) {
    static_cast<Heard *>(user)->calls.push_back("second" + when(c, HostSetting::video_vsync, "vsync") +
                                                when(c, HostSetting::video_renderer, "renderer"));
}

void ignore(const HostSettingsChange &, const HostSettings &, void *) {}

class HostSettingsApply : public ::testing::Test {
protected:
    void SetUp() override { host_settings_reset_for_test(); }
    void TearDown() override {
        host_settings_unlisten(first, &heard);
        host_settings_unlisten(second, &heard);
        host_settings_reset_for_test();
    }
    Heard heard;
};

TEST_F(HostSettingsApply, ReportsExactlyTheChangedSettingsAndWhichWaitForARestart) {
    HostSettings next = host_settings();
    next.video_vsync = 0;          // the presenter reads it every frame
    next.video_renderer = 0;       // chosen when a session starts
    next.video_post_shader = "crt.glsl";
    next.title_resolution[1] = 1;  // one element of an array member
    const HostSettingsChange c = host_settings_apply(next);

    std::vector<HostSetting> changed;
    for (size_t i = 0; i < kHostSettingCount; i++)
        if (c.changed[i]) changed.push_back((HostSetting)i);
    EXPECT_EQ(changed, (std::vector<HostSetting>{HostSetting::video_renderer, HostSetting::video_vsync,
                                                 HostSetting::title_resolution, HostSetting::video_post_shader}));
    EXPECT_FALSE(c.needs_restart(HostSetting::video_vsync));
    EXPECT_TRUE(c.needs_restart(HostSetting::video_renderer));
    EXPECT_TRUE(c.needs_restart(HostSetting::video_post_shader));
    EXPECT_EQ(c.restart.count(), 3u);
    EXPECT_TRUE(c.refused.none());
    EXPECT_EQ(host_settings().video_post_shader, "crt.glsl");
    EXPECT_EQ(host_settings().title_resolution[1], 1);

    const HostSettingsChange again = host_settings_apply(next);
    EXPECT_FALSE(again.any()) << "the same values change nothing";
}

TEST_F(HostSettingsApply, ListenersHearEachChangeInTheOrderTheyRegistered) {
    ASSERT_EQ(host_settings_listen(first, &heard), 0);
    ASSERT_EQ(host_settings_listen(second, &heard), 0);
    EXPECT_EQ(host_settings_listen(first, &heard), 3) << "the same function and user twice";
    EXPECT_EQ(host_settings_listen(nullptr, &heard), 2);

    host_settings_update([](HostSettings &s) { s.video_vsync = 0; });
    host_settings_update([](HostSettings &s) { s.video_vsync = 0; });  // nothing changes: nobody hears
    host_settings_update([](HostSettings &s) { s.video_renderer = 2; });
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"first vsync=0", "second vsync live", "first vsync=0",
                                                     "second renderer restart"}));

    host_settings_unlisten(first, &heard);
    heard.calls.clear();
    host_settings_update([](HostSettings &s) { s.video_vsync = 1; });
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"second vsync live"}));
}

TEST_F(HostSettingsApply, TheListenerListHoldsSixteen) {
    int users[17];
    int registered = 0;
    while (registered < 17 && host_settings_listen(ignore, &users[registered]) == 0) registered++;
    EXPECT_EQ(registered, 16);
    EXPECT_EQ(host_settings_listen(ignore, &users[16]), 1);
    for (int &u : users) host_settings_unlisten(ignore, &u);
    EXPECT_EQ(host_settings_listen(ignore, &users[0]), 0) << "removing makes room again";
    host_settings_unlisten(ignore, &users[0]);
}

struct RangeCase {
    const char *name;
    HostSetting id;
    void (*ask)(HostSettings &s);
    bool (*holds)(const HostSettings &s);
    bool refused;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class HostSettingsRange : public ::testing::TestWithParam<RangeCase> {
protected:
    void SetUp() override { host_settings_reset_for_test(); }
    void TearDown() override { host_settings_reset_for_test(); }
};

TEST_P(HostSettingsRange, OutOfRangeKeepsTheValueInForceOrTakesTheDefault) {
    const RangeCase &c = GetParam();
    host_settings_update([](HostSettings &s) {  // values other than the defaults, so "kept" shows
        s.fov_scale = 1.5;
        s.video_ss_milli = 2000;
        s.video_scanline_strength = 0.25;
        s.fast_forward_preference = 2.0;
        s.hotkey_pad_rewind = 5;
        s.present_thread_slots = 2;
        s.render_thread_frames = 3;
    });
    HostSettings next = host_settings();
    c.ask(next);
    next.video_vsync = 0;  // a valid change beside it still applies
    const HostSettingsChange got = host_settings_apply(next);
    EXPECT_TRUE(c.holds(host_settings()));
    EXPECT_EQ(got.was_refused(c.id), c.refused);
    EXPECT_EQ(got.refused.count(), c.refused ? 1u : 0u);
    EXPECT_EQ(host_settings().video_vsync, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostSettingsRange,
    ::testing::Values(
        RangeCase{"FovZeroKept", HostSetting::fov_scale, [](HostSettings &s) { s.fov_scale = 0; },
                  [](const HostSettings &s) { return s.fov_scale == 1.5; }, true},
        RangeCase{"FovAboveEightKept", HostSetting::fov_scale, [](HostSettings &s) { s.fov_scale = 8.5; },
                  [](const HostSettings &s) { return s.fov_scale == 1.5; }, true},
        RangeCase{"FovNanKept", HostSetting::fov_scale, [](HostSettings &s) { s.fov_scale = kNan; },
                  [](const HostSettings &s) { return s.fov_scale == 1.5; }, true},
        RangeCase{"FovEightTaken", HostSetting::fov_scale, [](HostSettings &s) { s.fov_scale = 8; },
                  [](const HostSettings &s) { return s.fov_scale == 8; }, false},
        RangeCase{"SupersamplingBelowOneKept", HostSetting::video_ss_milli,
                  [](HostSettings &s) { s.video_ss_milli = 0; },
                  [](const HostSettings &s) { return s.video_ss_milli == 2000; }, true},
        RangeCase{"SupersamplingAboveFourKept", HostSetting::video_ss_milli,
                  [](HostSettings &s) { s.video_ss_milli = 4001; },
                  [](const HostSettings &s) { return s.video_ss_milli == 2000; }, true},
        RangeCase{"SupersamplingFourTaken", HostSetting::video_ss_milli,
                  [](HostSettings &s) { s.video_ss_milli = 4000; },
                  [](const HostSettings &s) { return s.video_ss_milli == 4000; }, false},
        RangeCase{"ScanlineStrengthAboveOneKept", HostSetting::video_scanline_strength,
                  [](HostSettings &s) { s.video_scanline_strength = 1.5; },
                  [](const HostSettings &s) { return s.video_scanline_strength == 0.25; }, true},
        RangeCase{"ScanlineStrengthNegativeKept", HostSetting::video_scanline_strength,
                  [](HostSettings &s) { s.video_scanline_strength = -0.1; },
                  [](const HostSettings &s) { return s.video_scanline_strength == 0.25; }, true},
        RangeCase{"FastForwardZeroDefaults", HostSetting::fast_forward_preference,
                  [](HostSettings &s) { s.fast_forward_preference = 0; },
                  [](const HostSettings &s) { return s.fast_forward_preference == 4.0; }, true},
        RangeCase{"FastForwardInfiniteDefaults", HostSetting::fast_forward_preference,
                  [](HostSettings &s) { s.fast_forward_preference = kInf; },
                  [](const HostSettings &s) { return s.fast_forward_preference == 4.0; }, true},
        RangeCase{"HotkeyUnknownCodeDefaults", HostSetting::hotkey_pad_rewind,
                  [](HostSettings &s) { s.hotkey_pad_rewind = 27; },
                  [](const HostSettings &s) { return s.hotkey_pad_rewind == 1272; }, true},
        RangeCase{"HotkeyButtonMaskTaken", HostSetting::hotkey_pad_rewind,
                  [](HostSettings &s) { s.hotkey_pad_rewind = 1001; },
                  [](const HostSettings &s) { return s.hotkey_pad_rewind == 1001; }, false},
        RangeCase{"PresentSlotsZeroDefaults", HostSetting::present_thread_slots,
                  [](HostSettings &s) { s.present_thread_slots = 0; },
                  [](const HostSettings &s) { return s.present_thread_slots == 3; }, true},
        RangeCase{"RenderFramesNegativeDefaults", HostSetting::render_thread_frames,
                  [](HostSettings &s) { s.render_thread_frames = -4; },
                  [](const HostSettings &s) { return s.render_thread_frames == 2; }, true}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
