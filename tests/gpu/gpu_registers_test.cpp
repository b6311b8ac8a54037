// GPUSTAT after power-on and after every GP1 command, GPUREAD with the information answers and
// VRAM-to-CPU transfers, the display-start list and the 24-bit present hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu.h"
#include "psx_machine.h"
#include "gpu_fake_backend.h"
#include "gpu_internal.h"
#include "gpu_vram.h"
#include "psx_video_timing.h"
#include "ws_engine.h"

namespace {

class GpuRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_set_power_on_video_mode(0);
        software_backend_install();
    }
};

TEST_F(GpuRegisters, PowerOnStatusNtscAndPal) {
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    gpu_set_power_on_video_mode(1);
    psx_machine_reset();
    EXPECT_EQ(gpu_read_gpustat(), 0x14900000u);
    EXPECT_EQ(g_psx_video.vblank_cycles, 677376u);
    gpu_set_power_on_video_mode(0);
    psx_machine_reset();
    EXPECT_EQ(g_psx_video.vblank_cycles, 564480u);
}

struct Gp1Case {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t want_stat;
};

class Gp1Status : public GpuRegisters, public ::testing::WithParamInterface<Gp1Case> {};

TEST_P(Gp1Status, StatusFollowsCommands) {
    for (uint32_t w : GetParam().words) gpu_write_gp1(w);
    EXPECT_EQ(gpu_read_gpustat(), GetParam().want_stat);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Gp1Status,
    ::testing::Values(Gp1Case{"display_on", {0x03000000}, 0x14000000},
                      Gp1Case{"display_off_again", {0x03000000, 0x03000001}, 0x14800000},
                      Gp1Case{"dma_fifo", {0x04000001}, 0x36800000},
                      Gp1Case{"dma_to_cpu", {0x04000003}, 0x76800000},
                      Gp1Case{"mode_320_pal_24bit", {0x08000039}, 0x14F20000},
                      Gp1Case{"mode_hres2_vres_reverse", {0x080000C4}, 0x14894000},
                      Gp1Case{"interlace_field_cleared", {0x08000020, 0x08000000}, 0x14800000},
                      Gp1Case{"irq_ack", {0x02000000}, 0x14800000},
                      Gp1Case{"reset_after_mode", {0x08000039, 0x03000000, 0x00000000}, 0x14800000},
                      Gp1Case{"bits_30_31_ignored", {0x08000001, 0x40000000}, 0x14800000},
                      Gp1Case{"info_leaves_status", {0x10000007}, 0x14800000}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(GpuRegisters, ResetRestoresNtscTimingAndKeepsVram) {
    gpu_write_gp1(0x08000008);
    EXPECT_EQ(g_psx_video.vblank_cycles, 677376u);
    vram[5] = 0x1234;
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(g_psx_video.vblank_cycles, 564480u);
    EXPECT_EQ(vram[5], 0x1234);
    psx_machine_reset();
    EXPECT_EQ(vram[5], 0);
}

TEST_F(GpuRegisters, InformationAnswers) {
    gpu_write_gp0(0xE2012345);
    gpu_write_gp0(0xE3000000 | 600u << 10 | 5u);
    gpu_write_gp0(0xE4000000 | 239u << 10 | 319u);
    gpu_write_gp0(0xE5000000 | 0x400u << 11 | 0x7FFu);
    struct {
        uint32_t sub, want;
    } cases[] = {{2, 0x12345}, {3, 600u << 10 | 5u}, {4, 239u << 10 | 319u}, {5, 0x200000u | 0x7FFu}, {7, 2}, {8, 0}};
    for (auto c : cases) {
        gpu_write_gp1(0x10000000 | c.sub);
        EXPECT_EQ(gpu_read_gpuread(), c.want) << "sub-command " << c.sub;
    }
    gpu_write_gp1(0x10000007);
    gpu_write_gp1(0x10000000);   // 0, 1, 6, 9-15 leave the latch
    gpu_write_gp1(0x1000000F);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
}

TEST_F(GpuRegisters, VramToCpuOfThreePixels) {
    vram[10 * 1024 + 100] = 0x1111;
    vram[10 * 1024 + 101] = 0x2222;
    vram[10 * 1024 + 102] = 0x3333;
    gpu_write_gp0(0xC0000000);
    gpu_write_gp0(10u << 16 | 100u);
    gpu_write_gp0(1u << 16 | 3u);
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);   // the latch after the transfer
}

TEST_F(GpuRegisters, CpuToVramThenBackThroughGpuread) {
    const uint32_t data[4] = {0x00020001, 0x00040003, 0x00060005, 0x00080007};
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(300u << 16 | 1022u);   // wraps to x 0..1
    gpu_write_gp0(2u << 16 | 4u);
    for (uint32_t w : data) gpu_write_gp0(w);
    EXPECT_EQ(vram[300 * 1024 + 1022], 1);
    EXPECT_EQ(vram[301 * 1024 + 1], 8);
    gpu_write_gp0(0xC0000000);
    gpu_write_gp0(300u << 16 | 1022u);
    gpu_write_gp0(2u << 16 | 4u);
    for (uint32_t w : data) EXPECT_EQ(gpu_read_gpuread(), w);
    EXPECT_EQ(gpu_vram_peek(1, 301), 8);
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
}

TEST_F(GpuRegisters, DisplayStartListKeepsFourNewest) {
    ws_fb_n = 0;
    for (uint32_t x : {0u, 320u, 0u, 640u, 100u, 200u}) gpu_write_gp1(0x05000000 | x);
    ASSERT_EQ(ws_fb_n, 4);
    EXPECT_EQ(ws_fb_base[0], 320);
    EXPECT_EQ(ws_fb_base[1], 640);
    EXPECT_EQ(ws_fb_base[2], 100);
    EXPECT_EQ(ws_fb_base[3], 200);
}

TEST_F(GpuRegisters, DepthChangeArmsPresentHoldOnlyAfterAFirstHeight) {
    gpu_write_gp1(0x08000010);                      // 24-bit
    gpu_write_gp1(0x07000000 | 256u << 10 | 16u);   // first range: no hold
    gpu_vblank_tick();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    gpu_write_gp1(0x07000000 | 240u << 10 | 16u);   // height changes: hold for 3 VBlanks
    int skipped = 0;
    for (int i = 0; i < 5; i++) {
        gpu_vblank_tick();
        skipped += gpu_depth24_present_hold_tick();
    }
    EXPECT_EQ(skipped, 3);
}

TEST_F(GpuRegisters, UnknownGp1CommandsAreLoggedOnceAndIgnored) {
    const uint32_t stat = gpu_read_gpustat();
    ::testing::internal::CaptureStderr();
    // 20h sets the VRAM size on arcade boards; 0Bh and 3Fh do nothing known.
    for (uint32_t w : {0x20000504u, 0x20000501u, 0x0B000274u, 0x3F000000u, 0x4B000274u})
        gpu_write_gp1(w);
    gpu_write_gp1(0x10000007);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(gpu_read_gpuread(), 2u) << "the run goes on: GP1(10h) still answers";
    EXPECT_EQ(gpu_read_gpustat(), stat);
    for (const char *line : {"GPU GP1 unknown command 0x20 (word 0x20000504) ignored",
                             "GPU GP1 unknown command 0x0B (word 0x0B000274) ignored",
                             "GPU GP1 unknown command 0x3F (word 0x3F000000) ignored"}) {
        EXPECT_NE(err.find(line), std::string::npos) << line << " in\n" << err;
    }
    size_t lines = 0;
    for (char c : err) lines += c == '\n';
    EXPECT_EQ(lines, 3u) << "20h again, and 4Bh (a mirror of 0Bh), are not logged twice:\n" << err;
}

}  // namespace
