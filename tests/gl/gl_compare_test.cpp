// Seeded streams of back-end calls through the OpenGL renderer and the software rasteriser, at
// internal scales 1, 2 and 4 (the dumped VRAM is the pack of the top-left sample of each native
// pixel): call by call under the comparison rule, and whole batched streams of exact calls bit
// for bit.
#include <cstdio>

#include "gl_fixture.h"

namespace {

struct StreamCase {
    int scale;
    bool exact_only;
    uint64_t seed;
    int count;
    bool coordinate_texture = false;
};

class GlStream : public GlTest, public ::testing::WithParamInterface<StreamCase> {
protected:
    // Each call drawn by both, read back and checked; the renderer is then given the oracle's
    // VRAM where it differed, so that every call starts from the same pixels.
    void per_call(const std::vector<GpuOp> &ops, uint64_t seed) {
        std::vector<uint16_t> ref(kVramWords, 0), before;
        VramTally tally{};
        std::string modes;   // the state calls in force, for the failure message
        for (size_t i = 0; i < ops.size(); i++) {
            const GpuOp &op = ops[i];
            before = ref;
            gl_apply_both(op, ref, vram);
            if (op.cls == GCLASS_STATE) {
                modes += " " + gpu_op_text(op);
                continue;
            }
            const std::vector<uint16_t> out = read_vram();
            const std::string err = vram_check_call(op, before.data(), ref.data(), out.data(), &tally);
            ASSERT_EQ(err, "") << "call " << i << " of seed " << seed << "; state calls so far:" << modes;
            resync(ref, out);
        }
        std::printf("%s", vram_tally_text(tally).c_str());
    }

    void resync(const std::vector<uint16_t> &ref, const std::vector<uint16_t> &out) {
        int y0 = 512, y1 = -1;
        for (int y = 0; y < 512; y++)
            if (std::memcmp(&ref[(size_t)y * 1024], &out[(size_t)y * 1024], 2048)) {
                y0 = y < y0 ? y : y0;
                y1 = y;
            }
        if (y1 >= 0) GL_BACKEND.vram_transfer_in(0, y0, 1024, y1 - y0 + 1, &ref[(size_t)y0 * 1024]);
    }
};

TEST_P(GlStream, EveryCallHoldsTheComparisonRule) {
    const StreamCase &c = GetParam();
    ASSERT_TRUE(start(c.scale));
    GpuStreamSpec spec;
    spec.seed = gpu_stream_seed(c.seed);
    spec.count = c.count;
    spec.exact_only = c.exact_only;
    spec.coordinate_texture = c.coordinate_texture;
    per_call(gpu_stream_make(spec), spec.seed);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlStream,
                         ::testing::Values(StreamCase{1, false, 11, 500}, StreamCase{2, false, 12, 300},
                                           StreamCase{4, false, 13, 200}, StreamCase{1, true, 14, 500},
                                           StreamCase{4, true, 15, 200}, StreamCase{1, false, 16, 300, true},
                                           StreamCase{2, false, 17, 200, true}, StreamCase{4, false, 18, 150, true}),
                         [](const auto &i) {
                             return std::string(i.param.coordinate_texture ? "coordinates_"
                                                : i.param.exact_only     ? "exact_"
                                                                         : "mixed_") +
                                    "x" + std::to_string(i.param.scale);
                         });

struct BatchedCase {
    int scale;
    uint64_t seed;
    int count;
};

class GlBatchedStream : public GlTest, public ::testing::WithParamInterface<BatchedCase> {};

// The whole stream drawn without a read-back in between, so batches hold many primitives and
// flush when their keys change, or when one samples what an earlier one drew: the final VRAM
// equals the software's word for word.
TEST_P(GlBatchedStream, ExactStreamEqualsTheSoftwareVram) {
    const BatchedCase &c = GetParam();
    ASSERT_TRUE(start(c.scale));
    GpuStreamSpec spec;
    spec.seed = gpu_stream_seed(c.seed);
    spec.count = c.count;
    spec.exact_only = true;
    // A primitive sampling where it draws reads its texels from before it here: those are the
    // allowance's, left out of a comparison made only at the end.
    std::vector<GpuOp> ops;
    for (const GpuOp &op : gpu_stream_make(spec))
        if (!op.feedback) ops.push_back(op);
    std::vector<uint16_t> ref(kVramWords, 0);
    sw_renderer_init(ref.data());
    for (const GpuOp &op : ops) gpu_op_apply(SW_BACKEND, op);
    GL_BACKEND.init(vram);
    for (const GpuOp &op : ops) gpu_op_apply(GL_BACKEND, op);
    const std::vector<uint16_t> out = read_vram();
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] != ref[i] && !differ++) first = i;
    EXPECT_EQ(differ, 0u) << "first at (" << first % 1024 << ", " << first / 1024 << "): software 0x" << std::hex
                          << ref[first] << ", renderer 0x" << out[first];
    EXPECT_GT(g_glr.batch_total, 0u);
}

// Seed 61 puts a semi-transparent sprite under mask checking over the STP texels of the sprite
// before it in the same batch.
INSTANTIATE_TEST_SUITE_P(Scales, GlBatchedStream,
                         ::testing::Values(BatchedCase{1, 22, 1500}, BatchedCase{2, 23, 1500}, BatchedCase{4, 25, 1500},
                                           BatchedCase{1, 61, 300}, BatchedCase{4, 61, 300}),
                         [](const auto &i) {
                             return (i.param.seed == 61 ? std::string("overlap_x") : std::string("x")) +
                                    std::to_string(i.param.scale);
                         });

}  // namespace
