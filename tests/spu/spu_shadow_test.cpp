// The shadow mixer's switch, its verifier (calibration, activation, degradation, silence), the
// rule that an inactive shadow leaves the SPU's block unchanged, the tap's records and the
// active shadow's re-mix.
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>

#include "psx_env.h"
#include "spu_fixture.h"
#include "spu_shadow.h"

namespace {

constexpr int kWindow = 65536;

// One window of a slowly modulated tone: canonical at full level, shadow at ratio x.
int feed_window(ShadowVerifier *v, double ratio, double level = 0.3) {
    int result = 0;
    for (int i = 0; i < kWindow; i++) {
        const double env = level * (0.6 + 0.4 * std::sin(2 * M_PI * i / 9000.0));
        const float c = (float)(env * std::sin(2 * M_PI * i / 50.0));
        result = shadow_verifier_judge(v, c, -c, (float)(c * ratio * v->gain), (float)(-c * ratio * v->gain));
    }
    return result;
}

TEST(ShadowVerifier, TwiceAsLoudCalibratesToHalfThenActivates) {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    for (int k = 0; k < 3; k++) EXPECT_EQ(feed_window(v.get(), 2.0), 0) << "window " << k;
    EXPECT_EQ(v->calibrated, 1);
    EXPECT_NEAR(v->gain, 0.5, 0.01);
    EXPECT_EQ(v->active, 0);
    EXPECT_EQ(feed_window(v.get(), 2.0), 1);
    EXPECT_EQ(v->active, 1);
    EXPECT_GT(v->last_correlation, 0.9);
}

TEST(ShadowVerifier, EachDegradationDoublesTheWindowsRequiredUpTo16) {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    ASSERT_EQ(feed_window(v.get(), 1.0), 1);
    ASSERT_EQ(v->active, 1);
    const int want[] = {2, 4, 8, 16, 16};
    for (int round = 0; round < 5; round++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(feed_window(v.get(), 0.1), 2);
        EXPECT_EQ(v->active, 0);
        EXPECT_EQ(v->windows_required, want[round]);
        EXPECT_EQ(v->degradations, (uint64_t)round + 1);
        EXPECT_NE(std::string(v->reason).find("level ratio 0.10"), std::string::npos) << v->reason;
        for (int k = 0; k < want[round] - 1; k++) feed_window(v.get(), 1.0);
        EXPECT_EQ(v->active, 0) << "round " << round;
        feed_window(v.get(), 1.0);
        EXPECT_EQ(v->active, 1) << "round " << round;
    }
}

TEST(ShadowVerifier, SilenceNeverChangesTheVerdict) {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    for (int k = 0; k < 3; k++) EXPECT_EQ(feed_window(v.get(), 0.1, 0.001), 0);
    EXPECT_EQ(v->active, 0);
    EXPECT_EQ(v->good_windows, 0);
    EXPECT_EQ(v->calibrated, 0);
    EXPECT_FLOAT_EQ(v->gain, 1.0f);
}

struct SwitchCase {
    const char *value;
    int setting, want;
};

TEST(ShadowSwitch, EnvironmentWordsWinOverTheSetting) {
    const SwitchCase cases[] = {
        {"yes", 0, 1}, {"ON", 0, 1}, {"1", 0, 1}, {"True", 0, 1},
        {"0", 1, 0},   {"no", 1, 0}, {"off", 1, 0}, {"FALSE", 1, 0},
        {"onion", 1, 1}, {"onion", 0, 0}, {nullptr, 1, 1}, {nullptr, 0, 0},
    };
    for (const SwitchCase &c : cases) {
        if (c.value) setenv("PSX_AUDIO_SHADOW", c.value, 1);
        else unsetenv("PSX_AUDIO_SHADOW");
        psx_env_forget_all();
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.want) << (c.value ? c.value : "(unset)") << " setting " << c.setting;
    }
    unsetenv("PSX_AUDIO_SHADOW");
    psx_env_forget_all();
    spu_shadow_set_enabled(0);
}

class SpuShadow : public SpuTest {
protected:
    void TearDown() override {
        spu_shadow_set_enabled(0);
        SpuTest::TearDown();
    }
    // A voice playing a looped block for n frames from a fresh SPU.
    std::vector<int16_t> play(uint64_t frames) {
        g_spu_device.reset();
        at(0);
        spu_catch_up();
        std::vector<uint8_t> b(16, 0x53);
        b[0] = 0x12;  // shift 2, filter 1
        b[1] = 0x07;  // loop start, end, repeat
        upload(0x1000, b);
        w(0x1DAA, 0x8000);
        w(0x1D80, 0x3FFF);
        w(0x1D82, 0x3FFF);
        w(0x1C00, 0x3FFF);
        w(0x1C02, 0x3FFF);
        w(0x1C04, 0x0C00);
        w(0x1C06, 0x1000 >> 3);
        w(0x1C08, 0x000F);
        w(0x1C0A, 0x001F);
        w(0x1D88, 1);
        at(768 * frames);
        spu_catch_up();
        return drain();
    }
};

