// The frame blend and the flash guard on small frames, with padded rows where it matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flash_guard_record.h"
#include "flash_kernels.h"
#include "frame_kernels.h"
#include "zorvek_flash_guard.h"
#include "zorvek_frame_blend.h"

namespace {

// A frame of one colour with `pad` extra words at the end of every row.
struct Frame {
    // The padding is counted in pixels of four bytes, not in bytes.
    int w, h, pad;
    std::vector<uint32_t> px;
    // The whole buffer is first filled with pad_word and then the visible pixels are painted over,
    // so a padding word that later differs from pad_word was written by the code under test.
    Frame(int w_, int h_, uint32_t colour, int pad_ = 0, uint32_t pad_word = 0xDEADBEEFu)
        : w(w_), h(h_), pad(pad_), px((size_t)(w_ + pad_) * h_, pad_word) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) at(x, y) = colour;
    }
    // An x from w up to w + pad - 1 reaches the padding of row y, which the tests use to inspect
    // it.
    uint32_t &at(int x, int y) { return px[(size_t)y * (w + pad) + x]; }
    // The result is in bytes: a width of 8 with 1 word of padding gives 36.
    int stride() const { return (w + pad) * 4; }
};

// The expected blend, worked out byte by byte. Two bytes add up to at most 510, and halving brings
// that back to 255 or less, so nothing carries into the neighbouring byte. For 0x10203040 and
// 0xFF00FF01 the lowest byte is (0x40 + 0x01) / 2 = 0x20 and the whole result is 0x87109720.
uint32_t avg(uint32_t p, uint32_t q) {
    uint32_t r = 0;
    for (int b = 0; b < 32; b += 8) r |= (((p >> b & 0xFF) + (q >> b & 0xFF)) / 2) << b;
    return r;
}

// Works in place on the frame. A result of 1 means it was averaged with the held frame, 0 that it
// was left as it came.
int blend(ZorvekFrameBlend *b, Frame &f) { return zorvek_frame_blend_apply(b, f.px.data(), f.w, f.h, f.stride()); }
int guard(ZorvekFlashGuard *g, Frame &f) { return zorvek_flash_guard_apply(g, f.px.data(), f.w, f.h, f.stride()); }

TEST(FrameBlend, ShowsEachFrameAveragedWithThePreviousInput) {
    ZorvekFrameBlend *b = zorvek_frame_blend_create();
    const uint32_t A = 0x10203040, B = 0xFF00FF01, C = 0x00FF0002;
    Frame a(5, 3, A), bb(5, 3, B), c(5, 3, C);
    EXPECT_EQ(blend(b, a), 0);
    EXPECT_EQ(a.at(4, 2), A) << "the first frame passes";
    EXPECT_EQ(blend(b, bb), 1);
    EXPECT_EQ(bb.at(0, 0), avg(A, B));
    // Had the blended picture been held instead of the raw input, this would be the average of C
    // and avg(A, B).
    EXPECT_EQ(blend(b, c), 1);
    EXPECT_EQ(c.at(3, 1), avg(B, C)) << "the held frame is the unblended input";

    Frame x(5, 3, 0x80808080);
    // The holding form blends with the stored frame without storing its own input. That is why x
    // and then y are both averaged with C, the last frame that went through the plain call.
    EXPECT_EQ(zorvek_frame_blend_apply_holding(b, x.px.data(), 5, 3, x.stride()), 1);
    EXPECT_EQ(x.at(0, 0), avg(C, 0x80808080));
    Frame y(5, 3, 0x02020202);
    EXPECT_EQ(zorvek_frame_blend_apply_holding(b, y.px.data(), 5, 3, y.stride()), 1);
    EXPECT_EQ(y.at(0, 0), avg(C, 0x02020202)) << "holding never replaces the held frame";

    zorvek_frame_blend_reset(b);
    Frame after(5, 3, A);
    // Nothing is held after the reset, so there is nothing to blend with, and this call does not
    // store its input either. The plain call below therefore still finds no held frame and returns
    // 0.
    EXPECT_EQ(zorvek_frame_blend_apply_holding(b, after.px.data(), 5, 3, after.stride()), 0);
    EXPECT_EQ(after.at(0, 0), A) << "after a reset holding changes nothing";
    EXPECT_EQ(blend(b, after), 0);
    Frame bigger(6, 3, B);
    // The 5x3 frame held so far cannot be paired with a 6x3 one. The new frame passes unchanged
    // but is stored, which lets the next 6x3 frame blend.
    EXPECT_EQ(blend(b, bigger), 0);
    EXPECT_EQ(bigger.at(5, 2), B) << "a new size starts again";
    Frame bigger2(6, 3, C);
    EXPECT_EQ(blend(b, bigger2), 1);
    zorvek_frame_blend_destroy(b);
}

