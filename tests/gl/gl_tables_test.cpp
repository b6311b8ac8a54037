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
    EXPECT_EQ(vram_first_difference(ref, read_vram()), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, GlBlendTable, ::testing::Values(1, 2, 4),
                         [](const auto &i) { return "x" + std::to_string(i.param); });

struct PackCase {
    int accurate;
    int scale;
};

class GlPackTable : public GlTest, public ::testing::WithParamInterface<PackCase> {};

// A pixel drawn from 5-bit value k packs back to k, for every k, in both colour bases.
TEST_P(GlPackTable, EveryFiveBitValuePacksBackToItself) {
    ASSERT_TRUE(start(GetParam().scale));
    gl_renderer_set_accurate_blending(GetParam().accurate);
    for (int k = 0; k < 32; k++) {
        GL_BACKEND.draw_flat_rect(k, 0, 1, 1, (uint16_t)(k | k << 5 | k << 10));
        GL_BACKEND.fill_rect(k * 16, 8, 16, 1, (uint16_t)(k | (31 - k) << 5 | k << 10));
    }
    const std::vector<uint16_t> out = read_vram();
    for (int k = 0; k < 32; k++) {
        EXPECT_EQ(out[k], k | k << 5 | k << 10) << "drawn " << k;
        EXPECT_EQ(out[8 * 1024 + k * 16], k | (31 - k) << 5 | k << 10) << "filled " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Bases, GlPackTable,
                         ::testing::Values(PackCase{1, 1}, PackCase{0, 1}, PackCase{1, 4}, PackCase{0, 4}),
                         [](const auto &i) {
                             return std::string(i.param.accurate ? "accurate" : "k_over_31") + "_x" +
                                    std::to_string(i.param.scale);
                         });

class GlTexelTable : public GlTest, public ::testing::WithParamInterface<int> {
protected:
    // Draws the calls into both and expects the renderer's VRAM to equal the oracle's.
    std::vector<uint16_t> both(const std::vector<GpuOp> &ops) {
        for (const GpuOp &op : ops) gl_apply_both(op, ref, vram);
        const std::vector<uint16_t> out = read_vram();
        EXPECT_EQ(vram_first_difference(ref, out), "");
        return out;
    }
    std::vector<uint16_t> ref = std::vector<uint16_t>(kVramWords, 0);
};

constexpr int kPage4 = 10 | 0 << 7, kPage15 = 11 | 2 << 7;   // 4-bit page at x 640, 15-bit at x 704

// 4-bit texels: u 255 reads the word at page x + 63, nibble 3; u 256 wraps to texel 0.
TEST_P(GlTexelTable, FourBitTexelsAtTheEndOfThePageAndWrapped) {
    ASSERT_TRUE(start(GetParam()));
    std::vector<uint16_t> row(64, 0x1111);
    row[63] = 0x5111;   // nibble 3 of the last word: index 5
    row[0] = 0x1117;    // nibble 0 of the first: index 7
    std::vector<uint16_t> clut(16);
    for (int i = 0; i < 16; i++) clut[i] = (uint16_t)(i * 2 | 0x4000);
    // A 1:1 quad over u 254..256 on row 0 of the page.
    const std::vector<uint16_t> out = both({call(GOP_TRANSFER, {640, 0, 64, 1}, row), call(GOP_TRANSFER, {640, 500, 16, 1}, clut),
                                            call(GOP_QUAD11, {10, 10, 3, 1, 254, 0, 640, 500, kPage4, 0})});
    EXPECT_EQ(out[10 * 1024 + 11], clut[5]);
    EXPECT_EQ(out[10 * 1024 + 12], clut[7]);
}

// Word 0 is transparent and 0x8000 opaque black carrying bit 15; in a semi-transparent mode-0
// sprite (the shared class with mask checking off), texels without STP are drawn opaque.
TEST_P(GlTexelTable, TransparentOpaqueBlackAndTheSharedClassOpaqueTexel) {
    ASSERT_TRUE(start(GetParam()));
    const std::vector<uint16_t> tex = {0x0000, 0x8000, 0x001F, 0x801F};
    const std::vector<uint16_t> out =
        both({call(GOP_FILL, {0, 0, 64, 16, 0x03E0}), call(GOP_TRANSFER, {704, 0, 4, 1}, tex),
              call(GOP_SPRITE, {0, 0, 4, 1, 0, 0, 0, 0, kPage15}), call(GOP_SEMI, {1, 0}),
              call(GOP_SPRITE, {0, 4, 4, 1, 0, 0, 0, 0, kPage15})});
    EXPECT_EQ(out[0], 0x03E0);               // transparent
    EXPECT_EQ(out[1], 0x8000);               // opaque black, bit 15
    EXPECT_EQ(out[4 * 1024 + 2], 0x001F);    // no STP: opaque
    EXPECT_EQ(out[4 * 1024 + 3], 0x81EF);    // STP: (green + red) / 2, bit 15
}

// Copies under the mask bits: set-mask marks every copied pixel; mask checking keeps masked
// destination pixels; both follow the source's bit 15 otherwise.
TEST_P(GlTexelTable, CopyWithEachMaskPass) {
    ASSERT_TRUE(start(GetParam()));
    std::vector<uint16_t> src(64);
    for (int i = 0; i < 64; i++) src[i] = (uint16_t)(i | (i & 1 ? 0x8000 : 0));
    std::vector<uint16_t> dst(64);
    for (int i = 0; i < 64; i++) dst[i] = (uint16_t)(0x7C00 | (i & 2 ? 0x8000 : 0));
    const std::vector<uint16_t> out =
        both({call(GOP_TRANSFER, {0, 0, 64, 1}, src), call(GOP_TRANSFER, {0, 2, 64, 1}, dst),
              call(GOP_TRANSFER, {0, 4, 64, 1}, dst), call(GOP_MASK, {1, 0}), call(GOP_COPY, {0, 0, 0, 2, 64, 1}),
              call(GOP_MASK, {0, 1}), call(GOP_COPY, {0, 0, 0, 4, 64, 1}), call(GOP_MASK, {0, 0}),
              call(GOP_COPY, {0, 0, 0, 6, 64, 1})});
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(out[2 * 1024 + i], src[i] | 0x8000) << i;
        EXPECT_EQ(out[4 * 1024 + i], dst[i] & 0x8000 ? dst[i] : src[i]) << i;
        EXPECT_EQ(out[6 * 1024 + i], src[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlTexelTable, ::testing::Values(1, 2, 4),
                         [](const auto &i) { return "x" + std::to_string(i.param); });

class GlDitherTable : public GlTest {};

// Dithering on the native grid: a shaded primitive of flat grey 16 takes the console's 4 x 4
// matrix, -4 at (0, 0) and -2 at (3, 3); a flat one is not dithered.
TEST_F(GlDitherTable, MatrixCornersOnTheNativeGrid) {
    ASSERT_TRUE(start(2));
    gl_renderer_set_dithering(1);
    GL_BACKEND.set_dither(1);
    const uint16_t grey = 16 | 16 << 5 | 16 << 10;
    GL_BACKEND.draw_gouraud_triangle(0, 0, grey, 8, 0, grey, 0, 8, grey);
    GL_BACKEND.draw_flat_triangle(16, 0, 24, 0, 16, 8, grey);
    const std::vector<uint16_t> out = read_vram();
    static const int kMatrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            const int k = (16 * 8 + kMatrix[y][x]) / 8;
            EXPECT_EQ(out[y * 1024 + x], k | k << 5 | k << 10) << x << "," << y;
        }
    EXPECT_EQ(out[16], grey);
    gl_renderer_set_dithering(0);
}

}  // namespace
