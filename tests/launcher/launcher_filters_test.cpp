// The frame blend and the flash guard on small frames, with padded rows where it matters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame_kernels.h"
#include "zorvek_flash_guard.h"
#include "zorvek_frame_blend.h"

namespace {

// A frame of one colour with `pad` extra words at the end of every row.
struct Frame {
    int w, h, pad;
    std::vector<uint32_t> px;
    Frame(int w_, int h_, uint32_t colour, int pad_ = 0, uint32_t pad_word = 0xDEADBEEFu)
        : w(w_), h(h_), pad(pad_), px((size_t)(w_ + pad_) * h_, pad_word) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) at(x, y) = colour;
    }
    uint32_t &at(int x, int y) { return px[(size_t)y * (w + pad) + x]; }
    int stride() const { return (w + pad) * 4; }
};

uint32_t avg(uint32_t p, uint32_t q) {
    uint32_t r = 0;
    for (int b = 0; b < 32; b += 8) r |= (((p >> b & 0xFF) + (q >> b & 0xFF)) / 2) << b;
    return r;
}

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
    EXPECT_EQ(blend(b, c), 1);
    EXPECT_EQ(c.at(3, 1), avg(B, C)) << "the held frame is the unblended input";

    Frame x(5, 3, 0x80808080);
    EXPECT_EQ(zorvek_frame_blend_apply_holding(b, x.px.data(), 5, 3, x.stride()), 1);
    EXPECT_EQ(x.at(0, 0), avg(C, 0x80808080));
    Frame y(5, 3, 0x02020202);
    EXPECT_EQ(zorvek_frame_blend_apply_holding(b, y.px.data(), 5, 3, y.stride()), 1);
    EXPECT_EQ(y.at(0, 0), avg(C, 0x02020202)) << "holding never replaces the held frame";

    zorvek_frame_blend_reset(b);
    Frame after(5, 3, A);
    EXPECT_EQ(zorvek_frame_blend_apply_holding(b, after.px.data(), 5, 3, after.stride()), 0);
    EXPECT_EQ(after.at(0, 0), A) << "after a reset holding changes nothing";
    EXPECT_EQ(blend(b, after), 0);
    Frame bigger(6, 3, B);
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
    EXPECT_EQ(q.at(2, 1), 0x7F7F017Fu) << "255/0 gives 127, 1/2 gives 1";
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
    EXPECT_EQ(zorvek_frame_blend_apply(b, f.px.data(), 4, 2, 15), 0);
    EXPECT_EQ(blend(b, f), 0) << "none of them stored a frame";
    zorvek_frame_blend_reset(nullptr);
    zorvek_frame_blend_destroy(nullptr);
    zorvek_frame_blend_destroy(b);
}

TEST(FlashGuard, DampsAJumpForTwoFramesThenPasses) {
    ZorvekFlashGuard *g = zorvek_flash_guard_create();
    ASSERT_EQ(zorvek_flash_guard_get_limit(g), 12);
    Frame black(8, 4, 0xAA000000, 1);
    EXPECT_EQ(guard(g, black), 0);
    const uint8_t shown[] = {11, 22};
    for (uint8_t want : shown) {
        Frame white(8, 4, 0x55FFFFFF, 1);
        EXPECT_EQ(guard(g, white), 1);
        EXPECT_EQ(white.at(7, 3), 0x55000000u | want << 16 | want << 8 | want) << "byte 3 from the input";
        EXPECT_EQ(white.at(8, 3), 0xDEADBEEFu);
    }
    Frame white(8, 4, 0x55FFFFFF);
    EXPECT_EQ(guard(g, white), 0);
    EXPECT_EQ(white.at(0, 0), 0x55FFFFFFu);
    ZorvekFlashGuardStats st;
    zorvek_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames_processed, 4u);
    EXPECT_EQ(st.frames_limited, 2u);
    EXPECT_EQ(st.flicker_events, 0u);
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
        if (i % 2 == 0) {
            EXPECT_EQ(limited, 1) << "white frame " << i;
            EXPECT_EQ(f.at(0, 0), 0x0B0B0Bu) << "white frame " << i;
        } else {
            EXPECT_EQ(limited, 0) << "black is within the limit of the shown frame";
        }
    }
    ZorvekFlashGuardStats st;
    zorvek_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.flicker_events, 1u);
    EXPECT_EQ(st.hold_active, 1);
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
    zorvek_flash_guard_set_limit(g, 300);
    EXPECT_EQ(zorvek_flash_guard_get_limit(g), 255);
    zorvek_flash_guard_set_limit(g, 0);
    Frame black(4, 2, 0), white(4, 2, 0xFFFFFF);
    EXPECT_EQ(guard(g, black), 0);
    EXPECT_EQ(guard(g, white), 0);
    EXPECT_EQ(white.at(0, 0), 0xFFFFFFu);
    ZorvekFlashGuardStats st;
    zorvek_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames_processed, 0u) << "limit 0 is off";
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
// The vector kernels against the scalar ones on noise, for row lengths around the vector width.
TEST(FrameKernels, VectorFormsMatchTheScalarOnes) {
    uint32_t seed = 7;
    auto noise = [&seed](size_t n) {
        std::vector<uint32_t> v(n);
        for (auto &p : v) p = seed = seed * 1664525u + 1013904223u;
        return v;
    };
    for (size_t count : {1u, 3u, 4u, 5u, 17u, 64u}) {
        for (bool keep : {false, true}) {
            auto row = noise(count), held = noise(count);
            auto row2 = row, held2 = held;
            frame_blend_row_scalar(row.data(), held.data(), count, keep);
            frame_blend_row_sse2(row2.data(), held2.data(), count, keep);
            EXPECT_EQ(row, row2) << count;
            EXPECT_EQ(held, held2) << count;
        }
        for (int32_t gain : {1, 12, 128, 255}) {
            auto row = noise(count), held = noise(count);
            auto row2 = row, held2 = held;
            flash_damp_row_scalar((uint8_t *)row.data(), (uint8_t *)held.data(), count, gain);
            flash_damp_row_sse2((uint8_t *)row2.data(), (uint8_t *)held2.data(), count, gain);
            EXPECT_EQ(row, row2) << count << " gain " << gain;
            EXPECT_EQ(held, held2) << count << " gain " << gain;
        }
    }
}
#endif

}  // namespace