TEST(FrameBlend, RoundsEachByteDownAndLeavesRowPaddingAlone) {
    ZorvekFrameBlend *b = zorvek_frame_blend_create();
    Frame p(3, 2, 0xFF0001FF, 2), q(3, 2, 0x00FF0200, 2);
    blend(b, p);
    EXPECT_EQ(blend(b, q), 1);
    // From the top byte down: FF with 00 gives 7F, 00 with FF gives 7F, 01 with 02 gives 01, and
    // FF with 00 gives 7F.
    EXPECT_EQ(q.at(2, 1), 0x7F7F017Fu) << "255/0 gives 127, 1/2 gives 1";
    // Columns 3 and 4 are the two padding words of each row.
    for (int y = 0; y < 2; y++)
        for (int x = 3; x < 5; x++) EXPECT_EQ(q.at(x, y), 0xDEADBEEFu);
    zorvek_frame_blend_destroy(b);
}

TEST(FrameBlend, RefusesBadArguments) {
    ZorvekFrameBlend *b = zorvek_frame_blend_create();
    Frame f(4, 2, 1);
    EXPECT_EQ(zorvek_frame_blend_apply(nullptr, f.px.data(), 4, 2, 16), 0);
    EXPECT_EQ(zorvek_frame_blend_apply(b, nullptr, 4, 2, 16), 0);
    EXPECT_EQ(zorvek_frame_blend_apply(b, f.px.data(), 0, 2, 16), 0);
    EXPECT_EQ(zorvek_frame_blend_apply(b, f.px.data(), 4, -1, 16), 0);
    // Four pixels need 16 bytes a row, so a stride of 15 would make rows overlap.
    EXPECT_EQ(zorvek_frame_blend_apply(b, f.px.data(), 4, 2, 15), 0);
    // If one of the refused calls had kept the frame, this one would find it and return 1.
    EXPECT_EQ(blend(b, f), 0) << "none of them stored a frame";
    // Null is accepted by reset and destroy, so callers need no check of their own.
    zorvek_frame_blend_reset(nullptr);
    zorvek_frame_blend_destroy(nullptr);
    zorvek_frame_blend_destroy(b);
}

TEST(FlashGuard, DampsAJumpForTwoFramesThenPasses) {
    ZorvekFlashGuard *g = zorvek_flash_guard_create();
    ASSERT_EQ(zorvek_flash_guard_get_limit(g), 12);
    Frame black(8, 4, 0xAA000000, 1);
    EXPECT_EQ(guard(g, black), 0);
    // The grey levels shown for two white frames after a black one. Each step is 11 levels, from 0
    // to 11 to 22, which stays below the limit of 12.
    const uint8_t shown[] = {11, 22};
    for (uint8_t want : shown) {
        Frame white(8, 4, 0x55FFFFFF, 1);
        EXPECT_EQ(guard(g, white), 1);
        // The three colour bytes are damped alike, while the top byte keeps the 0x55 of the input
        // and does not take the 0xAA of the black frame.
        EXPECT_EQ(white.at(7, 3), 0x55000000u | want << 16 | want << 8 | want) << "byte 3 from the input";
        EXPECT_EQ(white.at(8, 3), 0xDEADBEEFu);
    }
    // The third white frame in a row is let through at full brightness, so a lasting change of
    // scene is delayed by two frames and no more.
    Frame white(8, 4, 0x55FFFFFF);
    EXPECT_EQ(guard(g, white), 0);
    EXPECT_EQ(white.at(0, 0), 0x55FFFFFFu);
    ZorvekFlashGuardStats st;
    zorvek_flash_guard_get_stats(g, &st);
    // One black frame, two damped white ones and the white one that passed.
    EXPECT_EQ(st.frames_processed, 4u);
    EXPECT_EQ(st.frames_limited, 2u);
    EXPECT_EQ(st.flicker_events, 0u);
    // The peak measures the input change, 0 to 255, not the smaller step that was shown.
    EXPECT_EQ(st.peak_change, 255);
    EXPECT_EQ(st.hold_active, 0);
    zorvek_flash_guard_destroy(g);
}

