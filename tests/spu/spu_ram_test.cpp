// Sound RAM transfers, the sound-RAM IRQ, and the CD-audio and output rings.
#include <cstring>

#include "psx_test_irq.h"
#include "spu_fixture.h"

namespace {

using SpuRam = SpuTest;

TEST_F(SpuRam, DmaFromTheLastUnitWrapsToZero) {
    w(0x1DA6, 0x7FFF8 >> 3);
    spu_dma_write(0x11223344);
    spu_dma_write(0x55667788);
    spu_dma_write(0x99AABBCC);
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_EQ(ram[0x7FFF8], 0x44);
    EXPECT_EQ(ram[0x7FFFF], 0x55);
    EXPECT_EQ(ram[0], 0xCC);
    EXPECT_EQ(ram[3], 0x99);
    w(0x1DA6, 0x7FFF8 >> 3);
    EXPECT_EQ(spu_dma_read(), 0x11223344u);
}

TEST_F(SpuRam, WordAtTheLastHalfwordIsDropped) {
    w(0x1DA6, 0x7FFF8 >> 3);
    w(0x1DA8, 1);
    w(0x1DA8, 2);
    w(0x1DA8, 3);  // transfer address now 0x7FFFE
    spu_dma_write(0xDEADBEEF);
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_EQ(ram[0x7FFFE], 0);
    EXPECT_EQ(ram[0], 0);
    EXPECT_EQ(spu_dma_read(), 0u) << "the address moved on to 2";
    w(0x1DA6, 0);
    w(0x1DA8, 0xABCD);
    w(0x1DA6, 0);
    EXPECT_EQ(spu_dma_read() & 0xFFFF, 0xABCDu);
}

TEST_F(SpuRam, PeekIsBounded) {
    uint8_t buf[64];
    EXPECT_EQ(spu_ram_peek(0x7FFF0, buf, sizeof buf), 16u);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, sizeof buf), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
    EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuRam, IrqFiresOncePerAcknowledgement) {
    w(0x1DA4, 0x100);
    w(0x1DAA, 0x0040);
    w(0x1DA6, 0x100);  // the transfer address equals the IRQ address
    EXPECT_EQ(i_stat & 0x200u, 0x200u);
    EXPECT_EQ(r(0x1DAE) & 0x40u, 0x40u);
    psx_irq_set_stat(0);
    w(0x1DA6, 0x100);
    EXPECT_EQ(i_stat, 0u) << "flag still set: no second IRQ";
    w(0x1DAA, 0x0000);
    EXPECT_EQ(r(0x1DAE) & 0x40u, 0u) << "acknowledged";
    w(0x1DAA, 0x0040);  // enabling re-checks the transfer address
    EXPECT_EQ(i_stat & 0x200u, 0x200u);
}

TEST_F(SpuRam, IrqUnitsCoverTheWholeAccess) {
    w(0x1DA4, 0x201);  // unit 0x1008..0x100F
    w(0x1DAA, 0x0040);
    w(0x1DA6, 0x200);
    w(0x1DA8, 0);
    w(0x1DA8, 0);
    w(0x1DA8, 0);
    EXPECT_EQ(i_stat & 0x200u, 0u);
    w(0x1DA8, 0);
    w(0x1DA8, 0);
    EXPECT_EQ(i_stat & 0x200u, 0x200u) << "the fifth halfword lies at 0x1008";
}

TEST_F(SpuRam, IrqNeedsTheEnableBit) {
    w(0x1DA4, 0x100);
    w(0x1DA6, 0x100);
    spu_dma_write(0);
    EXPECT_EQ(i_stat, 0u);
}

// The CD-audio ring.
std::vector<int16_t> frames(uint32_t n, int16_t first) {
    std::vector<int16_t> f(2 * (size_t)n);
    for (uint32_t i = 0; i < n; i++) f[2 * i] = f[2 * i + 1] = (int16_t)(first + i);
    return f;
}

