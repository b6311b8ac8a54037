// VBlank cadence through the machine clock, the present callback, the display geometry for
// NTSC, PAL, interlaced and 24-bit displays, and displayed pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu.h"
#include "gpu_fake_backend.h"
#include "gpu_internal.h"
#include "gpu_vram.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_test_irq.h"

namespace {

int s_presents;
void count_present(void) { s_presents++; }

class GpuVblank : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_set_power_on_video_mode(0);
        software_backend_install();
        gpu_set_vblank_callback(count_present);
        s_presents = 0;
    }
    void TearDown() override { gpu_set_vblank_callback(nullptr); }
};

TEST_F(GpuVblank, FramePeriodFollowsTheVideoStandard) {
    struct {
        uint32_t gp1_mode;
        uint32_t period;
    } cases[] = {{0x08000000, 564480}, {0x08000008, 677376}};
    for (auto c : cases) {
        gpu_write_gp1(c.gp1_mode);
        interrupts_set_cycles_since_vblank(0);
        s_presents = 0;
        interrupts_advance_cycles(c.period - 1);
        EXPECT_EQ(s_presents, 0) << c.period;
        interrupts_advance_cycles(1);
        EXPECT_EQ(s_presents, 1) << c.period;
        interrupts_advance_cycles(c.period);
        EXPECT_EQ(s_presents, 2) << c.period;
    }
}

TEST_F(GpuVblank, TickTogglesFieldRaisesIrqAndPresents) {
    gpu_write_gp1(0x08000020);   // interlaced
    psx_irq_set_stat(0);
    const uint32_t lcf = gpu_read_gpustat() >> 31;
    gpu_vblank_tick();
    const uint32_t stat = gpu_read_gpustat();
    EXPECT_EQ(stat >> 31, lcf ^ 1);
    EXPECT_EQ((stat >> 13) & 1, lcf);   // the field is NOT lcf
    EXPECT_EQ(i_stat & 1, 1u);
    EXPECT_EQ(s_presents, 1);
}

TEST_F(GpuVblank, DeferredPresentRunsOnceAtFlush) {
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 1);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 1);
}

struct InfoCase {
    const char *name;
    std::vector<uint32_t> gp1;
    GpuDisplayInfo want;
};

class DisplayInfo : public GpuVblank, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(DisplayInfo, MatchesTheGeometry) {
    for (uint32_t w : GetParam().gp1) gpu_write_gp1(w);
    GpuDisplayInfo got;
    gpu_get_display_info(&got);
    const GpuDisplayInfo &want = GetParam().want;
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.visible_height, want.visible_height);
    EXPECT_EQ(got.frame_height, want.frame_height);
    EXPECT_EQ(got.top_margin, want.top_margin);
    EXPECT_EQ(got.first_source_line, want.first_source_line);
    EXPECT_EQ((int32_t)got.centre_offset, (int32_t)want.centre_offset);
    EXPECT_EQ(got.depth24, want.depth24);
    EXPECT_EQ(got.disabled, want.disabled);
}

constexpr uint32_t kH320 = 0x06000000 | 0xC60u << 12 | 0x260u;
constexpr uint32_t kV(uint32_t y1, uint32_t y2) { return 0x07000000 | y2 << 10 | y1; }

INSTANTIATE_TEST_SUITE_P(
    Geometry, DisplayInfo,
    ::testing::Values(
        InfoCase{"ntsc_320x240", {0x08000001, kH320, kV(16, 256), 0x03000000, 0x05000000 | 256u << 10 | 64u},
                 {64, 256, 320, 240, 240, 0, 0, 0, 0, 0}},
        InfoCase{"equal_range_keeps_nominal_width", {0x08000002, 0x06000000 | 0x500u << 12 | 0x500u, kV(16, 256)},
                 {0, 0, 512, 240, 240, 0, 0, 0, 0, 1}},
        InfoCase{"two_clock_range_gives_4", {0x08000003, 0x06000000 | 0x202u << 12 | 0x200u, kV(16, 256)},
                 {0, 0, 4, 240, 240, 0, 0, 0, 0, 1}},
        InfoCase{"ntsc_interlaced_clipped", {0x08000025, kH320, kV(16, 272)}, {0, 0, 320, 480, 480, 0, 0, 0, 0, 1}},
        InfoCase{"pal_24bit", {0x08000019, kH320, kV(40, 296)}, {0, 0, 320, 256, 288, 20, 0, 5, 1, 1}},
        InfoCase{"pal_24bit_interlaced", {0x0800003D, kH320, kV(10, 300)}, {0, 0, 320, 560, 576, 0, 20, (uint32_t)-6, 1, 1}},
        InfoCase{"empty_range_interlaced", {0x08000024, kV(100, 100)}, {0, 0, 256, 480, 480, 0, 0, 0, 0, 1}},
        InfoCase{"nothing_visible_15bit", {0x08000000, kV(300, 400)}, {0, 0, 256, 0, 0, 0, 0, 0, 0, 1}},
        InfoCase{"nothing_visible_24bit", {0x08000010, kV(300, 400)}, {0, 0, 256, 0, 240, 0, 0, 0, 1, 1}},
        InfoCase{"hres2_width", {0x08000040, 0x06000000, kV(16, 256)},
                 {0, 0, 368, 240, 240, 0, 0, 0, 0, 1}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(GpuVblank, DisplayedPixels15And24Bit) {
    vram[3 * 1024 + 12] = 0x7FFF;
    vram[3 * 1024 + 13] = 0x0001;
    GpuDisplayInfo info{};
    info.x = 10;
    info.y = 3;
    EXPECT_EQ(gpu_display_pixel_argb(&info, 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 3, 0), 0xFF080000u);
    // 24-bit: bytes 3x + 2 * info.x of the row.
    vram[5 * 1024 + 0] = 0x2211;
    vram[5 * 1024 + 1] = 0x4433;
    info = GpuDisplayInfo{};
    info.y = 5;
    info.depth24 = 1;
    EXPECT_EQ(gpu_display_pixel_argb(&info, 0, 0), 0xFF112233u);
    info.x = 1023;
    EXPECT_EQ(gpu_display_pixel_argb(&info, 1, 0), 0xFF000000u);
    uint32_t row[4];
    gpu_depth24_present_row(&info, 0, row, 4);
    for (uint32_t p : row) EXPECT_EQ(p, 0xFF000000u);
}

TEST_F(GpuVblank, Depth24UploadEdgeLimitsRgb) {
    gpu_write_gp1(0x08000010);
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(0);
    gpu_write_gp0(1u << 16 | 300u);
    for (int i = 0; i < 150; i++) gpu_write_gp0(0);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 200u);   // 2 * 300 bytes / 3
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 50), 50u);
    gpu_depth24_upload_span_reset();
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 50), 0u);
}

}  // namespace