TEST(FlashGuard, FlickerCountsOneEventAndKeepsWhiteDamped) {
    ZorvekFlashGuard *g = zorvek_flash_guard_create();
    Frame first(4, 4, 0);
    guard(g, first);
    for (int i = 0; i < 60; i++) {
        Frame f(4, 4, i % 2 == 0 ? 0xFFFFFF : 0);
        int limited = guard(g, f);
        // A white frame is shown as level 11. The black frame after it is then a change of 11 from
        // what is on screen, within the limit of 12, so it passes and the next white frame starts
        // from 0 again.
        if (i % 2 == 0) {
            EXPECT_EQ(limited, 1) << "white frame " << i;
            EXPECT_EQ(f.at(0, 0), 0x0B0B0Bu) << "white frame " << i;
        } else {
            EXPECT_EQ(limited, 0) << "black is within the limit of the shown frame";
        }
    }
    ZorvekFlashGuardStats st;
    zorvek_flash_guard_get_stats(g, &st);
    // Sixty alternating frames form one lasting flicker, counted once and not at each flip.
    EXPECT_EQ(st.flicker_events, 1u);
    EXPECT_EQ(st.hold_active, 1);
    // The reset ends the hold, so damping that belonged to the old picture does not carry over.
    zorvek_flash_guard_reset(g);
    zorvek_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.hold_active, 0);
    EXPECT_EQ(st.flicker_events, 1u) << "a reset keeps the counters";
    zorvek_flash_guard_destroy(g);
}

TEST(FlashGuard, CancellingChangesNeverFlip) {
    ZorvekFlashGuard *g = zorvek_flash_guard_create();
    Frame start(4, 2, 0x000000FF);  // blue full, red none
    guard(g, start);
    // Byte 0 falls by 255 while byte 2 rises by 255, and the next frame does the reverse. The
    // changes add up to 0, so the picture as a whole gets neither brighter nor darker and there is
    // no direction to flip.
    for (int i = 0; i < 6; i++) {
        Frame f(4, 2, i % 2 == 0 ? 0x00FF0000 : 0x000000FF);
        guard(g, f);
    }
    ZorvekFlashGuardStats st;
    zorvek_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.flicker_events, 0u);
    EXPECT_GT(st.frames_limited, 0u) << "the change is still damped";
    zorvek_flash_guard_destroy(g);
}

TEST(FlashGuard, LimitsAndNullRecords) {
    ZorvekFlashGuard *g = zorvek_flash_guard_create();
    // Values above a byte's range are clamped: 300 is stored as 255.
    zorvek_flash_guard_set_limit(g, 300);
    EXPECT_EQ(zorvek_flash_guard_get_limit(g), 255);
    // With the limit at 0 the jump from black to white passes untouched, and the frames are not
    // even counted.
    zorvek_flash_guard_set_limit(g, 0);
    Frame black(4, 2, 0), white(4, 2, 0xFFFFFF);
    EXPECT_EQ(guard(g, black), 0);
    EXPECT_EQ(guard(g, white), 0);
    EXPECT_EQ(white.at(0, 0), 0xFFFFFFu);
    ZorvekFlashGuardStats st;
    zorvek_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames_processed, 0u) << "limit 0 is off";
    // Filling the record with 0xFF first proves that the call on a null guard writes the zeros
    // itself.
    std::memset(&st, 0xFF, sizeof st);
    zorvek_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames_processed | st.frames_limited | st.flicker_events, 0u);
    EXPECT_EQ(st.peak_change | st.hold_active, 0);
    zorvek_flash_guard_get_stats(g, nullptr);
    EXPECT_EQ(zorvek_flash_guard_get_limit(nullptr), 0);
    zorvek_flash_guard_set_limit(nullptr, 5);
    zorvek_flash_guard_reset(nullptr);
    EXPECT_EQ(zorvek_flash_guard_apply(g, black.px.data(), 4, 2, 15), 0);
    zorvek_flash_guard_destroy(nullptr);
    zorvek_flash_guard_destroy(g);
}

