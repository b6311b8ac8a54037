// Fast-forward speeds and their present decimation and pacing, load turbo, the FMV auto-skip
// (its table write, held Start, the address check) and the sound coming back after a skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "dirty_ram.h"
#include "host_fast_forward.h"
#include "host_settings.h"
#include "host_osd.h"
#include "psx_env.h"
#include "psx_fake_clock.h"
#include "psx_host_audio.h"
#include "psx_memory.h"
#include "psx_test_machine.h"
#include "sio.h"

namespace {

constexpr double kNtscMs = 1000.0 / (60000.0 / 1001.0);

class FrameSpeed : public ::testing::Test {
protected:
    static inline CPUState cpu;   // outlives the test: threads of the machine may read it
    void SetUp() override {
        psx_test_boot(&cpu);
        frame_speed_reset_for_test();
        host_settings_reset_for_test();
        host_osd_reset_for_test();
        unsetenv("PSX_FAST_FORWARD_SPEED");
        psx_env_forget_all();
    }
    void TearDown() override {
        unsetenv("PSX_FAST_FORWARD_SPEED");
        psx_env_forget_all();
        frame_speed_reset_for_test();
        host_settings_reset_for_test();
    }
    static FrameSpeedInput idle() {
        FrameSpeedInput in{};
        in.game_started = 1;
        return in;
    }
};

struct SpeedCase {
    const char *name;
    const char *env;      // PSX_FAST_FORWARD_SPEED, null for unset
    double preference;
    double want_speed;    // -1 max
    int want_every;       // one present in this many frames
};

class FastForwardSpeed : public FrameSpeed, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(FastForwardSpeed, PacesAtTheSpeedAndPresentsOneFrameInCeilSpeed) {
    const SpeedCase &c = GetParam();
    if (c.env) setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
    psx_env_forget_all();
    host_settings_update([&](HostSettings &s) { s.fast_forward_preference = c.preference; });
    EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.want_speed);

