// VRAM transfers on lavapipe under the validation layer: the upload queue's merging, round trips
// of the console VRAM through the GPU images and back, copies against the software rasteriser's,
// and the read-back rules (staging exhaustion, netplay).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu.h"
#include "gpu_renderer_contexts.h"
#include "psx_netplay_facts.h"
#include "vk_internal.h"
#include "vk_validation.h"

namespace {
class VkTransfer : public testing::Test {
  protected:
    void SetUp() override {
        vk_validation_log_clear();
        testing::internal::CaptureStdout();
        int ok = vk_context_open_headless();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1) << out;
        vram.assign(1024 * 512, 0);
        vkb_init(vram.data());
        vkb_set_mask_bits(0, 0);
    }
    void TearDown() override {
        vkb_set_mask_bits(0, 0);
        vk_context_close();
        g_vkr.d = VkDrawState{};
        g_vkr.u = VkUploadQueue{};
        EXPECT_EQ(vk_validation_log(), "");
    }
    // Random words in the console VRAM, and the GPU images made a copy of them.
    void fill_random(unsigned seed) {
        std::mt19937 rng(seed);
        for (uint16_t &w : vram) w = (uint16_t)rng();
        vk_renderer_restage_vram_after_savestate();
    }
    // The console VRAM after a forced read-back of the GPU's.
    std::vector<uint16_t> gpu_vram() {
        g_vkr.d.gpu_dirty = 1;
        std::vector<uint16_t> out(1024 * 512);
        vkb_vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }
    std::vector<uint16_t> vram;
};

int first_difference(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return (int)i;
    return -1;
}

std::vector<VkDirtyRect> queued() { return {g_vkr.u.rects, g_vkr.u.rects + g_vkr.u.n}; }

TEST_F(VkTransfer, TheUploadQueueMergesTouchingRectanglesAndSplitsWrappedTransfers) {
    struct Case {
        const char *name;
        void (*queue)();
        std::vector<VkDirtyRect> want;
    } cases[] = {
        {"a row pixel by pixel", [] { for (int x = 0; x < 1024; x++) vk_up_add(x, 7, x, 7); }, {{1, 0, 7, 1023, 7}}},
        {"one pixel twice", [] { vk_up_add(5, 5, 5, 5), vk_up_add(5, 5, 5, 5); }, {{1, 5, 5, 5, 5}}},
        {"a column of two", [] { vk_up_add(5, 5, 5, 5), vk_up_add(5, 6, 5, 6); }, {{1, 5, 5, 5, 6}}},
        {"diagonal neighbours", [] { vk_up_add(5, 5, 5, 5), vk_up_add(6, 6, 6, 6); }, {{1, 5, 5, 5, 5}, {1, 6, 6, 6, 6}}},
        {"a bigger one swallows", [] { vk_up_add(5, 5, 5, 5), vk_up_add(0, 0, 9, 9); }, {{1, 0, 0, 9, 9}}},
        {"clipped at the edge", [] { vk_up_add(1020, 510, 1100, 600); }, {{1, 1020, 510, 1023, 511}}},
        {"wrapped transfer", [] { vk_up_add_transfer(1000, 500, 48, 20); },
         {{1, 1000, 500, 1023, 511}, {1, 0, 500, 23, 511}, {1, 1000, 0, 1023, 7}, {1, 0, 0, 23, 7}}},
    };
    for (const Case &c : cases) {
        g_vkr.u.n = 0;
        c.queue();
        std::vector<VkDirtyRect> got = queued();
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_TRUE(got[i].x1 == c.want[i].x1 && got[i].y1 == c.want[i].y1 && got[i].x2 == c.want[i].x2 &&
                        got[i].y2 == c.want[i].y2)
                << c.name << " #" << i << ": " << got[i].x1 << "," << got[i].y1 << "-" << got[i].x2 << "," << got[i].y2;
    }
    g_vkr.u.n = 0;
}

TEST_F(VkTransfer, UploadedWordsComeBackExactlyWithTheirMaskBits) {
    fill_random(1);
    // A wrapped transfer and single writes on top, through the slots.
    std::vector<uint16_t> block(48 * 20);
    for (size_t i = 0; i < block.size(); i++) block[i] = (uint16_t)(0x801F + i * 37);
    vkb_vram_transfer_in(1000, 500, 48, 20, block.data());
    for (int x = 0; x < 40; x++) vkb_vram_write(300 + x, 200, (uint16_t)(x * 0x0421 | (x & 1) << 15));
    std::vector<uint16_t> want = vram;
    EXPECT_EQ(g_vkr.u.n, 5) << "four wrapped pieces and one row";
    vk_flush_cpu_upload();
    EXPECT_EQ(g_vkr.d.gpu_dirty, 1);
    std::fill(vram.begin(), vram.end(), 0);   // only the GPU has the words now
    uint32_t readbacks = g_vkr.c.perf.readback;
    std::vector<uint16_t> got(1024 * 512);
    vkb_vram_transfer_out(0, 0, 1024, 512, got.data());
    EXPECT_EQ(g_vkr.c.perf.readback, readbacks + 1);
    int at = first_difference(got, want);
    EXPECT_EQ(at, -1) << "at (" << at % 1024 << ", " << at / 1024 << "): " << std::hex << got[at] << " want " << want[at];
    // A second read without drawing reads the console VRAM.
    vkb_vram_read(0, 0);
    EXPECT_EQ(g_vkr.c.perf.readback, readbacks + 1);
}