#ifdef PSX_FRAME_KERNELS_SSE2
// The vector blend against the scalar one on noise, for row lengths around the vector width.
TEST(FrameKernels, VectorBlendMatchesTheScalarOne) {
    // A fixed seed makes a failure repeat. The lambda below captures it by reference, so
    // successive rows continue the sequence and the row differs from the held one.
    uint32_t seed = 7;
    auto noise = [&seed](size_t n) {
        std::vector<uint32_t> v(n);
        for (auto &p : v) p = seed = seed * 1664525u + 1013904223u;
        return v;
    };
    // An SSE2 register holds four pixels. Counts 1 and 3 never fill one, 4 and 64 fill them
    // exactly, and 5 and 17 leave one pixel over.
    for (size_t count : {1u, 3u, 4u, 5u, 17u, 64u}) {
        for (bool keep : {false, true}) {
            auto row = noise(count), held = noise(count);
            // Both forms work in place, so the copies must be taken before the first call. The
            // held row is compared as well, because a kernel may show the right picture and still
            // leave a wrong row for the next frame.
            auto row2 = row, held2 = held;
            frame_blend_row_scalar(row.data(), held.data(), count, keep);
            frame_blend_row_sse2(row2.data(), held2.data(), count, keep);
            EXPECT_EQ(row, row2) << count;
            EXPECT_EQ(held, held2) << count;
        }
    }
}
#endif

// Pixels whose bytes come from a small generator: noise in a byte range, or one value.
struct Fill {
    uint8_t lo, hi;  // each byte drawn from lo..hi
    uint32_t seed;
};

// The same Fill gives the same pixels again, which lets a test rebuild its input. hi must not be
// below lo, since the number of values, hi - lo + 1, is a divisor.
void fill_pixels(uint32_t *px, size_t n, Fill f) {
    uint32_t s = f.seed;
    for (size_t i = 0; i < n; i++) {
        uint32_t p = 0;
        for (int b = 0; b < 32; b += 8) {
            // The draw uses the top byte of the state, because the low bits of such a generator
            // repeat after short periods. With lo 192 and hi 255 there are 64 values, so a top
            // byte of 200 gives 192 + 200 % 64 = 200. When lo equals hi the remainder is 0 and
            // each byte is lo.
            s = s * 1664525u + 1013904223u;
            p |= (uint32_t)(f.lo + (s >> 24) % (unsigned)(f.hi - f.lo + 1)) << b;
        }
        px[i] = p;
    }
}

#ifdef PSX_FLASH_KERNELS_SSE2
// The vector sampling and damping against the scalar forms: row lengths around the vector width
// and the blocks the vector sums are flushed at, padded rows, extreme bytes, and sums that are
// added to.
TEST(FlashKernels, VectorRowsMatchTheScalarOnes) {
    const Fill fills[] = {{0, 255, 1}, {255, 255, 0}, {0, 0, 0}, {0, 63, 2}, {192, 255, 3}};
    for (size_t count :
         {1u, 2u, 3u, 4u, 5u, 7u, 12u, 13u, 15u, 16u, 17u, 28u, 29u, 33u, 64u, 1027u, 1030u, 2061u, 4111u}) {
        for (const Fill &rf : fills) {
            const size_t pad = 3;
            // Five rows are the tallest case below; the smaller heights read the first rows of the
            // same buffer. The padding holds noise too, so a kernel that samples past the row end
            // gets a different sum wherever the fill varies.
            std::vector<uint32_t> frame((count + pad) * 5);
            fill_pixels(frame.data(), frame.size(), rf);
            for (int height = 1; height <= 5; height++) {
                // The sums start from three different nonzero values, so a kernel that overwrites
                // them or mixes up the channels is caught.
                uint64_t want[3] = {5, 6, 7}, got[3] = {5, 6, 7};
                flash_sample_frame_scalar((const uint8_t *)frame.data(), (int)count, height, (count + pad) * 4, want);
                flash_sample_frame_sse2((const uint8_t *)frame.data(), (int)count, height, (count + pad) * 4, got);
                EXPECT_EQ(std::vector<uint64_t>(want, want + 3), std::vector<uint64_t>(got, got + 3))
                    << "sampling " << count << "x" << height << " of " << (int)rf.lo << ".." << (int)rf.hi;
            }
            std::vector<uint32_t> row(frame.begin(), frame.begin() + (long)count);
            for (const Fill &hf : fills) {
                for (int32_t gain : {1, 12, 128, 254, 255}) {
                    for (bool sampled : {false, true}) {
                        std::vector<uint32_t> held(count);
                        // The shift of 9 in the seed keeps the held row from equalling the picture
                        // row when both use the same noisy fill, since damping equal rows would
                        // show little.
                        fill_pixels(held.data(), count, {hf.lo, hf.hi, hf.seed + 9});
                        auto row2 = row, held2 = held;
                        uint64_t s1[3] = {1, 2, 3}, s2[3] = {1, 2, 3};
                        // A null pointer asks for damping alone; otherwise the three sums are
                        // added up in the same pass. Both modes run because they may take
                        // different paths in the vector code.
                        flash_damp_row_scalar((uint8_t *)row.data(), (uint8_t *)held.data(), count, gain,
                                              sampled ? s1 : nullptr);
                        flash_damp_row_sse2((uint8_t *)row2.data(), (uint8_t *)held2.data(), count, gain,
                                            sampled ? s2 : nullptr);
                        std::string what = "damping " + std::to_string(count) + " pixels, gain " +
                                           std::to_string(gain) + (sampled ? ", sampled" : "");
                        EXPECT_EQ(row2, row) << what;
                        EXPECT_EQ(held2, held) << what;
                        EXPECT_EQ(std::vector<uint64_t>(s2, s2 + 3), std::vector<uint64_t>(s1, s1 + 3)) << what;
                        row = row2;  // the next case damps the result again
                    }
                }
            }
        }
    }
}
#endif

