// Wide surfaces on lavapipe beside the software rasteriser's, under the validation layer: a
// seeded stream drawn with a surface targeted lands on it as on the software surface, and the
// surfaces are made, kept and released by their base and width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "psx_gpu_stream.h"
#include "sw_renderer.h"
#include "vk_internal.h"
#include "vk_stream_fixture.h"
#include "vk_validation.h"

namespace {
constexpr int kWidth = 424, kOffset = 52, kBase = 320;

class VkWide : public VkStream {
  protected:
    void TearDown() override {
        SW_BACKEND.wide_configure(0, 0);
        VkStream::TearDown();
    }
    // Both back ends make the same call, the software one on the oracle's VRAM.
    template <class F>
    void both(std::vector<uint16_t> &ref, F call) {
        sw_renderer_rebind_vram(ref.data());
        call(SW_BACKEND);
        sw_renderer_rebind_vram(vram.data());
        call(*table);
    }
};

// The surfaces' rows as 5-bit channels (the two back ends widen them to 8 bits differently).
std::vector<uint32_t> rows5(const GpuBackend &b, int base, int y, int h) {
    std::vector<uint32_t> px((size_t)kWidth * h, 0);
    EXPECT_EQ(b.render_wide_display(px.data(), kWidth * 4, base, y, h), kWidth * h) << b.name;
    for (uint32_t &p : px) p = (p >> 3) & 0x1F1F1F;
    return px;
}

TEST_F(VkWide, AStreamDrawnWithASurfaceTargetedEqualsTheSoftwareSurface) {
    GpuStreamSpec spec;
    spec.seed = gpu_stream_seed(23);
    spec.count = 800;
    spec.exact_only = true;
    std::vector<GpuOp> ops;
    for (const GpuOp &op : gpu_stream_make(spec))
        if (!op.feedback) ops.push_back(op);
    std::vector<uint16_t> ref(kWords, 0);
    both(ref, [](const GpuBackend &b) {
        b.wide_configure(kWidth, kOffset);
        EXPECT_GE(b.wide_set_target(kBase), 0) << b.name;
        b.wide_clear(kBase, 0, 512, 0x8000 | 0x1234);
        b.wide_clear_margins(kBase, 100, 40, 0x03E0, 3);
    });
    for (const GpuOp &op : ops) apply_both(op, ref);
    // The background rectangle over the whole frame buffer spans the margins.
    both(ref, [](const GpuBackend &b) {
        b.set_draw_area(kBase, 0, kBase + 319, 511);
        b.set_mask_bits(0, 0);
        b.set_semi_transparency(0, 0);
        b.draw_flat_rect(kBase, 400, 320, 20, 0x7C1F);
    });
    const std::vector<uint32_t> want = rows5(SW_BACKEND, kBase, 0, 512), got = rows5(*table, kBase, 0, 512);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] != got[i] && !differ++) first = i;
    EXPECT_EQ(differ, 0u) << "first at (" << first % kWidth << ", " << first / kWidth << "): software 0x" << std::hex
                          << want[first] << ", renderer 0x" << got[first];
    EXPECT_EQ(got[(size_t)410 * kWidth + 0], 0x1F001Fu) << "the background reaches the left margin";
    size_t drawn = 0;
    for (uint32_t p : got) drawn += p != 0x141104u;   // the clear colour, 0x1234 read as 5-bit channels
    EXPECT_GT(drawn, got.size() / 4) << "the stream reached the surface";
    EXPECT_GT(g_vkr.c.perf.wide, 0u);
}

TEST_F(VkWide, SurfacesAreKeptByBaseAndWidth) {
    table->wide_configure(kWidth, kOffset);
    const int bases[4] = {0, 320, 640, 960};
    for (int i = 0; i < 4; i++) EXPECT_EQ(table->wide_set_target(bases[i]), i);
    EXPECT_EQ(table->wide_set_target(100), -1) << "a fifth base gets no surface";
    EXPECT_EQ(table->wide_set_target(640), 2);
    table->wide_configure(kWidth, 60);   // a new margin keeps the surfaces
    EXPECT_EQ(g_vkr.w.cur, 2);
    std::vector<uint32_t> px((size_t)kWidth * 20, 0);
    EXPECT_EQ(table->render_wide_display(px.data(), kWidth * 4, 960, 500, 20), kWidth * 12) << "cut at row 511";
    EXPECT_EQ(table->render_wide_display(px.data(), kWidth * 4 - 4, 960, 0, 2), 0) << "rows would overlap";
    EXPECT_EQ(table->render_wide_display(px.data(), kWidth * 4, 100, 0, 2), 0) << "no surface for that base";
    table->wide_configure(kWidth + 8, 60);   // a new width releases them all and drops the target
    EXPECT_EQ(g_vkr.w.cur, -1);
    EXPECT_EQ(table->render_wide_display(px.data(), kWidth * 4 + 32, 960, 0, 2), 0);
    EXPECT_EQ(table->wide_set_target(100), 0) << "the released slots take new bases";

    table->wide_set_view(1, 5, 6, 7);
    table->wide_set_view(0, 5, 6, 7);
    EXPECT_EQ((std::vector<int>{g_vkr.w.view_enabled, g_vkr.w.view_shift, g_vkr.w.pad_left, g_vkr.w.pad_right}),
              (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(vk_renderer_present_wide(100, 0, 240, 0), 0) << "no window to present to";
}
}  // namespace