TEST_F(SpuShadow, InactiveShadowLeavesTheBlockBitIdentical) {
    spu_shadow_set_enabled(0);
    const std::vector<int16_t> plain = play(6000);
    spu_shadow_set_enabled(1);
    const std::vector<int16_t> shadowed = play(6000);
    ASSERT_EQ(spu_shadow_enabled(), 1);
    EXPECT_EQ(shadowed, plain);
    EXPECT_GT(spu_shadow_tap_count(), 0u);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.processed, 1);
    EXPECT_EQ(info.active, 0);
    // The tap saw the voice with its volumes halved.
    const SpuShadowFrame &f = spu_shadow_tap_buffer()[0];
    EXPECT_EQ(f.enabled, 1);
    EXPECT_EQ(f.voice[0].vol_l, 0x3FFF);
}

// What the shadow mixer makes of one side (0 left, 1 right) of one frame of the tap, written out
// from its formula: the voices summed in voice order.
float remix(const SpuShadowFrame &f, uint64_t mask, float gain, int side = 0) {
    if (!f.enabled) return 0;
    float sum = 0;
    for (int n = 0; n < 48; n++) {
        if (!(mask >> n & 1)) continue;
        const SpuShadowVoice &v = f.voice[n];
        const float p0 = v.s[0], p1 = v.s[1], p2 = v.s[2], p3 = v.s[3], t = v.frac;
        const float c = p1 + t * (0.5f * p2 - 0.5f * p0 +
                                  t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 + t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3)));
        const float x = c * v.env / 32768.0f;
        sum += x * (side ? v.vol_r : v.vol_l) / 16384.0f;
    }
    return (side ? f.main_r : f.main_l) / 16384.0f * sum * gain / 32768.0f;
}

// The shadow is active and its last pass is the re-mix of its tap, frame for frame, both
// sides; out holds the pass at its end.
void expect_active_and_the_remix(const std::vector<int16_t> &out) {
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.active, 1) << "correlation " << info.last_correlation << " ratio " << info.last_ratio;
    const float gain = info.gain;
    const SpuShadowFrame *tap = spu_shadow_tap_buffer();
    const uint32_t frames = spu_shadow_tap_count();
    ASSERT_GT(frames, 0u);
    const size_t first = out.size() / 2 - frames;
    for (uint32_t i = 0; i < frames; i++) {
        uint64_t mask = 0;
        for (int n = 0; n < 48; n++) mask |= (uint64_t)tap[i].voice[n].active << n;
        for (int side = 0; side < 2; side++) {
            float o = remix(tap[i], mask, gain, side) * 32768.0f;
            o = o < -32768.0f ? -32768.0f : o > 32767.0f ? 32767.0f : o;
            ASSERT_EQ(out[2 * (first + i) + side], (int16_t)o) << "frame " << i << " side " << side;
        }
    }
}

TEST_F(SpuShadow, ShadowMixFollowsTheCanonicalMixAndTakesOver) {
    spu_shadow_set_enabled(1);
    expect_active_and_the_remix(play(44100 * 4));
}

// 24 voices at different pitches and volumes over six looping waveforms, mixed voice by voice in
// passes of one VBlank: the shadow's sums keep voice order.
TEST_F(SpuShadow, ShadowMixOf24VoicesIsTheRemixOfItsTap) {
    spu_shadow_set_enabled(1);
    g_spu_device.reset();
    at(0);
    spu_catch_up();
    for (uint32_t s = 0; s < 6; s++) {
        std::vector<uint8_t> b(64);
        for (uint32_t blk = 0; blk < 4; blk++) {
            b[16 * blk] = (uint8_t)(0x12 + s);
            b[16 * blk + 1] = blk == 1 ? 4 : blk == 3 ? 3 : 0;
            for (uint32_t i = 2; i < 16; i++) b[16 * blk + i] = (uint8_t)(0x57 * (i + 1) * (s + 1) + blk);
        }
        upload(0x1000 + 64 * s, b);
    }
    w(0x1DAA, 0x8000);
    w(0x1D80, 0x3FFF);
    w(0x1D82, 0x3000);
    for (uint32_t n = 0; n < 24; n++) {
        const uint32_t v = 0x1C00 + 16 * n;
        w(v + 0, n % 5 ? 0x1800 - 0x90 * n : 0x8000 | 0x48);
        w(v + 2, 0x0C00 + 0x70 * n);
        w(v + 4, 0x0800 + 0x123 * n);
        w(v + 6, (0x1000 + 64 * (n % 6)) >> 3);
        w(v + 8, 0x1F0F);
        w(v + 10, 0x1F05);
    }
    w(0x1D88, 0xFFFF);
    w(0x1D8A, 0xFF);
    std::vector<int16_t> out;
    for (uint64_t f = 735; f <= 44100 * 4; f += 735) {
        at(768 * f);
        spu_catch_up();
        out = drain();
    }
    expect_active_and_the_remix(out);
}