TEST_F(VkTransfer, CopiesOnTheGpuEqualTheSoftwareRasterisersCopy) {
    struct Case {
        const char *name;
        int sx, sy, dx, dy, w, h, set, check;
    } cases[] = {
        {"overlapping one row down", 0, 0, 0, 1, 16, 16, 0, 0},
        {"overlapping three rows down", 100, 100, 104, 103, 40, 30, 0, 0},
        {"overlapping upwards", 50, 60, 50, 50, 32, 32, 0, 0},
        {"overlapping to the right", 10, 10, 14, 10, 64, 8, 0, 0},
        {"wrapping both ways", 1010, 505, 3, 2, 30, 20, 0, 0},
        {"destination wrapping", 40, 40, 1000, 500, 48, 24, 0, 0},
        {"mask check", 200, 200, 260, 230, 50, 50, 0, 1},
        {"mask set", 200, 200, 260, 230, 50, 50, 1, 0},
        {"mask set and check", 0, 300, 8, 302, 70, 40, 1, 1},
    };
    unsigned seed = 10;
    for (const Case &c : cases) {
        fill_random(seed++);
        vkb_set_mask_bits(c.set, c.check);
        vkb_copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
        std::vector<uint16_t> want = vram;
        std::vector<uint16_t> got = gpu_vram();
        int at = first_difference(got, want);
        EXPECT_EQ(at, -1) << c.name << " at (" << at % 1024 << ", " << at / 1024 << "): " << std::hex
                          << (at >= 0 ? got[at] : 0) << " want " << (at >= 0 ? want[at] : 0);
        vkb_set_mask_bits(0, 0);
    }
}

TEST_F(VkTransfer, AnUploadThatCannotBeStagedStaysQueuedSoAReadBackKeepsTheCpuWrite) {
    fill_random(3);
    vkb_copy_rect(0, 0, 512, 0, 8, 8);   // the GPU is newer somewhere
    ASSERT_EQ(g_vkr.d.gpu_dirty, 1);
    g_vkr.c.staging_refusals = 2;           // the first try and the retry after a sync
    vkb_vram_write(700, 400, 0x1234);
    vk_flush_cpu_upload();
    EXPECT_EQ(g_vkr.u.n, 1) << "the rectangle waits for the next upload";
    EXPECT_EQ(vkb_vram_read(700, 400), 0x1234);
    EXPECT_EQ(g_vkr.u.n, 0);
}

TEST_F(VkTransfer, DuringNetplayAReadReturnsTheConsoleVramWithoutGpuWork) {
    fill_random(4);
    vkb_copy_rect(0, 0, 0, 100, 16, 16);
    uint16_t console = vram[100 * 1024];
    VkPerfCounters before = g_vkr.c.perf;
    int was = g_psx_netplay_active;
    g_psx_netplay_active = 1;
    EXPECT_EQ(vkb_vram_read(0, 100), console);
    g_psx_netplay_active = was;
    EXPECT_EQ(g_vkr.d.gpu_dirty, 0);
    EXPECT_EQ(g_vkr.c.perf.readback, before.readback);
    EXPECT_EQ(g_vkr.c.perf.sync, before.sync);
}
}  // namespace

namespace {
struct MovieCase {
    int x, y, w, h;
    int movie;
};

// A 320 x 240 display at the origin (a span of 480 words): frame-sized transfers over it are
// movie frames, small or elsewhere ones are not.
TEST(VkMovieFrame, TellsMovieFramesByTheirSizeAndPlace) {
    GpuDisplayInfo d{};
    d.width = 320, d.visible_height = 240, d.depth24 = 1;
    const MovieCase cases[] = {
        {0, 0, 480, 240, 1},    {0, 0, 320, 240, 1},   // area 76800 reaches (480 x 240) / 2
        {0, 0, 300, 100, 0},    {0, 0, 200, 200, 0},   // neither size test; no side above 256
        {0, 0, 360, 232, 1},    {0, 0, 359, 160, 0},   // the frame's rows with 3/4 of the span; too few rows
        {480, 0, 480, 240, 0},  {0, 240, 480, 240, 0}, // beside and below the display
        {1024 + 100, 512, 480, 240, 1},                // coordinates wrap
    };
    for (const MovieCase &c : cases)
        EXPECT_EQ(vk_movie_frame(d, c.x, c.y, c.w, c.h), c.movie) << c.x << "," << c.y << " " << c.w << "x" << c.h;
}
}  // namespace
