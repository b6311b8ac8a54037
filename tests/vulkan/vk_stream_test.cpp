// Seeded streams of back-end calls through the Vulkan renderer and the software rasteriser at 1x
// on lavapipe, under the validation layer: call by call under the comparison rule, and whole
// batched streams of exact calls word for word.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "psx_gpu_stream.h"
#include "psx_vram_compare.h"
#include "sw_renderer.h"
#include "vk_internal.h"
#include "vk_stream_fixture.h"
#include "vk_validation.h"

namespace {
struct StreamCase {
    bool exact_only;
    uint64_t seed;
    int count;
    bool coordinate_texture;
};

class VkStreamCalls : public VkStream, public testing::WithParamInterface<StreamCase> {};

// Each call drawn by both, read back and checked; the renderer then takes the oracle's VRAM
// where it differed, so every call starts from the same pixels.
TEST_P(VkStreamCalls, EveryCallHoldsTheComparisonRule) {
    const StreamCase &c = GetParam();
    GpuStreamSpec spec;
    spec.seed = gpu_stream_seed(c.seed);
    spec.count = c.count;
    spec.exact_only = c.exact_only;
    spec.coordinate_texture = c.coordinate_texture;
    const std::vector<GpuOp> ops = gpu_stream_make(spec);
    std::vector<uint16_t> ref(kWords, 0), before;
    VramTally tally{};
    std::string modes;
    for (size_t i = 0; i < ops.size(); i++) {
        const GpuOp &op = ops[i];
        before = ref;
        apply_both(op, ref);
        if (op.cls == GCLASS_STATE) {
            modes += " " + gpu_op_text(op);
            continue;
        }
        const std::vector<uint16_t> out = read_vram();
        const std::string err = vram_check_call(op, before.data(), ref.data(), out.data(), &tally);
        ASSERT_EQ(err, "") << "call " << i << " (" << gpu_op_text(op) << ") of seed " << spec.seed
                           << "; state calls so far:" << modes;
        int y0 = 512, y1 = -1;
        for (int y = 0; y < 512; y++)
            if (std::memcmp(&ref[(size_t)y * 1024], &out[(size_t)y * 1024], 2048)) y0 = y < y0 ? y : y0, y1 = y;
        if (y1 >= 0) table->vram_transfer_in(0, y0, 1024, y1 - y0 + 1, &ref[(size_t)y0 * 1024]);
    }
    std::printf("%s", vram_tally_text(tally).c_str());
}

INSTANTIATE_TEST_SUITE_P(Streams, VkStreamCalls,
                         testing::Values(StreamCase{true, 14, 500, false}, StreamCase{false, 11, 500, false},
                                         StreamCase{false, 16, 300, true}),
                         [](const auto &i) {
                             return std::string(i.param.coordinate_texture ? "coordinates"
                                                : i.param.exact_only     ? "exact"
                                                                         : "mixed");
                         });

// The whole stream without a read-back in between, so batches hold many primitives and flush
// when their state changes or one samples what an earlier one drew.
TEST_F(VkStream, ABatchedExactStreamEqualsTheSoftwareVram) {
    GpuStreamSpec spec;
    spec.seed = gpu_stream_seed(22);
    spec.count = 1500;
    spec.exact_only = true;
    std::vector<GpuOp> ops;
    for (const GpuOp &op : gpu_stream_make(spec))
        if (!op.feedback) ops.push_back(op);
    std::vector<uint16_t> ref(kWords, 0);
    sw_renderer_init(ref.data());
    for (const GpuOp &op : ops) gpu_op_apply(SW_BACKEND, op);
    table->init(vram.data());
    uint32_t syncs = g_vkr.c.perf.sync;
    for (const GpuOp &op : ops) gpu_op_apply(*table, op);
    const std::vector<uint16_t> out = read_vram();
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] != ref[i] && !differ++) first = i;
    EXPECT_EQ(differ, 0u) << "first at (" << first % 1024 << ", " << first / 1024 << "): software 0x" << std::hex
                          << ref[first] << ", renderer 0x" << out[first];
    EXPECT_LT(g_vkr.c.perf.sync - syncs, 40u) << "the stream is drawn in batches, not synchronised per call";
}
// Semi-transparent textured primitives of one mode share a batch only while they do not
// overlap: the batch draws opaque texels before blending, so a later opaque texel over an
// earlier blended one must still win, as on the console.
TEST_F(VkStream, OverlappingSemiTransparentSpritesKeepTheirOrder) {
    std::vector<uint16_t> ref(kWords, 0);
    sw_renderer_init(ref.data());
    table->init(vram.data());
    std::vector<uint16_t> semi(16 * 16, 0x801F), opaque(16 * 16, 0x03E0), ground(64 * 64, 0x2108);
    for (const GpuBackend *b : {&SW_BACKEND, table}) {
        // The Vulkan renderer keeps its console VRAM through the software rasteriser's slots.
        sw_renderer_rebind_vram(b == table ? vram.data() : ref.data());
        b->vram_transfer_in(640, 0, 16, 16, semi.data());
        b->vram_transfer_in(656, 0, 16, 16, opaque.data());
        b->vram_transfer_in(0, 0, 64, 64, ground.data());
        b->set_semi_transparency(1, 1);
        const int page = 10 | 2 << 7;   // 15-bit texels at x 640
        b->draw_textured_rect(10, 10, 16, 16, 0, 0, 0, 0, page);
        b->draw_textured_rect(14, 14, 16, 16, 16, 0, 0, 0, page);   // over the first's corner
        b->draw_textured_rect(40, 40, 16, 16, 0, 0, 0, 0, page);    // apart: joins the batch
        b->draw_textured_rect(44, 44, 16, 16, 0, 0, 0, 0, page);    // blends over the third
    }
    const std::vector<uint16_t> out = read_vram();
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(out[(size_t)y * 1024 + x], ref[(size_t)y * 1024 + x]) << "at (" << x << ", " << y << ")";
    EXPECT_EQ(out[(size_t)20 * 1024 + 20], 0x03E0) << "the later opaque texel";
}
}  // namespace
