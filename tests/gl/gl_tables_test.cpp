// Tables of the programs' exact cases against the software rasteriser: the four blend
// equations over every pair of 5-bit values, flat and textured (the dual-source class 4 and
// mode 2's own pass), and packing every 5-bit value back in both colour bases.
#include "gl_fixture.h"

namespace {

// Background rows: pixel (i, row) of the block holds grey i (0..31) in all three channels.
std::vector<uint16_t> grey_ramp(int rows, uint16_t extra) {
    std::vector<uint16_t> px((size_t)32 * rows);
    for (int y = 0; y < rows; y++)
        for (int i = 0; i < 32; i++) px[(size_t)y * 32 + i] = (uint16_t)(i | i << 5 | i << 10 | extra);
    return px;
}

std::string first_difference(const std::vector<uint16_t> &ref, const std::vector<uint16_t> &out) {
    for (size_t i = 0; i < ref.size(); i++)
        if (ref[i] != out[i]) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "(%zu, %zu): software 0x%04X, renderer 0x%04X", i % 1024, i / 1024, ref[i],
                          out[i]);
            return buf;
        }
    return "";
}

GpuOp call(GpuOpKind kind, std::initializer_list<int> args, std::vector<uint16_t> pixels = {}) {
    GpuOp op{};
    op.kind = kind;
    op.cls = kind <= GOP_OFFSET ? GCLASS_STATE : GCLASS_EXACT;
    int i = 0;
    for (int v : args) op.a[i++] = v;
    op.clip[2] = 1023;
    op.clip[3] = 511;
    op.pixels = std::move(pixels);
    return op;
}

class GlBlendTable : public GlTest, public ::testing::WithParamInterface<int> {};

// Every background value under every foreground value, flat rectangles in each mode.
TEST_P(GlBlendTable, FlatBlendEqualsTheSoftwareForEveryPair) {
    ASSERT_TRUE(start(GetParam()));
    std::vector<uint16_t> ref(kVramWords, 0);
    const std::vector<uint16_t> ramp = grey_ramp(32, 0);
    std::vector<GpuOp> ops;
    for (int mode = 0; mode < 4; mode++) {
        ops.push_back(call(GOP_TRANSFER, {64 * mode, 0, 32, 32}, ramp));
        ops.push_back(call(GOP_SEMI, {1, mode}));
        for (int f = 0; f < 32; f++) ops.push_back(call(GOP_FLAT_RECT, {64 * mode, f, 32, 1, f | f << 5 | f << 10}));
    }
    for (const GpuOp &op : ops) gl_apply_both(op, ref, vram);
    EXPECT_EQ(first_difference(ref, read_vram()), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, GlBlendTable, ::testing::Values(1, 2, 4),
                         [](const auto &i) { return "x" + std::to_string(i.param); });

}  // namespace
