// The host audio pump against SDL's dummy driver: the 2048-frame window, resynchronisation,
// the legacy queue's skip, volume, the mute gate, the fast-forward sink and the legacy switch.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "audio_trace.h"
#include "host_volume.h"
#include "psx_env.h"
#include "psx_host_audio.h"
#include "psx_sdl_audio.h"
#include "spu_fixture.h"

namespace {

constexpr int16_t kLevel = 1000;

void constant_overlay(int16_t *frames, uint32_t count) {
    for (uint32_t i = 0; i < 2 * count; i++) frames[i] = kLevel;
}

void set_legacy(const char *value) {
    if (value) setenv("PSXZORVEK_AUDIO_LEGACY", value, 1);
    else unsetenv("PSXZORVEK_AUDIO_LEGACY");
    psx_env_forget_all();
    audio_legacy_mode_forget();
}

class HostAudioPump : public SpuTest {
protected:
    void open(const char *legacy = nullptr) {
        // SDL keeps its own copy of the environment once started: the hint names the driver.
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        set_legacy(legacy);
        audio_trace_init();
        ASSERT_EQ(psx_host_audio_open(180), 1);
        spu_set_pcm_overlay(constant_overlay);
        frames_ = 0;
    }
    void TearDown() override {
        psx_host_audio_close();
        psx_set_midframe_audio_pump(nullptr);
        g_host_audio.audio_gate = 0;
        g_host_audio.sdl_audio_fadein_left = 0;
        g_host_audio.audio_cycle_resync = g_host_audio.audio_unmute_resync = 0;
        g_host_audio.turbo_audio_sink_frames = 0;
        psx_host_audio_vblank(0, 0, 0);  // leaves any mute or sink state behind
        host_volume_adjust(100);
        set_legacy(nullptr);
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
        SpuTest::TearDown();
    }
    // n more frames of SPU output waiting (the SPU enabled, every frame kLevel).
    void produce(uint64_t n) {
        w(0x1DAA, 0x8000);
        frames_ += n;
        at(frames_ * 768);
    }
    static uint64_t pushed() {
        RabStats st;
        rab_get_stats(&g_host_audio.drc, &st);
        return st.frames_pushed;
    }
    // The newest frame in the ring, left channel, back in 16-bit units.
    static int newest_left(uint32_t back = 1) {
        psx_sdl_audio_lock(g_host_audio.sdl_audio_device);
        const float v = g_host_audio.drc.ring[((g_host_audio.drc.write_pos - back) % g_host_audio.drc.ring_frames) * 2];
        psx_sdl_audio_unlock(g_host_audio.sdl_audio_device);
        return (int)(v * 32768.0f);
    }
    static AudioTraceEvent last_event(uint32_t kind) {
        std::vector<AudioTraceEvent> ev(64);
        const uint32_t n = audio_trace_events_get(ev.data(), 64);
        for (uint32_t i = n; i-- > 0;)
            if (ev[i].kind == kind) return ev[i];
        return AudioTraceEvent{};
    }
    uint64_t frames_ = 0;
};

TEST_F(HostAudioPump, DeliversTheNewest2048AndDropsTheRest) {
    open();
    const uint64_t before = pushed();
    produce(5000);
    sdl_audio_pump(false);
    EXPECT_EQ(pushed() - before, 2048u);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(last_event(2).value, 2048);
    EXPECT_EQ(newest_left(), kLevel);
    EXPECT_EQ(g_host_audio.turbo_audio_sink_frames, 0u);  // dropped frames count as sink frames only when sinking
}

TEST_F(HostAudioPump, ResyncFlushesThenRebasesTheUnderrunCount) {
    open();
    produce(1000);
    g_host_audio.audio_cycle_resync = 1;
    const uint64_t before = pushed();
    sdl_audio_pump(false);
    EXPECT_EQ(pushed(), before);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(g_host_audio.audio_cycle_resync, 0);
    EXPECT_EQ(g_host_audio.audio_unmute_resync, 1);

    // Underruns that happened meanwhile are taken as the new base, not traced.
    g_host_audio.drc.underruns.fetch_add(7);
    sdl_audio_pump(false);
    EXPECT_EQ(g_host_audio.audio_unmute_resync, 0);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.underruns, 0u);
    // Growth after that is traced once, with the growth and extra 1.
    g_host_audio.drc.underruns.fetch_add(3);
    produce(100);
    sdl_audio_pump(false);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(last_event(4).value, 3);
    EXPECT_EQ(last_event(4).extra, 1u);
}

TEST_F(HostAudioPump, LegacyQueueOverItsLimitSkipsThePump) {
    open("1");
    ASSERT_EQ(audio_legacy_mode(), 1);
    psx_sdl_audio_set_paused(g_host_audio.sdl_audio_device, 1);
    std::vector<uint8_t> queued(40000);
    ASSERT_EQ(psx_sdl_audio_queue(g_host_audio.sdl_audio_device, queued.data(), 40000), 0);
    produce(735);
    sdl_audio_pump(false);
    EXPECT_EQ(last_event(3).value, 40000);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 40000u);  // this pump's frames were thrown away
    EXPECT_EQ(spu_output_available(), 0u);
    // Under the limit, the frames are queued (735 x 4 bytes).
    psx_sdl_audio_clear();
    produce(735);
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 735u * 4);
    EXPECT_EQ(audio_trace_tap_total(2), 735u);
}

TEST_F(HostAudioPump, HostVolumeScalesWhatIsPushed) {
    open();
    struct Case {
        int volume;
        int want;
    } cases[] = {{100, kLevel}, {0, 0}, {33, kLevel * 33 / 100}};
    for (const Case &c : cases) {
        host_volume_adjust(c.volume - host_volume_get());
        produce(735);
        sdl_audio_pump(false);
        EXPECT_EQ(newest_left(), c.want) << "volume " << c.volume;
    }
}