    PsxFakeClock clock;
    clock.record_sleeps = false;
    FrameSpeedInput in = idle();
    in.ff_key = 1;
    uint64_t pacer = 0;
    std::vector<int> presented;
    uint64_t first_deadline = 0;
    for (int f = 0; f < 12; f++) {
        frame_speed_update(&in, (uint64_t)f);
        int paced = 0;
        if (frame_speed_present_step(&pacer, kNtscMs, &paced) == FRAME_PRESENT) presented.push_back(f);
        EXPECT_EQ(paced, 1) << "the offline pacer must not wait again";
        if (f == 0) first_deadline = pacer;
    }
    ASSERT_FALSE(presented.empty());
    for (size_t i = 1; i < presented.size(); i++) EXPECT_EQ(presented[i] - presented[i - 1], c.want_every);
    EXPECT_EQ(presented[0], c.want_every - 1);
    if (c.want_speed < 0) {
        EXPECT_EQ(pacer, 0u) << "max is never paced";
    } else {
        const uint64_t period = (uint64_t)(kNtscMs / c.want_speed / 1000.0 * 1e9);
        EXPECT_EQ(pacer - first_deadline, 11 * period);
    }
    EXPECT_EQ(psx_presentation_fast_forward(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastForwardSpeed, ::testing::Values(
    SpeedCase{"env_2_5", "2.5", 4.0, 2.5, 3},
    SpeedCase{"env_max", "max", 4.0, -1, 4},
    SpeedCase{"env_zero_is_max", "0", 4.0, -1, 4},
    SpeedCase{"env_20_uses_preference", "20", 4.0, 4.0, 4},
    SpeedCase{"env_garbage_uses_preference", "2x", 2.0, 2.0, 2},
    SpeedCase{"preference_over_5", nullptr, 7.26, 5.0, 5},
    SpeedCase{"speed_1", "1", 4.0, 1.0, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(FastForwardPreference, NormalisesToOneDecimalUpToFive) {
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(7.26), 5.0);
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(2.26), 2.3);
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(0.5), 1.0);
}

TEST_F(FrameSpeed, LockFlipsOnTheLockButtonAndInToggleModeOnThePrimaryKey) {
    FrameSpeedInput in = idle();
    in.ff_toggle_pad = 1;
    frame_speed_keys(&in);
    frame_speed_keys(&in);
    EXPECT_EQ(g_manual_turbo_latched, 1) << "one flip per press";
    in.ff_toggle_pad = 0;
    frame_speed_keys(&in);
    in.ff_key = 1;
    frame_speed_keys(&in);
    EXPECT_EQ(g_manual_turbo_latched, 1) << "hold mode: the key does not flip";
    host_settings_update([&](HostSettings &s) { s.fast_forward_toggle_mode = 1; });
    in.ff_key = 0;
    frame_speed_keys(&in);
    in.ff_key = 1;
    frame_speed_keys(&in);
    EXPECT_EQ(g_manual_turbo_latched, 0);
    frame_speed_update(&in, 1);
    EXPECT_EQ(frame_speed_ff_held(), 0) << "toggle mode: the key alone does not hold";
}

TEST_F(FrameSpeed, LoadTurboFromTheFourthLoadingFrameForSixReleaseFrames) {
    host_settings_update([&](HostSettings &s) { s.turbo_loads_enabled = 1; });
    // 8 loading frames, then 9 idle ones.
    const std::string want = "00011111" "111111000";
    std::string got;
    FrameSpeedInput in = idle();
    for (size_t f = 0; f < want.size(); f++) {
        in.cd_loading = f < 8;
        frame_speed_update(&in, f);
        got += frame_speed_turbo() ? '1' : '0';
    }
    EXPECT_EQ(got, want);
    LoadTransition t;
    // Loading starts, turbo starts, loading stops, turbo stops.
    ASSERT_EQ(load_transition_total(), 4u);
    ASSERT_EQ(load_transition_get(1, &t), 1);
    EXPECT_EQ(t.frame, 3u);
    EXPECT_EQ(t.turbo, 1);
    EXPECT_EQ(t.load_run, 4);
    EXPECT_EQ(load_transition_get(4, &t), 0);
}

TEST_F(FrameSpeed, LoadTurboPresentsOneFrameInThirty) {
    host_settings_update([&](HostSettings &s) { s.turbo_loads_enabled = 1; });
    FrameSpeedInput in = idle();
    in.cd_loading = 1;
    int presents = 0;
    uint64_t pacer = 0;
    for (int f = 0; f < 63; f++) {
        frame_speed_update(&in, f);
        int paced;
        const int d = frame_speed_present_step(&pacer, kNtscMs, &paced);
        if (frame_speed_turbo()) presents += d == FRAME_PRESENT;
    }
    EXPECT_EQ(presents, 2) << "60 turbo frames";
}

struct FmvSkipRun {
    std::string skipping;
    uint16_t pad_port0_last;
};

// Movie frames decoded with XA audio on frames 0..5; hold 4 after the last decode.
FmvSkipRun run_movie(int frames) {
    FmvSkipRun r;
    FrameSpeedInput in{};
    in.game_started = 1;
    for (int f = 0; f < frames; f++) {
        in.mdec_decodes = f < 6 ? (uint32_t)f + 1 : 6;
        in.xa_active = f < 6;
        sio_set_pad_state_slot(0, 0xFFFF);
        frame_speed_update(&in, f);
        r.skipping += frame_speed_fmv_skipping() ? '1' : '0';
        if (frame_speed_fmv_skipping()) r.pad_port0_last = (uint16_t)sio_get_pad_buttons_slot(0);
    }
    return r;
}

TEST_F(FrameSpeed, FmvSkipWithoutTableHoldsStart) {
    host_settings_update([&](HostSettings &s) { s.auto_skip_fmv = 1; });
    const FmvSkipRun r = run_movie(12);
    EXPECT_EQ(r.skipping, "111111000000");
    EXPECT_EQ(r.pad_port0_last, 0xFFF7);
    EXPECT_EQ(psx_presentation_fast_forward(), 0);
}

// Auto-skip on, movie number 3 at 0x80010100, the end totals' table at 0x80010000.
void skip_movie_three() {
    host_settings_update([&](HostSettings &s) {
        s.auto_skip_fmv = 1;
        s.fmv_skip_total_table = 0x80010000;
        s.fmv_skip_movie_id = 0x80010100;
        s.fmv_skip_end_total = 0x1234;
    });
    g_psx_ram[0x10100] = 3;
}

TEST_F(FrameSpeed, FmvSkipWritesTheEndTotalIntoMainRam) {
    skip_movie_three();
    run_movie(2);
    EXPECT_EQ(g_psx_ram[0x10006], 0x34);
    EXPECT_EQ(g_psx_ram[0x10007], 0x12);
}

// The write bypasses the store path: a page of interpreted code it lands on must still be
// dropped, or a decoded run there would keep its old words.
TEST_F(FrameSpeed, FmvSkipWriteIntoInterpretedCodeDropsItsPage) {
    skip_movie_three();
    const uint32_t page = 0x10006 >> 12, bit = 1u << (page & 31);
    g_dirty_marks.exec_page[page >> 5] |= bit;   // as the interpreter leaves a page it ran
    const uint32_t writes = g_dirty_marks.code_writes;
    run_movie(2);
    EXPECT_EQ(g_psx_ram[0x10006], 0x34);
    EXPECT_NE(g_dirty_marks.code_writes, writes);
    EXPECT_EQ(g_dirty_marks.exec_page[page >> 5] & bit, 0u);
}

TEST_F(FrameSpeed, FmvSkipWriteOutsideMainRamWritesNothingAndSaysSoOnce) {
    host_settings_update([&](HostSettings &s) {
        s.auto_skip_fmv = 1;
        s.fmv_skip_total_table = 0x801FFFFF;  // entry 0 straddles the end of RAM
        s.fmv_skip_movie_id = 0x80010100;
    });
    g_psx_ram[0x10100] = 0;
    g_psx_ram[0x1FFFFF] = 0xAB;
    testing::internal::CaptureStdout();
    run_movie(4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_psx_ram[0x1FFFFF], 0xAB);
    EXPECT_EQ(out, "psxzorvek: FMV skip: table entry 0x001FFFFF is not in main RAM; nothing written\n");
}

TEST_F(FrameSpeed, SoundComesBackEightFramesAfterTheSkipWithAFadeIn) {
    host_settings_update([&](HostSettings &s) { s.auto_skip_fmv = 1; });
    FrameSpeedInput in = idle();
    in.xa_active = 1;
    for (uint32_t f = 0; f < 3; f++) {
        in.mdec_decodes = f + 1;
        frame_speed_update(&in, f);
        ASSERT_EQ(g_host_audio.audio_gate, 1);
    }
    in.xa_active = 0;
    in.mdec_decodes = 3;
    std::string gates;
    int fade_at = -1;
    g_host_audio.sdl_audio_fadein_left = 0;
    for (int f = 0; f < 20; f++) {
        frame_speed_update(&in, 3 + f);
        if (!frame_speed_fmv_skipping() && fade_at < 0 && g_host_audio.sdl_audio_fadein_left == 1764) fade_at = f;
        gates += (char)('0' + g_host_audio.audio_gate);
    }
    // The skip ends with the XA stream; the gate stays shut for 8 frames, the 8th fades in.
    EXPECT_EQ(gates.substr(0, 12), "111111110000");
    EXPECT_EQ(fade_at, 7);
}

}  // namespace

namespace {

// The audio catch-up sink over a sequence of frames: period 1000 ticks, deadline 10000.
struct CatchupFrame {
    uint64_t pulls, now;
    double fill_ms;
    int want_sink, want_catching;
};

struct CatchupCase {
    const char *name;
    int sync, netplay, wall_pace;
    std::vector<CatchupFrame> frames;
};

class AudioCatchup : public ::testing::TestWithParam<CatchupCase> {
protected:
    void SetUp() override { frame_speed_reset_for_test(); }
    void TearDown() override {
        frame_speed_reset_for_test();
        psx_audio_sync_set_enabled(0);
    }
};

TEST_P(AudioCatchup, SinksOnlyWhileBehindTheWallClockWithTheBufferFull) {
    const CatchupCase &c = GetParam();
    psx_audio_sync_set_enabled(c.sync);
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const CatchupFrame &f = c.frames[i];
        FrameSpeedInput in{};
        in.netplay = c.netplay;
        in.audio_ready = 1;
        in.audio_pulls = f.pulls;
        in.audio_fill_ms = f.fill_ms;
        in.audio_target_ms = 80.0;
        in.wall_pace = c.wall_pace;
        in.now = f.now;
        in.pacer_deadline = 10000;
        in.pacer_period = 1000;
        int sink = 0, discard = 0;
        EXPECT_EQ(audio_catchup_sink(&in, 0, &sink, &discard), f.want_catching) << "frame " << i;
        EXPECT_EQ(sink, f.want_sink) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioCatchup,
    ::testing::Values(
        // Behind by a period with pulls growing: caught up; full buffer sinks, low one plays.
        CatchupCase{"BehindAndFull", 1, 0, 1,
                    {{100, 9000, 90, 0, 0}, {200, 11000, 90, 1, 1}, {300, 11500, 60, 0, 1}, {400, 12000, 80, 1, 1}}},
        // Back before the deadline: the catch-up stops.
        CatchupCase{"OnTimeAgain", 1, 0, 1, {{100, 9000, 90, 0, 0}, {200, 11000, 90, 1, 1}, {300, 9500, 90, 0, 0}}},
        // Less than a period late never starts it; the pull count going backwards stops it.
        CatchupCase{"NotLateEnough", 1, 0, 1, {{100, 9000, 90, 0, 0}, {200, 10500, 90, 0, 0}}},
        CatchupCase{"PullsWentBack", 1, 0, 1, {{100, 9000, 90, 0, 0}, {200, 11000, 90, 1, 1}, {50, 12000, 90, 0, 0}}},
        // A stalled audio thread (no new pulls) never starts it.
        CatchupCase{"NoPulls", 1, 0, 1, {{100, 9000, 90, 0, 0}, {100, 11000, 90, 0, 0}}},
        // Without synchronisation, under netplay or without wall pacing: never.
        CatchupCase{"SyncOff", 0, 0, 1, {{100, 9000, 90, 0, 0}, {200, 11000, 90, 0, 0}}},
        CatchupCase{"Netplay", 1, 1, 1, {{100, 9000, 90, 0, 0}, {200, 11000, 90, 0, 0}}},
        CatchupCase{"NoWallPace", 1, 0, 0, {{100, 9000, 90, 0, 0}, {200, 11000, 90, 0, 0}}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(AudioCatchupState, WithoutADeviceTheStateIsZeroed) {
    frame_speed_reset_for_test();
    psx_audio_sync_set_enabled(1);
    FrameSpeedInput in{};
    in.audio_ready = 1;
    in.audio_pulls = 100;
    in.now = 9000;
    in.pacer_deadline = 10000;
    in.pacer_period = 1000;
    in.wall_pace = 1;
    in.audio_target_ms = 80;
    in.audio_fill_ms = 90;
    int sink = 0, discard = 0;
    audio_catchup_sink(&in, 0, &sink, &discard);
    in.audio_ready = 0;
    EXPECT_EQ(audio_catchup_sink(&in, 0, &sink, &discard), 0);
    in.audio_ready = 1;
    in.audio_pulls = 50;  // would be "backwards" had the count survived
    in.now = 11000;
    EXPECT_EQ(audio_catchup_sink(&in, 0, &sink, &discard), 1) << "the pull count restarted from 0";
    EXPECT_EQ(sink, 1);
    // A sink still running from the last frame is not a discard while catching up.
    sink = discard = 0;
    in.audio_pulls = 60;
    EXPECT_EQ(audio_catchup_sink(&in, 1, &sink, &discard), 1);
    EXPECT_EQ(discard, 0);
    psx_audio_sync_set_enabled(0);
    frame_speed_reset_for_test();
}

}  // namespace