TEST_F(SpuRam, OversizedPushKeepsTheNewestFrames) {
    std::vector<int16_t> f = frames(400000, 0);
    spu_cd_audio_push(f.data(), 400000);
    EXPECT_EQ(spu_cd_frames_held(), 352800u);
    EXPECT_EQ(spu_cd_overflow_frames(), 47200u);
    EXPECT_EQ(spu_cd_push_frames(), 352800u);
    std::vector<uint8_t> snap(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(snap.data());
    EXPECT_EQ((int16_t)(snap[4] | snap[5] << 8), (int16_t)47200) << "oldest kept frame";
}

TEST_F(SpuRam, FullRingDropsItsOldestFrames) {
    std::vector<int16_t> a = frames(352000, 0), b = frames(1000, 30000);
    spu_cd_audio_push(a.data(), 352000);
    spu_cd_audio_push(b.data(), 1000);
    EXPECT_EQ(spu_cd_frames_held(), 352800u);
    EXPECT_EQ(spu_cd_overflow_frames(), 200u);
    std::vector<uint8_t> snap(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(snap.data());
    EXPECT_EQ((int16_t)(snap[4] | snap[5] << 8), 200) << "playback continues 200 frames later";
}

TEST_F(SpuRam, NullOrEmptyPushChangesNothing) {
    spu_cd_audio_push(nullptr, 10);
    int16_t one[2] = {1, 1};
    spu_cd_audio_push(one, 0);
    spu_cd_audio_push(one, -5);
    EXPECT_EQ(spu_cd_frames_held(), 0u);
    EXPECT_EQ(spu_cd_push_frames(), 0u);
}

TEST_F(SpuRam, UnderflowCountsOnlyAfterAPush) {
    w(0x1DAA, 0x8001);
    at(768 * 10);
    spu_catch_up();
    EXPECT_EQ(spu_cd_underflow_frames(), 0u);
    std::vector<int16_t> f = frames(4, 1);
    spu_cd_audio_push(f.data(), 4);
    at(768 * 20);
    spu_catch_up();
    EXPECT_EQ(spu_cd_underflow_frames(), 6u);
    spu_cd_audio_reset();
    EXPECT_EQ(spu_cd_underflow_frames(), 0u);
    EXPECT_EQ(spu_cd_push_frames(), 0u);
}

TEST_F(SpuRam, DisabledSpuLeavesTheCdRingAlone) {
    std::vector<int16_t> f = frames(100, 1);
    spu_cd_audio_push(f.data(), 100);
    at(768 * 50);
    spu_catch_up();
    EXPECT_EQ(spu_cd_frames_held(), 100u);
    EXPECT_EQ(spu_output_available(), 50u) << "silence still reaches the output ring";
    w(0x1DAA, 0x8000);
    at(768 * 80);
    spu_catch_up();
    EXPECT_EQ(spu_cd_frames_held(), 70u);
}

TEST_F(SpuRam, CdIntoTheMixAndTheCaptureBuffers) {
    w(0x1DAA, 0x8001);
    w(0x1D80, 0x3FFF);
    w(0x1D82, 0x3FFF);
    w(0x1DB0, 0x7FFF);
    w(0x1DB2, 0x4000);
    int16_t f[4] = {1000, -2000, 3000, 4000};
    spu_cd_audio_push(f, 2);
    at(768 * 3);
    spu_catch_up();
    std::vector<int16_t> out = drain();
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], (int16_t)(((1000 * 0x7FFF) >> 15) * 0x7FFE >> 15));
    EXPECT_EQ(out[1], (int16_t)(((-2000 * 0x4000) >> 15) * 0x7FFE >> 15));
    EXPECT_EQ(out[4], 0);
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_EQ((int16_t)(ram[0] | ram[1] << 8), 1000);
    EXPECT_EQ((int16_t)(ram[0x400] | ram[0x401] << 8), -2000);
    EXPECT_EQ((int16_t)(ram[2] | ram[3] << 8), 3000);
    EXPECT_EQ((int16_t)(ram[4] | ram[5] << 8), 0) << "zeros while the ring is empty";
}

TEST_F(SpuRam, CdSnapshotRoundTripAndRefusals) {
    uint8_t empty[4];
    spu_cd_snapshot_write(empty);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u);
    std::vector<int16_t> f = frames(10, 5);
    spu_cd_audio_push(f.data(), 10);
    std::vector<uint8_t> snap(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(snap.data());
    EXPECT_EQ(spu_cd_snapshot_read(snap.data(), snap.size() - 1), 0);
    EXPECT_EQ(spu_cd_snapshot_read(nullptr, 4), 0);
    EXPECT_EQ(spu_cd_snapshot_read(snap.data(), 3), 0);
    uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(spu_cd_snapshot_read(huge, 4), 0);
    EXPECT_EQ(spu_cd_frames_held(), 10u) << "refusals change nothing";
    EXPECT_EQ(spu_cd_snapshot_read(empty, 4), 1);
    EXPECT_EQ(spu_cd_frames_held(), 0u);
    EXPECT_EQ(spu_cd_snapshot_read(snap.data(), snap.size()), 1);
    std::vector<uint8_t> again(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(again.data());
    EXPECT_EQ(again, snap);
}

TEST_F(SpuRam, ObserverSeesEveryPush) {
    static int seen;
    seen = 0;
    spu_set_cd_audio_observer([](const int16_t *, int count) { seen += count; });
    std::vector<int16_t> f = frames(7, 0);
    spu_cd_audio_push(f.data(), 7);
    spu_cd_audio_push(f.data(), 3);
    EXPECT_EQ(seen, 10);
}

TEST_F(SpuRam, OutputRingOverwritesItsOldestFrames) {
    at(768ull * (16384 + 2048));
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops(), 2048u);
    int16_t buf[8];
    EXPECT_EQ(spu_output_pop(buf, 0), 0u);
    EXPECT_EQ(spu_output_pop(buf, 4), 4u);
    spu_output_drop(100);
    EXPECT_EQ(spu_output_available(), 16384u - 104);
    spu_output_flush();
    EXPECT_EQ(spu_output_pop(buf, 4), 0u);
}

}  // namespace