TEST_F(HostAudioPump, FadeInRisesLinearlyFromSilence) {
    open();
    g_host_audio.sdl_audio_fadein_left = 1764;
    produce(735);
    sdl_audio_pump(false);
    EXPECT_EQ(g_host_audio.sdl_audio_fadein_left, 1764 - 735);
    EXPECT_EQ(newest_left(735), 0);                             // gain 0 at the first frame
    EXPECT_EQ(newest_left(1), (int)(kLevel * (734.0 / 1764)));  // and 734/1764 at the last
}

TEST_F(HostAudioPump, MuteGateKeepsTheSpuWaitingAndSuppressesItsOutput) {
    open();
    g_host_audio.audio_gate = 1;
    EXPECT_NE(spu_output_suppressed(0, 1), 0);
    produce(1000);
    const uint64_t before = pushed();
    sdl_audio_pump_midframe();
    SpuMixStats st;
    spu_mix_stats(&st);
    const uint64_t rendered = st.render_frames;
    EXPECT_EQ(pushed(), before);
    spu_catch_up();  // now mixed, but never heard
    spu_mix_stats(&st);
    EXPECT_GT(st.render_frames, rendered);
    EXPECT_EQ(spu_output_available(), 0u);
    g_host_audio.audio_gate = 0;
    EXPECT_EQ(spu_output_suppressed(0, 1), 0);
}

TEST_F(HostAudioPump, FastForwardSinkDiscardsAndCounts) {
    open();
    g_host_audio.audio_gate = 2;
    const uint64_t before = pushed();
    produce(5000);
    sdl_audio_pump_midframe();
    EXPECT_EQ(pushed(), before);
    EXPECT_EQ(g_host_audio.turbo_audio_sink_frames, 5000u);
    EXPECT_EQ(last_event(10).value, 2048);
    EXPECT_EQ(last_event(2).extra, 0u);
}

TEST_F(HostAudioPump, DeviceThatFailsToOpenLeavesTheSpuRunning) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
    set_legacy(nullptr);
    EXPECT_EQ(psx_host_audio_open(180), 0);
    produce(2000);
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u);
    double fill = 1;
    uint64_t under = 1;
    int legacy = 1;
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, &under, nullptr, nullptr, &legacy, nullptr), 0);
    EXPECT_EQ(fill, 0.0);
    EXPECT_EQ(legacy, 0);
}

TEST_F(HostAudioPump, MovieMuteFadesOutOnceAndFadesInEightFramesAfter) {
    open();
    produce(3000);
    psx_host_audio_vblank(1, 1, 0);
    EXPECT_EQ(g_host_audio.audio_gate, 1);
    EXPECT_EQ(last_event(5).value, 1764);
    EXPECT_EQ(last_event(5).extra, 1u);
    EXPECT_EQ(newest_left(1), 0);  // faded to 0 at the end
    produce(735);
    psx_host_audio_vblank(2, 1, 0);  // still muted: no second fade
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.mute_events, 1u);
    for (uint32_t f = 3; f < 10; f++) {
        psx_host_audio_vblank(f, 0, 0);
        EXPECT_EQ(g_host_audio.audio_gate, 1) << f;
        EXPECT_EQ(g_host_audio.sdl_audio_fadein_left, 0) << f;
    }
    psx_host_audio_vblank(10, 0, 0);
    EXPECT_EQ(g_host_audio.sdl_audio_fadein_left, 1764);
    EXPECT_EQ(g_host_audio.audio_unmute_resync, 1);
    EXPECT_EQ(last_event(6).extra, 1u);
    psx_host_audio_vblank(11, 0, 0);
    EXPECT_EQ(g_host_audio.audio_gate, 0);
}

TEST_F(HostAudioPump, LeavingTheFastForwardSinkFadesIn) {
    open();
    produce(735);
    psx_host_audio_vblank(1, 0, 1);
    EXPECT_EQ(g_host_audio.audio_gate, 2);
    EXPECT_EQ(last_event(5).extra, 2u);
    EXPECT_EQ(g_host_audio.turbo_audio_sink_frames, 735u);
    produce(735);
    psx_host_audio_vblank(2, 0, 0);
    EXPECT_EQ(g_host_audio.audio_gate, 0);
    EXPECT_EQ(g_host_audio.sdl_audio_fadein_left, 1764);
    EXPECT_EQ(last_event(6).extra, 2u);
    EXPECT_EQ(g_host_audio.audio_unmute_resync, 1);
}

TEST_F(HostAudioPump, LeavingThePauseFlushesAtTheNextPump) {
    open();
    g_host_audio.sdl_audio_fadein_left = 500;
    psx_host_audio_pause(1);
    produce(2000);
    psx_host_audio_pause(0);
    EXPECT_EQ(g_host_audio.sdl_audio_fadein_left, 0);
    const uint64_t before = pushed();
    sdl_audio_pump(false);
    EXPECT_EQ(pushed(), before);
    EXPECT_EQ(spu_output_available(), 0u);
}

TEST(HostAudioSwitches, LegacyModeFromTheEnvironment) {
    struct Case {
        const char *value;
        int want;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"0yes", 0}, {"1", 1}, {"yes", 1}};
    for (const Case &c : cases) {
        set_legacy(c.value);
        EXPECT_EQ(audio_legacy_mode(), c.want) << (c.value ? c.value : "(unset)");
    }
    set_legacy(nullptr);
}

TEST(HostAudioSwitches, AudioSyncTarget) {
    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_target(180), 180);
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(psx_audio_sync_enabled(), 1);
    EXPECT_EQ(psx_audio_sync_target(180), 80);
    psx_audio_sync_set_enabled(0);
}

}  // namespace
