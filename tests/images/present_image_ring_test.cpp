/*
 * Exercises a process-wide ring that keeps the last 600 presented images as 120-row thumbnails in
 * 16-bit 5-6-5 colour. A test pushes images, either ready-made thumbnails or larger ARGB pictures
 * that are scaled on the way in, and reads them back as 3-byte RGB by frame number or by sequence
 * number. The caller chooses frame numbers and may repeat them, while the ring counts sequence
 * numbers itself from 1 and only for images it accepts. Because the ring and its environment
 * switch outlive a test, the fixture resets both before and after each one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "present_image_ring.h"
#include "psx_env.h"

namespace {

// A copy of one image read from the ring. When ok is false, rgb stays empty. The frame is filled
// only by by_sequence(), since by_frame() already knows it.
struct Fetched {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    uint32_t frame = 0;
    bool ok = false;
};

// The getter hands over a malloc'd buffer that the caller must free. The pixels are copied out
// first, and the pointer starts as null so that the free is harmless if no buffer was set.
Fetched by_frame(uint32_t frame) {
    Fetched f;
    uint8_t *p = nullptr;
    f.ok = present_image_ring_get_rgb(frame, &p, &f.w, &f.h) == 1;
    if (f.ok) f.rgb.assign(p, p + (size_t)f.w * f.h * 3);
    std::free(p);
    return f;
}

Fetched by_sequence(uint32_t sequence) {
    Fetched f;
    uint8_t *p = nullptr;
    f.ok = present_image_ring_get_sequence_rgb(sequence, &p, &f.w, &f.h, &f.frame) == 1;
    if (f.ok) f.rgb.assign(p, p + (size_t)f.w * f.h * 3);
    std::free(p);
    return f;
}

// A 120-row thumbnail-sized image of one colour, 4 bytes a pixel.
std::vector<uint8_t> flat(int width, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> img((size_t)width * 120 * 4);
    for (size_t i = 0; i < img.size(); i += 4) {
        img[i] = r;
        img[i + 1] = g;
        img[i + 2] = b;
        // The fourth byte is a filler that must not show up in the result, which has three bytes a
        // pixel.
        img[i + 3] = 0x5A;
    }
    return img;
}

// What is left of a channel after a trip through five bits: 13 becomes 8 and 255 becomes 248. Blue
// has five bits as well and uses this too; green keeps six, so 255 becomes 252.
uint8_t r5(uint32_t v) { return (uint8_t)((v >> 3) << 3); }
uint8_t g6(uint32_t v) { return (uint8_t)((v >> 2) << 2); }

class PresentImageRing : public ::testing::Test {
protected:
    // The order matters: the variable is changed, then the remembered environment is dropped, then
    // the ring is reset so that it starts under the new value.
    void SetUp() override {
        unsetenv("PSX_PRESENT_IMAGE_RING");
        psx_env_forget_all();
        present_image_ring_reset_for_test();
    }
    void TearDown() override { SetUp(); }
};

TEST(PresentImageThumb, WidthsKeepTheAspectWithin1To720) {
    // The width is w * 120 / h, held to 1 to 720: 640 x 480 gives 160, 1 x 1000 gives 0.12 and is
    // raised to 1, 10000 x 100 gives 12000 and is cut to 720. A side of zero or less gives 0,
    // which means no thumbnail.
    const struct {
        int w, h, want;
    } cases[] = {{640, 480, 160}, {1, 1000, 1}, {10000, 100, 720}, {0, 480, 0}, {480, 0, 0}, {-5, 10, 0}, {100, 60, 200}};
    for (const auto &c : cases) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST_F(PresentImageRing, RefusedPushesTakeNoSlotAndNoNumber) {
    const std::vector<uint8_t> img = flat(721, 1, 2, 3);
    present_image_ring_push(1, img.data(), 0, 120, 721 * 4, 0);
    present_image_ring_push(2, img.data(), 721, 120, 721 * 4, 0);
    present_image_ring_push(3, nullptr, 10, 120, 40, 0);
    present_image_ring_push(4, img.data(), 10, 119, 40, 0) ;   // a shorter image is not read past its end
    present_image_ring_push_argb(5, (const uint32_t *)img.data(), 0, 10, 0);
    // The nines are there to show that an empty ring still writes its outputs.
    uint32_t lo = 9, hi = 9;
    int count = 9;
    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lo, 0u);
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(lo + hi, 0u);
    // 720 is the widest image accepted. It gets number 1, which proves that the five refusals
    // before it used none.
    present_image_ring_push(6, img.data(), 720, 120, 721 * 4, 0);
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 1u);
}

TEST_F(PresentImageRing, The601stImageReplacesTheFirst) {
    const std::vector<uint8_t> img = flat(2, 10, 20, 30);
    // Frame numbers are ten times the sequence numbers, so the two cannot be confused. Push 601
    // lands in slot 0 over frame 10, leaving frames 20 to 6010 and numbers 2 to 601.
    for (uint32_t f = 1; f <= 601; f++) present_image_ring_push(f * 10, img.data(), 2, 120, 8, 0);
    uint32_t lo, hi, slo, shi;
    int count;
    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(lo, 20u);
    EXPECT_EQ(hi, 6010u);
    EXPECT_EQ(count, 600);
    present_image_ring_sequence_span(&slo, &shi);
    EXPECT_EQ(slo, 2u);
    EXPECT_EQ(shi, 601u);
    EXPECT_FALSE(by_frame(10).ok);
    EXPECT_FALSE(by_sequence(1).ok);
    const Fetched f = by_sequence(601);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.frame, 6010u);
    EXPECT_EQ(f.w, 2);
    EXPECT_EQ(f.h, 120);
    // One frame number twice: the lowest slot holding it answers.
    const std::vector<uint8_t> other = flat(3, 200, 200, 200);
    // This is push 602, and 601 % 600 gives slot 1, where frame 20 was. The width of 3 tells the
    // new image from the old one.
    present_image_ring_push(30, other.data(), 3, 120, 12, 0);   // slot 1, after slot 2's frame 30
    EXPECT_EQ(by_frame(30).w, 3) << "slot 1 now holds frame 30 and comes before slot 2";
}

TEST_F(PresentImageRing, WhiteReadsBackWithoutReplicatedLowBits) {
    const std::vector<uint8_t> img = flat(4, 255, 255, 255);
    present_image_ring_push(1, img.data(), 4, 120, 16, 0);
    const Fetched f = by_frame(1);
    ASSERT_TRUE(f.ok);
    // 255 >> 3 is 31, and 31 << 3 is 248. Copying the high bits into the low ones would give 255
    // instead.
    EXPECT_EQ(f.rgb[0], 248);
    EXPECT_EQ(f.rgb[1], 252);
    EXPECT_EQ(f.rgb[2], 248);
    EXPECT_EQ(f.rgb[f.rgb.size() - 1], 248);
}

TEST_F(PresentImageRing, RowsComeFromTheTopOrFlippedWithTheirPitch) {
    // Each row has 20 bytes of pixels and 8 of padding filled with 0xEE, so stepping by width
    // instead of pitch would read padding as colour.
    const int w = 5, pitch = 7 * 4;
    std::vector<uint8_t> img((size_t)pitch * 120, 0xEE);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &img[(size_t)y * pitch + x * 4];
            p[0] = (uint8_t)(y * 2);
            p[1] = (uint8_t)(x * 40);
            p[2] = 0;
        }
    present_image_ring_push(1, img.data(), w, 120, pitch, 0);
    present_image_ring_push(2, img.data(), w, 120, pitch, 1);
    const Fetched top = by_frame(1), flipped = by_frame(2);
    ASSERT_TRUE(top.ok && flipped.ok);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < w; x++) {
            EXPECT_EQ(top.rgb[((size_t)y * w + x) * 3], r5(y * 2)) << y;
            // Flipped row 0 is source row 119, whose red of 238 reads back as 232.
            EXPECT_EQ(flipped.rgb[((size_t)y * w + x) * 3], r5((119 - y) * 2)) << y;
            EXPECT_EQ(top.rgb[((size_t)y * w + x) * 3 + 1], g6(x * 40));
        }
}

TEST_F(PresentImageRing, ArgbImagesAreBoxAveraged) {
    // 640 x 480: each thumbnail pixel is the mean of a 4 x 4 box (truncated); alpha is ignored.
    std::vector<uint32_t> big(640 * 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            big[(size_t)y * 640 + x] = 0x7Fu << 24 | (uint32_t)(x % 256) << 16 | (uint32_t)(y % 256) << 8 | 200;
    // The last argument is the pitch in pixels here, whereas the plain push takes it in bytes.
    present_image_ring_push_argb(7, big.data(), 640, 480, 640);
    const Fetched a = by_frame(7);
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.w, 160);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++) {
            const uint8_t *p = &a.rgb[((size_t)y * 160 + x) * 3];
            // At x = 63 the box holds 252 to 255, the mean 253.5 is cut to 253, and five bits
            // leave 248. The colour ramp wraps at 256, a multiple of 4, so no box straddles the
            // wrap.
            ASSERT_EQ(p[0], r5((4 * x) % 256 + 1)) << x << "," << y;   // mean of 4x..4x+3 is 4x+1.5
            ASSERT_EQ(p[1], g6((4 * y) % 256 + 1)) << x << "," << y;
            ASSERT_EQ(p[2], 200);
        }
    // 100 x 60 grows to 200 x 120: each source pixel covers a 2 x 2 block.
    std::mt19937 rng(3);
    std::vector<uint32_t> small(100 * 60);
    for (uint32_t &v : small) v = rng();
    present_image_ring_push_argb(8, small.data(), 100, 60, 100);
    const Fetched b = by_frame(8);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.w, 200);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 200; x++) {
            const uint32_t s = small[(size_t)(y / 2) * 100 + x / 2];
            const uint8_t *p = &b.rgb[((size_t)y * 200 + x) * 3];
            ASSERT_EQ(p[0], r5((s >> 16) & 0xFF));
            ASSERT_EQ(p[1], g6((s >> 8) & 0xFF));
            ASSERT_EQ(p[2], r5(s & 0xFF));
        }
}

TEST_F(PresentImageRing, TheSimdConversionEqualsTheRuleAtEveryWidth) {
    std::mt19937 rng(5);
    std::vector<uint8_t> row(720 * 4 + 64);
    std::vector<uint16_t> simd(720 + 16), scalar(720 + 16);
    // Trying every width covers each leftover count that a vector loop can hand to its tail. The
    // 0xABCD fill beyond the width exposes a write past the end.
    for (int width = 0; width <= 720; width++) {
        for (uint8_t &b : row) b = (uint8_t)rng();
        std::fill(simd.begin(), simd.end(), 0xABCD);
        std::fill(scalar.begin(), scalar.end(), 0xABCD);
        present_image_ring_convert_row(simd.data(), row.data(), width);
        present_image_ring_convert_row_scalar(scalar.data(), row.data(), width);
        ASSERT_EQ(simd, scalar) << "width " << width << " (nothing past it written either)";
    }
    // Agreement alone would not catch an error shared by both versions, so one pixel is checked
    // against the rule itself: 2 << 11, 13 << 5 and 10 add up to 0x11AA.
    const uint8_t px[4] = {0x12, 0x34, 0x56, 0x78};
    uint16_t v;
    present_image_ring_convert_row(&v, px, 1);
    EXPECT_EQ(v, (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3));
}

TEST_F(PresentImageRing, ZeroInTheEnvironmentTurnsTheRingOff) {
    setenv("PSX_PRESENT_IMAGE_RING", "0", 1);
    psx_env_forget_all();
    present_image_ring_reset_for_test();
    EXPECT_EQ(present_image_ring_accepting(), 0);
    const std::vector<uint8_t> img = flat(4, 1, 2, 3);
    present_image_ring_push(1, img.data(), 4, 120, 16, 0);
    EXPECT_FALSE(by_frame(1).ok);
    uint32_t lo = 5, hi = 5, slo = 5, shi = 5;
    int count = 5;
    present_image_ring_span(&lo, &hi, &count);
    present_image_ring_sequence_span(&slo, &shi);
    EXPECT_EQ(lo + hi + slo + shi + (uint32_t)count, 0u);
    setenv("PSX_PRESENT_IMAGE_RING", "1", 1);
    psx_env_forget_all();
    present_image_ring_reset_for_test();
    EXPECT_EQ(present_image_ring_accepting(), 1);
}

TEST_F(PresentImageRing, FreezingKeepsTheImagesAndUnfreezingResumes) {
    const std::vector<uint8_t> img = flat(4, 1, 2, 3);
    present_image_ring_push(1, img.data(), 4, 120, 16, 0);
    // Any nonzero argument freezes, and the returned state is normalized to 1.
    EXPECT_EQ(present_image_ring_set_frozen(5), 1);
    EXPECT_EQ(present_image_ring_frozen(), 1);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    present_image_ring_push(2, img.data(), 4, 120, 16, 0);
    present_image_ring_push_argb(3, (const uint32_t *)img.data(), 4, 4, 4);
    EXPECT_TRUE(by_frame(1).ok) << "held images stay readable";
    EXPECT_FALSE(by_frame(2).ok);
    EXPECT_FALSE(by_frame(3).ok);
    EXPECT_EQ(present_image_ring_set_frozen(0), 0);
    present_image_ring_push(4, img.data(), 4, 120, 16, 0);
    // Frame 4 has number 2, so the two pushes made while frozen used up no numbers.
    const Fetched f = by_sequence(2);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.frame, 4u) << "the slot after the last one written, the next number";
}

}  // namespace