// The tap of one large pass holds the same records as the same frames rendered one at a time.
TEST_F(SpuShadow, TapOfALargePassMatchesSampleBySample) {
    spu_shadow_set_enabled(1);
    struct Voice {
        uint16_t vol_l, pitch;
    };
    // Fixed and sweeping volumes, pitches below, at and above one source sample per frame
    // (the last carries whole samples past a block's end), voices 1 and 3 feed the capture.
    const Voice voices[] = {{0x3FFF, 0x0C00}, {0x2000, 0x1000}, {0x8000 | 0x48, 0x1800},
                            {0x1000, 0x3FFF}, {0x3000, 0x0400}, {0x3FFF, 0x2345}};
    const auto setup = [&] {
        g_spu_device.reset();
        at(0);
        spu_catch_up();
        std::vector<uint8_t> b(32, 0x53);
        b[0] = 0x12;
        b[1] = 0x04;  // loop start
        b[16] = 0x24;
        b[17] = 0x03;  // end, repeat
        for (int i = 18; i < 32; i++) b[i] = (uint8_t)(i * 37);
        upload(0x1000, b);
        w(0x1DAA, 0x8000);
        w(0x1D80, 0x3FFF);
        w(0x1D82, 0x3FFF);
        for (uint32_t n = 0; n < sizeof voices / sizeof voices[0]; n++) {
            const uint32_t v = 0x1C00 + 16 * n;
            w(v + 0, voices[n].vol_l);
            w(v + 2, 0x3FFF);
            w(v + 4, voices[n].pitch);
            w(v + 6, 0x1000 >> 3);
            w(v + 14, 0x1000 >> 3);  // a repeat address away from the capture buffers
            w(v + 8, n == 4 ? 0x3000 : 0x000F);  // one slow attack
            w(v + 10, 0x1F05);                     // a slow sustain
        }
        w(0x1D88, 0x3F);
        // The voices that are off read one block at address 0 first, which keeps that pass in
        // sample order; the passes below run voice by voice.
        at(768 * 2);
        spu_catch_up();
    };
    constexpr uint32_t kFrames = 1500;
    setup();
    at(768 * (2 + kFrames));
    spu_catch_up();
    ASSERT_EQ(spu_shadow_tap_count(), kFrames);
    std::vector<SpuShadowFrame> large(spu_shadow_tap_buffer(), spu_shadow_tap_buffer() + kFrames);
    setup();
    for (uint32_t i = 0; i < kFrames; i++) {
        at(768 * (2 + i + 1));
        spu_catch_up();
        ASSERT_EQ(spu_shadow_tap_count(), 1u);
        ASSERT_EQ(std::memcmp(&large[i], spu_shadow_tap_buffer(), sizeof(SpuShadowFrame)), 0) << "frame " << i;
    }
}

// A pass shorter than the one before, in which one voice's release ends: the tap shows the voice
// active only until it ended and nothing past the pass's own frames.
TEST_F(SpuShadow, TapForgetsRecordsThePassDidNotMake) {
    spu_shadow_set_enabled(1);
    play(2000);  // voice 0 looping, the last pass 2000 frames long
    ASSERT_EQ(spu_shadow_tap_count(), 2000u);
    ASSERT_EQ(spu_shadow_tap_buffer()[1999].voice[0].active, 1);
    w(0x1C0A, 0x0000);  // release shift 0: the release ends within a few frames
    w(0x1D8C, 1);
    at(768 * (2000 + 300));
    spu_catch_up();
    ASSERT_EQ(spu_shadow_tap_count(), 300u);
    const SpuShadowFrame *tap = spu_shadow_tap_buffer();
    uint32_t sounding = 0;
    while (sounding < 300 && tap[sounding].voice[0].active) sounding++;
    EXPECT_GT(sounding, 0u);
    EXPECT_LT(sounding, 300u);
    for (uint32_t i = 0; i < 2000; i++) {
        EXPECT_EQ(tap[i].voice[0].active, i < sounding ? 1 : 0) << "frame " << i;
        EXPECT_EQ(tap[i].enabled, i < 300 ? 1 : 0) << "frame " << i;
        if (HasFailure()) break;
    }
}

}  // namespace