// One frame stream through the guard on the given kernels: frames, padding words around them and
// a limit that changes between frames.
struct GuardRun {
    // Held by reference, so the table passed to the constructor must outlive the run.
    const FlashKernels &k;
    // Owned by the run and destroyed with it, which also holds when a test ends early.
    ZorvekFlashGuard *g = zorvek_flash_guard_create();
    explicit GuardRun(const FlashKernels &kernels) : k(kernels) {}
    ~GuardRun() { zorvek_flash_guard_destroy(g); }
};

// The step each frame of a stream takes: the bytes of the frame, and the limit set before it.
struct Step {
    Fill fill;
    int limit;
};

// Ordinary scene changes, a picture flickering between dark and bright noise, pure black and
// white, a red-for-blue swap whose differences cancel, and limits from 1 to 255.
const Step kSteps[] = {
    {{0, 0, 0}, 12},     {{255, 255, 0}, 12},  {{255, 255, 0}, 12},  {{255, 255, 0}, 12}, {{0, 63, 1}, 12},
    {{192, 255, 2}, 12}, {{0, 63, 3}, 12},     {{192, 255, 4}, 12},  {{0, 63, 5}, 12},    {{192, 255, 6}, 40},
    {{0, 255, 7}, 40},   {{0, 0, 0}, 1},       {{255, 255, 0}, 1},   {{0, 0, 0}, 255},    {{255, 255, 0}, 254},
    {{0, 127, 8}, 30},   {{128, 255, 9}, 30},  {{0, 0, 0}, 12},      {{255, 255, 0}, 12}, {{0, 0, 0}, 12},
};

// A frame whose bytes 0 and 2 trade places, full and empty: the differences cancel.
void fill_swap(uint32_t *px, size_t n, bool byte2) { std::fill(px, px + n, byte2 ? 0x00FF0000u : 0x000000FFu); }

