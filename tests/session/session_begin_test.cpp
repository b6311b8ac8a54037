// Session begin's baseline of mod-owned settings, and the exit trace's layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "cpu_state.h"
#include "fntrace.h"
#include "host_exit_trace.h"
#include "host_settings.h"
#include "host_present_cadence.h"
#include "host_fast_forward.h"
#include "host_session_begin.h"
#include "mod_pad_sources.h"
#include "pad_rumble.h"
#include "player_devices.h"
#include "psx_test_machine.h"

namespace {

class SessionBegin : public ::testing::Test {
protected:
    void SetUp() override {
        host_settings_reset_for_test();
        host_cadence_reset_for_test();
        host_session_begin_reset_for_test();
    }
    void TearDown() override { SetUp(); }
    HostSessionBeginRecord m_rec{0.0, 180.0, {1, 2}};
};

TEST_F(SessionBegin, FirstSessionCapturesAndLaterOnesRestoreWhatAModChanged) {
    host_settings_update([&](HostSettings &s) {
        s.video_vsync = -1;
        s.auto_skip_fmv = 1;
    });
    ASSERT_TRUE(begin_game_session(&m_rec, false));
    EXPECT_EQ(g_mod_session.owned_baseline.captured, 1);
    EXPECT_GT(m_rec.audio_sync_target_ms, 0.0);
    EXPECT_EQ(m_rec.pad_mode[1], 2);

    // A mod's session: vsync, interpolation and FMV skipping changed, frame periods untouched.
    host_settings_update([&](HostSettings &s) {
        s.video_vsync = 0;
        s.frame_interpolation = 1;
        s.frame_interpolation_fps = 120;
        s.auto_skip_fmv = 0;
    });
    g_cadence.frame_period_ms = 8.0;
    ASSERT_TRUE(begin_game_session(&m_rec, false));
    EXPECT_EQ(host_settings().video_vsync, -1);
    EXPECT_EQ(host_settings().frame_interpolation, 0);
    EXPECT_EQ(host_settings().frame_interpolation_fps, 0);
    EXPECT_EQ(host_settings().auto_skip_fmv, 1);
    EXPECT_DOUBLE_EQ(g_cadence.frame_period_ms, 8.0) << "no native VBlank pacing: periods stay";
    EXPECT_EQ(host_session_begin_count(), 2);
}

TEST_F(SessionBegin, ANativeVblankRateGivesThePlayersPeriodsBack) {
    ASSERT_TRUE(begin_game_session(&m_rec, false));
    g_cadence.mod_native_vblank_rate = 1;
    g_cadence.guest_frame_period_ms = g_cadence.frame_period_ms = 1000.0 / 120.0;
    ASSERT_TRUE(begin_game_session(&m_rec, false));
    EXPECT_DOUBLE_EQ(g_cadence.guest_frame_period_ms, kNtscPeriodMs);
    EXPECT_DOUBLE_EQ(g_cadence.frame_period_ms, kNtscPeriodMs);
    EXPECT_EQ(g_cadence.mod_native_vblank_rate, 0);
}

// What a mod set in one session is gone at the next begin: pad-mode override, rumble, claimed
// buttons, load acceleration (host and mod), and the turbo audio sink is the configured one.
TEST_F(SessionBegin, WhatAModSetLastSessionDoesNotReachTheNext) {
    ASSERT_TRUE(begin_game_session(&m_rec, false));
    g_mod_controller_mode_override[0] = 2;
    g_mod_rumble[1] = PadModRumble{1, 200, 1, 5};
    g_p1_claimed_buttons = 0x0F;
    g_mod_session.load_acceleration = {2, 9};
    host_settings_update([&](HostSettings &s) { s.turbo_loads_enabled = 1; });
    g_turbo_load_wall_multiplier = 3.0;
    g_turbo_load_release_frames = 9;
    host_settings_update([&](HostSettings &s) {
        s.turbo_audio_sink_config_enabled = 0;
        s.turbo_audio_sink_enabled = 1;
    });
    testing::internal::CaptureStdout();
    ASSERT_TRUE(begin_game_session(&m_rec, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m_rec.pad_mode[0], 1) << "the override of the last session is not applied";
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(g_mod_rumble[1].on, 0);
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    EXPECT_EQ(g_mod_session.load_acceleration.wall_multiplier, -1);
    EXPECT_EQ(host_settings().turbo_loads_enabled, 0);
    EXPECT_DOUBLE_EQ(g_turbo_load_wall_multiplier, 0.0);
    EXPECT_EQ(g_turbo_load_release_frames, 6);
    EXPECT_EQ(host_settings().turbo_audio_sink_enabled, 0);
}

struct TraceCase {
    const char *name;
    uint64_t seq;
    size_t tail;
};

class ExitTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(ExitTrace, ParsesWithTheTailAndFortyStackWords) {
    const TraceCase &c = GetParam();
    CPUState cpu{};
    psx_test_boot(&cpu);
    cpu.pc = 0x80010040;
    cpu.gpr[31] = 0x80010008;
    cpu.gpr[29] = 0x801FFF02;  // rounded down to a word below sp - 64
    const uint64_t saved = g_fntrace.seq;
    g_fntrace.seq = c.seq;
    for (uint64_t s = c.seq > 200 ? c.seq - 200 : 0; s < c.seq; ++s) {
        g_fntrace.ring[s % FNTRACE_RING][FNTRACE_F_TARGET] = 0x80000000u + (uint32_t)s;
        g_fntrace.ring[s % FNTRACE_RING][FNTRACE_F_FRAME] = (uint32_t)(s / 10);
    }
    const std::string text = host_exit_trace_json(cpu);
    g_fntrace.seq = saved;
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["final_pc"], "0x80010040");
    EXPECT_EQ(j["final_ra"], "0x80010008");
    EXPECT_EQ(j["fntrace_seq"], c.seq);
    ASSERT_EQ(j["tail"].size(), c.tail);
    if (c.tail) {
        EXPECT_EQ(j["tail"].back()["seq"], c.seq - 1);
        EXPECT_EQ(j["tail"].front()["seq"], c.seq - c.tail);
        char want[16];
        std::snprintf(want, sizeof want, "0x%08X", 0x80000000u + (uint32_t)(c.seq - 1));
        EXPECT_EQ(j["tail"].back()["target"], want);
    }
    ASSERT_EQ(j["stack"].size(), 40u);
    EXPECT_EQ(j["stack"][0]["addr"], "0x801FFEC0");
    EXPECT_EQ(j["stack"][39]["addr"], "0x801FFF5C");
    EXPECT_EQ(text.find(",\n  ]"), std::string::npos) << "no comma after the last entry";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitTrace,
                         ::testing::Values(TraceCase{"none", 0, 0}, TraceCase{"few", 5, 5},
                                           TraceCase{"many", 1000, 128}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(ExitTraceFile, StackWordsAreReadWithoutTheBus) {
    CPUState cpu{};
    psx_test_boot(&cpu);
    cpu.gpr[29] = 0x1F801040;  // I/O space: the peek refuses, the words read 0
    const nlohmann::json j = nlohmann::json::parse(host_exit_trace_json(cpu));
    for (const auto &e : j["stack"]) EXPECT_EQ(e["val"], "0x00000000");
}

}  // namespace
