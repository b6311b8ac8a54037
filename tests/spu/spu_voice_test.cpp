// Registers, volumes, envelopes, key on and off, ADPCM decoding and voice playback.
#include <cstring>

#include "psx_test_irq.h"
#include "spu_fixture.h"
#include "spu_envelope.h"
#include "spu_internal.h"

namespace {

// One 16-byte block: shift/filter header, flags, and 14 data bytes of the same value.
std::vector<uint8_t> block(uint8_t header, uint8_t flags, uint8_t data) {
    std::vector<uint8_t> b(16, data);
    b[0] = header;
    b[1] = flags;
    return b;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Renders n more samples.
void samples(uint64_t n) {
    psx_cycle_count += 768 * n;
    spu_catch_up();
}

using SpuRegisters = SpuTest;

TEST_F(SpuRegisters, FixedVolumeReadsBackAndMirrorsDoubled) {
    w(0x1C00, 0x4000);
    EXPECT_EQ(r(0x1C00), 0x4000u);
    EXPECT_EQ(r(0x1E00), 0x8000u) << "effective volume -0x8000";
    w(0x1C02, 0x1234);
    EXPECT_EQ(r(0x1E02), 0x2468u);
    EXPECT_EQ(r(0x1E60), 0u);
    EXPECT_EQ(r(0x1FFE), 0u);
}

TEST_F(SpuRegisters, SweepWordKeepsLevelAndMainVolumeReadsSweepLevel) {
    w(0x1D80, 0x2000);  // fixed: level 0x4000
    w(0x1D80, 0x8000 | 0x7F);  // sweep, frozen rate
    EXPECT_EQ(r(0x1D80), 0x4000u) << "sweep mode reads the current level";
    EXPECT_EQ(r(0x1DB8), 0x4000u);
    w(0x1D82, 0x1000);
    EXPECT_EQ(r(0x1D82), 0x1000u);
    EXPECT_EQ(r(0x1DBA), 0x2000u);
}

TEST_F(SpuRegisters, StoredOnlyRegistersReadBack) {
    const uint32_t regs[] = {0x1D90, 0x1D92, 0x1DAC, 0x1DB4, 0x1DB6, 0x1C04, 0x1D94};
    for (uint32_t a : regs) {
        w(a, 0xA5C3 ^ a);
        EXPECT_EQ(r(a), (0xA5C3 ^ a) & 0xFFFF) << std::hex << a;
    }
    w(0x1D9C, 0xFFFF);
    EXPECT_EQ(r(0x1D9C), 0u) << "ENDX reads the latch, not the written word";
}

TEST_F(SpuRegisters, StatusReflectsControlAndCaptureHalf) {
    w(0x1DAA, 0x8000 | 0x3F);
    EXPECT_EQ(r(0x1DAE), 0x3Fu | 0x80u);
    samples(256);  // the capture position passes 0x200
    EXPECT_EQ(r(0x1DAE) & 0x800u, 0x800u);
    samples(256);
    EXPECT_EQ(r(0x1DAE) & 0x800u, 0u);
}

TEST_F(SpuRegisters, DeviceEntryMovesWordsAsTwoRegisters) {
    EXPECT_STREQ(g_spu_device.name, "spu");
    EXPECT_EQ(g_spu_device.io_base, 0x1F801C00u);
    EXPECT_EQ(g_spu_device.io_size, 0x400u);
    EXPECT_EQ(g_spu_device.dma[0].channel, 4);
    g_spu_device.io_write(0x1F801C04, 0x12345678, 4);
    EXPECT_EQ(r(0x1C04), 0x5678u);
    EXPECT_EQ(r(0x1C06), 0x1234u);
    EXPECT_EQ(g_spu_device.io_read(0x1F801C04, 4), 0x12345678u);
    g_spu_device.io_write(0x1F801C04, 0xAB, 1);
    EXPECT_EQ(r(0x1C04), 0x5678u) << "byte stores are open bus";
}

// Envelope steps of one voice from a given phase and level.
struct EnvCase {
    const char *name;
    uint8_t phase;
    int16_t level;
    uint16_t lo, hi;
    int steps;
    uint8_t want_phase;
    int16_t want_level;
    int want_on;
};

class SpuEnvelope : public SpuTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(SpuEnvelope, Steps) {
    const EnvCase &c = GetParam();
    SpuVoice v{};
    v.on = 1;
    v.env_phase = c.phase;
    v.env_level = c.level;
    for (int i = 0; i < c.steps; i++) spu_envelope_step(&v, c.lo, c.hi);
    EXPECT_EQ(v.env_phase, c.want_phase);
    EXPECT_EQ(v.env_level, c.want_level);
    EXPECT_EQ(v.on, c.want_on);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpuEnvelope,
    ::testing::Values(
        // Attack shift 0 step 0: +7 << 11 per sample, saturating at 0x7FFF.
        EnvCase{"attack_linear", SPU_ENV_ATTACK, 0, 0x000F, 0, 1, SPU_ENV_ATTACK, 0x3800, 1},
        EnvCase{"attack_saturates", SPU_ENV_ATTACK, 0x7000, 0x000F, 0, 1, SPU_ENV_ATTACK, 0x7FFF, 1},
        // At 0x7FFF the phase becomes decay and decay shift 0 takes (0x7FFF * -0x4000) >> 15 at once.
        EnvCase{"attack_top_decays_same_sample", SPU_ENV_ATTACK, 0x7FFF, 0x0003, 0, 1, SPU_ENV_DECAY, 0x3FFF, 1},
        EnvCase{"sustain_level_15_after_first_decay", SPU_ENV_DECAY, 0x7FFF, 0x000F, 0, 1, SPU_ENV_SUSTAIN, 0x3FFF, 1},
        EnvCase{"decay_stays_above_sustain", SPU_ENV_DECAY, 0x7FFF, 0x00F0 | 0x7, 0, 1, SPU_ENV_DECAY, 0x7FFF, 1},
        // Exponential attack above 0x6000 with shift 0: step / 4.
        EnvCase{"attack_exponential_high", SPU_ENV_ATTACK, 0x6000, 0x8000, 0, 1, SPU_ENV_ATTACK, 0x6E00, 1},
        EnvCase{"attack_rate_127_frozen", SPU_ENV_ATTACK, 0x1234, 0x7F00, 0, 100, SPU_ENV_ATTACK, 0x1234, 1},
        EnvCase{"sustain_rate_127_frozen", SPU_ENV_SUSTAIN, 0x1234, 0, 0x1FC0, 100, SPU_ENV_SUSTAIN, 0x1234, 1},
        EnvCase{"release_shift_31_frozen", SPU_ENV_RELEASE, 0x1234, 0, 0x001F, 100, SPU_ENV_RELEASE, 0x1234, 1},
        // Release shift 0: -8 << 11 per sample; 0x3000 is gone in one step, and the voice stops.
        EnvCase{"release_to_zero_turns_off", SPU_ENV_RELEASE, 0x3000, 0, 0, 1, SPU_ENV_RELEASE, 0, 0},
        EnvCase{"release_at_zero_turns_off", SPU_ENV_RELEASE, 0, 0, 0x001F, 1, SPU_ENV_RELEASE, 0, 0},
        // Shift 13: increment 0x8000 >> 2, so a step every fourth sample.
        EnvCase{"slow_rate_counts", SPU_ENV_SUSTAIN, 0x100, 0, 13 << 8, 3, SPU_ENV_SUSTAIN, 0x100, 1},
        EnvCase{"slow_rate_steps", SPU_ENV_SUSTAIN, 0x100, 0, 13 << 8, 4, SPU_ENV_SUSTAIN, 0x107, 1},
        EnvCase{"sustain_exponential_decrease", SPU_ENV_SUSTAIN, 0x4000, 0, 0xC000, 1, SPU_ENV_SUSTAIN, 0x2000, 1}),
    [](const ::testing::TestParamInfo<EnvCase> &i) { return std::string(i.param.name); });

struct SweepCase {
    const char *name;
    int16_t level;
    uint16_t word;
    int steps;
    int16_t want;
};

class SpuSweepStep : public SpuTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(SpuSweepStep, Steps) {
    const SweepCase &c = GetParam();
    SpuSweep s{c.level, 0};
    for (int i = 0; i < c.steps; i++) spu_sweep_step(&s, c.word);
    EXPECT_EQ(s.level, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpuSweepStep,
    ::testing::Values(SweepCase{"linear_increase", 0, 0x8000, 2, 0x7000}, SweepCase{"clamps_high", 0x7000, 0x8000, 1, 0x7FFF},
                      SweepCase{"linear_decrease_clamps_low", 0x1000, 0xA000, 1, 0},
                      SweepCase{"negative_phase_keeps_sign", -0x1000, 0x9000, 1, -0x4800},
                      SweepCase{"frozen_rate_127", 0x1234, 0x807F, 50, 0x1234},
                      SweepCase{"exponential_decrease", 0x4000, 0xE000, 1, 0x2000},
                      SweepCase{"minus_full_scale_negated", -0x8000, 0x9000, 1, -0x7FFF}),
    [](const ::testing::TestParamInfo<SweepCase> &i) { return std::string(i.param.name); });

struct AdpcmCase {
    const char *name;
    uint8_t header;
    int16_t hist0, hist1;
    int16_t want0, want1;
};

class SpuAdpcm : public ::testing::TestWithParam<AdpcmCase> {};

TEST_P(SpuAdpcm, DecodesFirstSamples) {
    const AdpcmCase &c = GetParam();
    std::vector<uint8_t> b = block(c.header, 0, 0x71);  // nibbles 1, 7, 1, 7 ...
    int16_t hist[2] = {c.hist0, c.hist1}, out[28];
    spu_adpcm_decode(b.data(), hist, out);
    EXPECT_EQ(out[0], c.want0);
    EXPECT_EQ(out[1], c.want1);
    EXPECT_EQ(hist[0], out[27]);
    EXPECT_EQ(hist[1], out[26]);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpuAdpcm,
                         ::testing::Values(AdpcmCase{"shift0_filter0", 0x00, 0, 0, 0x1000, 0x7000},
                                           AdpcmCase{"shift4", 0x04, 0, 0, 0x100, 0x700},
                                           AdpcmCase{"shift15_as_12", 0x0F, 0, 0, 1, 7},
                                           AdpcmCase{"shift13_as_12", 0x0D, 0, 0, 1, 7},
                                           // filter 1: + newest * 60 / 64 (rounded)
                                           AdpcmCase{"filter1", 0x1C, 640, 0, 1 + 600, 7 + ((601 * 60 + 32) >> 6)},
                                           AdpcmCase{"filter5_as_0", 0x5C, 640, 320, 1, 7},
                                           AdpcmCase{"filter15_as_0", 0xFC, 640, 320, 1, 7},
                                           // filter 2 saturates: 0x7000 + (0x7FFF * 115 - 0 ...) >> 6
                                           AdpcmCase{"filter2_clamps", 0x20, 0x7FFF, 0, 0x7FFF, 0x7FFF}),
                         [](const ::testing::TestParamInfo<AdpcmCase> &i) { return std::string(i.param.name); });

class SpuVoices : public SpuTest {
protected:
    // Voice 0 at 0x1000 with full attack and pitch p; main and voice volumes at full.
    void voice0(uint16_t pitch) {
        w(0x1DAA, 0x8000);
        w(0x1D80, 0x3FFF);
        w(0x1D82, 0x3FFF);
        w(0x1C00, 0x3FFF);
        w(0x1C02, 0x3FFF);
        w(0x1C04, pitch);
        w(0x1C06, 0x1000 >> 3);
        w(0x1C08, 0x000F);  // attack shift 0, sustain level 15
        w(0x1C0A, 0x001F);  // release frozen, sustain frozen would be rate 127 in high bits
    }
    const SpuVoice &v0() { return g_spu.voices[0]; }
};

TEST_F(SpuVoices, KeyOnAndOffInOneWindowStopsAtTheNextStep) {
    upload(0x1000, block(0x00, 0, 0x77));
    voice0(0x1000);
    w(0x1D88, 1);
    w(0x1D8C, 1);
    EXPECT_EQ(v0().env_phase, SPU_ENV_RELEASE);
    EXPECT_EQ(v0().on, 1);
    samples(1);
    EXPECT_EQ(v0().on, 0);
    EXPECT_EQ(r(0x1C0C), 0u);
}

TEST_F(SpuVoices, KeyOffOfAnOffVoiceChangesNothing) {
    voice0(0);
    SpuVoice before = v0();
    w(0x1D8C, 1);
    EXPECT_EQ(std::memcmp(&before, &v0(), sizeof before), 0);
}

TEST_F(SpuVoices, PitchIsFourteenBits) {
    upload(0x1000, block(0x00, 3, 0x77));
    voice0(0x4000);
    w(0x1D88, 1);
    samples(10);
    EXPECT_EQ(v0().index, 0) << "decoded once, never advanced";
    EXPECT_EQ(v0().pitch_counter, 0);
}

TEST_F(SpuVoices, RepeatLoopKeepsSoundingAndWritesTheRepeatAddress) {
    // Block 0 plain, block 1 loop start, block 2 end + repeat.
    upload(0x1000, cat(cat(block(0x00, 0, 0x77), block(0x00, 4, 0x77)), block(0x00, 3, 0x77)));
    voice0(0x1000);
    w(0x1D88, 1);
    samples(28 * 3 + 1);
    EXPECT_EQ(r(0x1C0E), 0x1010u >> 3) << "loop-start block written back";
    EXPECT_EQ(r(0x1D9C) & 1u, 1u);
    samples(28 * 10);
    EXPECT_EQ(v0().on, 1);
    EXPECT_NE(v0().env_phase, SPU_ENV_RELEASE);
}

TEST_F(SpuVoices, EndWithoutRepeatReleasesInTheFollowingSample) {
    upload(0x1000, block(0x00, 1, 0x77));
    voice0(0x1000);
    w(0x1D88, 1);
    samples(28);
    EXPECT_EQ(v0().on, 1) << "still playing the end block";
    EXPECT_EQ(r(0x1D9C) & 1u, 1u);
    samples(1);
    EXPECT_EQ(v0().on, 0);
    EXPECT_EQ(v0().env_phase, SPU_ENV_RELEASE);
}

TEST_F(SpuVoices, SilentVoiceWithPitchStillReadsSoundRamAndFiresTheIrq) {
    upload(0x1000, block(0x00, 0, 0));
    voice0(0x1000);
    w(0x1C06, 0x1000 >> 3);
    w(0x1D88, 1);
    w(0x1D8C, 1);
    samples(2);
    ASSERT_EQ(v0().on, 0);
    w(0x1DA4, 0x1040 >> 3);  // the voice reaches 0x1040 after three more blocks
    w(0x1DA6, 0);
    w(0x1DAA, 0x8040);
    psx_irq_set_stat(0);
    samples(28 * 4);
    EXPECT_EQ(i_stat & 0x200u, 0x200u);
    EXPECT_EQ(r(0x1DAE) & 0x40u, 0x40u);
}

TEST_F(SpuVoices, NoiseVoicePlaysTheShiftRegister) {
    voice0(0);
    w(0x1D94, 1);
    w(0x1DAA, 0x8000 | 0x3F00);  // fastest noise clock
    w(0x1D88, 1);
    samples(200);
    std::vector<int16_t> out = drain();
    int changes = 0;
    for (size_t i = 2; i < out.size(); i += 2) changes += out[i] != out[i - 2];
    EXPECT_GT(changes, 50);
}

}  // namespace
