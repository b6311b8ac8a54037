// Presentation cadence over a fake display: panels that match the guest's rate and panels that
// do not, the swap interval's 98 % rule, the refresh override and the guest's video standard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host_settings.h"
#include "host_present_cadence.h"
#include "latency_ring.h"
#include "psx_video_timing.h"

namespace {

// Checks how frame period, swap interval and printed lines follow from a panel rate that a test
// writes into s_fake_hz. fake_probe hands that rate to refresh_host_display_cadence, which stores
// its decision in the process-wide g_cadence; the tests then read g_cadence and the queries that
// depend on it. The rate therefore has to be set before the refresh. Settings, video standard and
// cadence are reset on both sides of a test because they outlive it.
double s_fake_hz;

void fake_probe(HostDisplayRefresh *out) { *out = HostDisplayRefresh{1, s_fake_hz, s_fake_hz}; }

// want_interval and want_owns are separate because synchronized swaps need not set the pace: on a
// 75 Hz panel the interval is 1 while the wall clock still does the pacing.
struct PanelCase {
    const char *name;
    int pal;
    double panel_hz;
    double want_period;
    int want_interval, want_owns;
    const char *probe_line;
    const char *cadence_line;
};

class Panel : public ::testing::TestWithParam<PanelCase> {
protected:
    void SetUp() override {
        host_settings_reset_for_test();
        psx_video_timing_set_pal(GetParam().pal);
        host_cadence_reset_for_test();
        // Written after the reset so that these are the periods the refresh starts from; only a
        // panel that matches the guest may then replace frame_period_ms.
        g_cadence.guest_frame_period_ms = g_cadence.frame_period_ms = GetParam().pal ? kPalPeriodMs : kNtscPeriodMs;
        host_cadence_set_display_probe(fake_probe);
    }
    void TearDown() override {
        psx_video_timing_set_pal(0);
        host_cadence_reset_for_test();
        host_settings_reset_for_test();
    }
};

TEST_P(Panel, PacingIntervalAndLines) {
    const PanelCase &c = GetParam();
    s_fake_hz = c.panel_hz;
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 1);
    log_present_cadence();
    const std::string out = testing::internal::GetCapturedStdout();
    // The tolerance has to tell 16.6667 ms from 16.6834 ms, which are only 0.0167 ms apart.
    EXPECT_NEAR(g_cadence.frame_period_ms, c.want_period, 1e-4);
    EXPECT_EQ(present_effective_swap_interval(), c.want_interval);
    EXPECT_EQ(psx_present_vsync_owns_cadence(), c.want_owns);
    // Holds in every case, even when vsync owns the cadence, since the wall clock stays on as a
    // cap.
    EXPECT_EQ(present_should_wall_pace(), 1);
    EXPECT_NE(out.find(c.probe_line), std::string::npos) << out;
    EXPECT_NE(out.find(c.cadence_line), std::string::npos) << out;
}

