// The debug server's copies of the SPU state: the mix summary, the global registers and latches,
// and one voice's record.
#include <cstring>

#include "spu_fixture.h"

namespace {

using SpuDiagnostics = SpuTest;

void samples(uint64_t n) {
    psx_cycle_count += 768 * n;
    spu_catch_up();
}

// A looping two-block sample at 0x1000, voice 5 keyed on with a sweeping left volume.
void play_voice_5() {
    std::vector<uint8_t> data(32, 0x77);
    data[0] = 0x10;
    data[1] = 0x04;  // loop start
    data[16] = 0x10;
    data[17] = 0x03;  // end, repeat
    SpuTest::upload(0x1000, data);
    const uint32_t v = 0x1C00 + 16 * 5;
    SpuTest::w(v + 0, 0x8000 | 0x7F);  // sweep, frozen
    SpuTest::w(v + 2, 0x1234);
    SpuTest::w(v + 4, 0x0800);
    SpuTest::w(v + 6, 0x1000 >> 3);
    SpuTest::w(v + 8, 0x3000);  // a slow attack
    SpuTest::w(v + 10, 0x1FC0);
    SpuTest::w(0x1DAA, 0xC000);
    SpuTest::w(0x1D88, 1u << 5);
}

TEST_F(SpuDiagnostics, VoiceRecordShowsRegistersPositionAndEnvelope) {
    play_voice_5();
    samples(100);
    SpuVoiceState s;
    std::memset(&s, 0xAA, sizeof s);
    spu_get_voice_state(5, &s);
    EXPECT_EQ(s.on, 1);
    EXPECT_EQ(s.vol_l, 0x807Fu);
    EXPECT_EQ(s.vol_r, 0x1234u);
    EXPECT_EQ(s.pitch, 0x0800u);
    EXPECT_EQ(s.start, 0x1000u >> 3);
    EXPECT_EQ(s.adsr_lo, 0x3000u);
    EXPECT_EQ(s.adsr_hi, 0x1FC0u);
    EXPECT_EQ(s.repeat, 0x1000u >> 3) << "the loop flag wrote the repeat address back";
    // 100 samples at half speed: 50 source samples, so the second block plays.
    EXPECT_EQ(s.cur_addr, 0x1020u);
    EXPECT_EQ(s.loop_addr, 0x1000u);
    EXPECT_EQ(s.flags, 0x03);
    EXPECT_EQ(s.sample_index, 50 - 28);
    EXPECT_EQ(s.pitch_counter, 0u);
    EXPECT_GT(s.env_level, 0);
    EXPECT_EQ(s.env_phase, 0) << "still in the attack";
    EXPECT_EQ(s.vol_cur_l, 0) << "a sweep keeps the level it had (0 after reset)";
    EXPECT_EQ(s.vol_cur_r, 0x2468);
    const uint8_t *bytes = (const uint8_t *)&s;
    EXPECT_EQ(bytes[18] | bytes[19] | bytes[35], 0) << "padding is cleared";
}

class SpuVoiceOutOfRange : public SpuTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SpuVoiceOutOfRange, LeavesTheRecordZeroed) {
    play_voice_5();
    samples(10);
    SpuVoiceState s, zero{};
    std::memset(&s, 0xAA, sizeof s);
    spu_get_voice_state(GetParam(), &s);
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
    spu_get_voice_state(5, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Voices, SpuVoiceOutOfRange, ::testing::Values(24u, 30u, 47u, 0xFFFFFFFFu));

TEST_F(SpuDiagnostics, GlobalStateShowsLatchesAddressesAndSweeps) {
    w(0x1D90, 0x0F0F);
    w(0x1D92, 0x00AB);
    w(0x1D94, 0x1234);
    w(0x1D96, 0x0056);
    w(0x1D98, 0xFFFF);
    w(0x1D9A, 0x00FF);
    w(0x1DA4, 0x9000);
    w(0x1DA2, 0xE000);
    w(0x1D80, 0x8000 | 0x7F);
    w(0x1D82, 0x3FFF);
    w(0x1C00 + 16 * 3 + 2, 0x8000 | 0x7F);
    play_voice_5();
    w(0x1D8C, 1u << 7);
    w(0x1D8E, 0x00C0);
    w(0x1DAA, 0xC080);
    samples(64);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.ctrl, 0xC080u);
    EXPECT_EQ(g.main_vol_l, 0x807Fu);
    EXPECT_EQ(g.main_vol_r, 0x3FFFu);
    EXPECT_EQ(g.kon, 1u << 5);
    EXPECT_EQ(g.koff, 0xC00080u);
    EXPECT_EQ(g.pmon, 0xAB0F0Fu);
    EXPECT_EQ(g.non, 0x561234u);
    EXPECT_EQ(g.eon, 0xFFFFFFu);
    EXPECT_EQ(g.active_mask, 1u << 5);
    EXPECT_EQ(g.reverb_on, 1u);
    EXPECT_EQ(g.irq_addr, 0x48000u);
    EXPECT_EQ(g.reverb_base, 0x70000u);
    EXPECT_EQ(g.reverb_cur, 0x70000u + 2 * 32) << "one step every two samples";
    EXPECT_EQ(g.capture_pos, (2u * 64) & 0x3FF);
    EXPECT_EQ(g.sweep_l_mask, 1u << 5);
    EXPECT_EQ(g.sweep_r_mask, 1u << 3);
    EXPECT_EQ(g.sweep_main, 1u);
    spu_get_global_state(nullptr);
}

TEST_F(SpuDiagnostics, DebugInfoSumsUpTheMixAndTheCdRing) {
    play_voice_5();
    w(0x1D80, 0x2000);
    w(0x1D82, 0x1000);
    w(0x1DB0, 0x7FFF);
    w(0x1DB2, 0x8001);
    const std::vector<int16_t> cd(2 * 30, 100);
    spu_cd_audio_push(cd.data(), 30);
    samples(50);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.ctrl, 0xC000u);
    EXPECT_EQ(d.active_mask, 1u << 5);
    EXPECT_EQ(d.main_l, 0x2000);
    EXPECT_EQ(d.main_r, 0x1000);
    EXPECT_EQ(d.cd_vol_l, 0x7FFFu);
    EXPECT_EQ(d.cd_vol_r, 0x8001u);
    EXPECT_EQ(d.key_on_count, 1u);
    EXPECT_EQ(d.render_frames, 50u);
    EXPECT_GT(d.nonzero_frames, 0u);
    EXPECT_GT(d.peak, 0u);
    EXPECT_LE(d.last_peak, d.peak);
    EXPECT_EQ(d.cd_frames, 0u) << "50 samples took the 30 frames";
    EXPECT_EQ(d.cd_push_frames, 30u);
    EXPECT_EQ(d.cd_overflow_frames, 0u);
    EXPECT_EQ(d.cd_underflow_frames, 0u) << "CD audio is off in SPUCNT";
    spu_debug_info(nullptr);
}

}  // namespace