// Two guards get identical frames, one on the scalar kernels and one on the native ones, and after
// each frame the return value, the pixels and the inner state must agree. Comparing at each step
// matters because the held picture feeds the next frame: a small difference would grow, and the
// label shows the frame where it began.
TEST(FlashGuard, NativeKernelsKeepTheScalarResultsAndState) {
    struct Size {
        int w, h, pad;
    };
    // The widths sit around the four-pixel vector: 1, 2 and 3 are narrower, 13, 17, 33 and 2061
    // leave one pixel over, 1030 leaves two and 64 leaves none.
    const Size sizes[] = {{1, 1, 0}, {2, 3, 1}, {3, 5, 1}, {13, 2, 3}, {17, 3, 0}, {33, 7, 2}, {64, 4, 0}, {1030, 3, 1},
                          {2061, 2, 0}};
    const uint32_t kPad = 0xDEADBEEFu;
    for (const Size &sz : sizes) {
        GuardRun scalar(flash_kernels(false)), native(flash_kernels(true));
        // For the size 3x5 with 1 word of padding a row takes 4 words, so n is 20 words and the
        // stride 16 bytes.
        size_t stride_px = (size_t)(sz.w + sz.pad), n = stride_px * (size_t)sz.h;
        int stride = (int)(stride_px * 4);
        int step_no = 0;
        // fill_rows is called once a row with the visible width, so the padding keeps kPad until
        // the guard runs. The check further down then shows that the guard did not write there.
        auto one_frame = [&](auto fill_rows, int limit) {
            std::vector<uint32_t> a(n, kPad);
            for (int y = 0; y < sz.h; y++) fill_rows(a.data() + (size_t)y * stride_px, (size_t)sz.w, y);
            // The copy is made before either guard runs, since both change the frame in place.
            std::vector<uint32_t> b = a;
            zorvek_flash_guard_set_limit(scalar.g, limit);
            zorvek_flash_guard_set_limit(native.g, limit);
            int ra = flash_guard_apply_with(scalar.k, scalar.g, a.data(), sz.w, sz.h, stride);
            int rb = flash_guard_apply_with(native.k, native.g, b.data(), sz.w, sz.h, stride);
            std::string what = std::to_string(sz.w) + "x" + std::to_string(sz.h) + " +" + std::to_string(sz.pad) +
                               ", frame " + std::to_string(step_no++);
            EXPECT_EQ(rb, ra) << what;
            EXPECT_EQ(b, a) << what;
            for (int y = 0; y < sz.h; y++)
                for (int x = sz.w; x < sz.w + sz.pad; x++) EXPECT_EQ(a[(size_t)y * stride_px + x], kPad) << what;
            const ZorvekFlashGuard &s = *scalar.g, &v = *native.g;
            // The held picture is stored without padding, so it is compared as w * h pixels in one
            // piece.
            size_t held = (size_t)sz.w * sz.h;
            EXPECT_EQ(std::vector<uint32_t>(v.held.pixels, v.held.pixels + held),
                      std::vector<uint32_t>(s.held.pixels, s.held.pixels + held))
                << what;
            EXPECT_EQ(v.has_previous, s.has_previous) << what;
            EXPECT_EQ(v.limited_run, s.limited_run) << what;
            EXPECT_EQ(v.last_direction, s.last_direction) << what;
            EXPECT_EQ(v.flicker_hold, s.flicker_hold) << what;
            EXPECT_EQ(v.frames_processed, s.frames_processed) << what;
            EXPECT_EQ(v.frames_limited, s.frames_limited) << what;
            EXPECT_EQ(v.flicker_events, s.flicker_events) << what;
            EXPECT_EQ(v.peak_change, s.peak_change) << what;
            for (int c = 0; c < 3; c++) {
                EXPECT_EQ(v.input_avg[c], s.input_avg[c]) << what;
                EXPECT_EQ(v.shown_avg[c], s.shown_avg[c]) << what;
            }
            // The shown averages are those of the frame as shown, measured apart.
            int32_t measured[3];
            // The guard keeps its shown averages from its own work on the frame. Measuring the
            // finished picture again catches an error that both guards share, which comparing them
            // with each other would miss.
            flash_channel_averages(flash_kernels(false), (const uint8_t *)a.data(), sz.w, sz.h, stride_px * 4,
                                   measured);
            for (int c = 0; c < 3; c++) EXPECT_EQ(s.shown_avg[c], measured[c]) << what;
        };
        for (const Step &st : kSteps) {
            // The seed moves on from row to row so that the rows of a noisy frame differ: a start
            // of 1 is followed by 48 and then 1505. Equal rows would hide a kernel that reads the
            // wrong one.
            uint32_t row_seed = st.fill.seed;
            one_frame(
                [&](uint32_t *row, size_t w, int) {
                    fill_pixels(row, w, {st.fill.lo, st.fill.hi, row_seed});
                    row_seed = row_seed * 31u + 17u;
                },
                st.limit);
        }
        // Four frames that swap bytes 0 and 2, run after the 20 steps on the same guards, so they
        // begin from whatever state the stream left behind.
        for (int i = 0; i < 4; i++)
            one_frame([&](uint32_t *row, size_t w, int) { fill_swap(row, w, i % 2 == 0); }, 12);
        // These two checks make sure that the stream did exercise damping and flicker. Without
        // them two guards that passed everything through would also agree.
        EXPECT_GT(scalar.g->frames_limited, 5u) << sz.w << "x" << sz.h;
        EXPECT_GT(scalar.g->flicker_events, 0u) << sz.w << "x" << sz.h;
    }
}

}  // namespace