// For a 59.94 Hz guest, 60 Hz is close enough to retune to 1000 / 60 ms. 75 Hz is too far off to
// retune but fast enough for interval 1, while 50 Hz is slower than the guest, so waiting for its
// vsync would hold frames back and the interval is 0. A rate of 0.0 stands for an unknown panel.
INSTANTIATE_TEST_SUITE_P(
    Cases, Panel,
    ::testing::Values(
        PanelCase{"ntsc_60", 0, 60.0, 1000.0 / 60.0, 1, 1,
                  "psxzorvek: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n",
                  "psxzorvek: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
        PanelCase{"ntsc_75", 0, 75.0, kNtscPeriodMs, 1, 0,
                  "psxzorvek: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n",
                  "psxzorvek: present cadence: wall-clock pacer (16.6834 ms/frame); synchronized swaps on 75 Hz "
                  "panel\n"},
        PanelCase{"ntsc_50", 0, 50.0, kNtscPeriodMs, 0, 0,
                  "psxzorvek: host panel 50.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n",
                  "psxzorvek: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 50 Hz panel\n"},
        PanelCase{"ntsc_unknown", 0, 0.0, kNtscPeriodMs, 0, 0,
                  "psxzorvek: host refresh unknown; keeping 59.94 Hz pacing\n",
                  "psxzorvek: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh "
                  "unknown)\n"},
        PanelCase{"pal_50", 1, 50.0, 20.0, 1, 1,
                  "psxzorvek: sync-to-host-refresh: pacing to 50.0 Hz panel (20.0000 ms/frame)\n",
                  "psxzorvek: present cadence: driver vsync (50.0 Hz panel; wall-clock cap 20.0000 ms/frame)\n"}),
    [](const auto &i) { return std::string(i.param.name); });

class Cadence : public ::testing::Test {
protected:
    void SetUp() override {
        host_settings_reset_for_test();
        psx_video_timing_set_pal(0);
        host_cadence_reset_for_test();
        host_cadence_set_display_probe(fake_probe);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so an override left set would replace the
        // fake panel in later tests.
        unsetenv("PSX_HOST_REFRESH_HZ");
        psx_video_timing_set_pal(0);
        host_cadence_reset_for_test();
        host_settings_reset_for_test();
    }
};

// The probe's 60 Hz would have moved the period to 16.6667 ms. At 120 Hz nothing matches the
// guest, so the NTSC period stays exact, which the 1e-9 tolerance checks.
TEST_F(Cadence, RefreshOverrideReplacesThePanel) {
    s_fake_hz = 60.0;
    setenv("PSX_HOST_REFRESH_HZ", "120", 1);
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(g_cadence.host_refresh_hz, 120.0);
    EXPECT_NEAR(g_cadence.frame_period_ms, kNtscPeriodMs, 1e-9);
}

TEST_F(Cadence, ProbeIsThrottledOnTheSameDisplayUnlessAskedAgain) {
    s_fake_hz = 60.0;
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 1);
    // The panel changes behind the stored result: the refresh with 0 as its second argument keeps
    // 60 Hz, and the one with 1 probes at once and sees 50 Hz.
    s_fake_hz = 50.0;
    refresh_host_display_cadence(0, 0);
    EXPECT_DOUBLE_EQ(g_cadence.host_refresh_hz, 60.0) << "within a second of the last probe";
    refresh_host_display_cadence(0, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(g_cadence.host_refresh_hz, 50.0);
}

TEST_F(Cadence, VideoStandardChangeRetunesOnceAndAModRateHoldsIt) {
    testing::internal::CaptureStdout();
    psx_video_timing_set_pal(1);
    sync_guest_cadence_to_video_standard();
    sync_guest_cadence_to_video_standard();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(g_cadence.frame_period_ms, 20.0);
    // Comparing the whole output, not searching in it, shows that the second sync printed nothing.
    EXPECT_EQ(out, "psxzorvek: guest video standard PAL: pacing 50.00 Hz\n");

    // With this flag set, going back to NTSC must neither print nor move the period from PAL's 20
    // ms.
    g_cadence.mod_native_vblank_rate = 1;
    testing::internal::CaptureStdout();
    psx_video_timing_set_pal(0);
    sync_guest_cadence_to_video_standard();
    out = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(g_cadence.frame_period_ms, 20.0);
    EXPECT_EQ(out, "");
}

struct IntervalCase {
    const char *name;
    int vsync, interpolation, slow_presents, forced_off;
    double panel_hz;
    int want;
};

// Takes the parameter through WithParamInterface because Cadence already derives from
// testing::Test, and TestWithParam would bring in a second copy of that base.
class SwapInterval : public Cadence, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(SwapInterval, ZeroWheneverSomethingOwnsTheCadence) {
    const IntervalCase &c = GetParam();
    s_fake_hz = c.panel_hz;
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 1);
    testing::internal::GetCapturedStdout();
    host_settings_update([&](HostSettings &s) {
        s.video_vsync = c.vsync;
        s.frame_interpolation = c.interpolation;
    });
    g_present_vsync_disabled = c.slow_presents;
    g_cadence.netplay_vsync_forced_off = c.forced_off;
    EXPECT_EQ(present_effective_swap_interval(), c.want);
    // No case expects 99, so a match afterwards can only come from apply_present_cadence.
    latency_ring_set_present_mode(99);
    apply_present_cadence();
    EXPECT_EQ(latency_ring_present_mode(), c.want) << "the latency ring hears the interval pushed";
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapInterval,
                         ::testing::Values(IntervalCase{"on", 1, 0, 0, 0, 60.0, 1},
                                           IntervalCase{"adaptive", -1, 0, 0, 0, 60.0, -1},
                                           IntervalCase{"off", 0, 0, 0, 0, 60.0, 0},
                                           IntervalCase{"vrr", 2, 0, 0, 0, 60.0, 0},
                                           IntervalCase{"interpolation", 1, 1, 0, 0, 60.0, 0},
                                           IntervalCase{"slow_presents", 1, 0, 1, 0, 60.0, 0},
                                           IntervalCase{"netplay_forced", 1, 0, 0, 1, 60.0, 0},
                                           IntervalCase{"just_98_percent", 1, 0, 0, 0, 58.75, 1},
                                           IntervalCase{"below_98_percent", 1, 0, 0, 0, 58.7, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace
