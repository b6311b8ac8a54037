// Name-keyed VRAM source tracking: writes and the parts of them later writes leave, wrapping
// invalidations, splits, coalescing, the snapshot budget and the source limit, copies with and
// without ConvertCopiesToWrites, carrying tracking over to a reopened pack, and a seeded run
// that checks no tracked part outlives a write over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "duckstation_texture_pack_internal.h"

namespace {

using duck_pack::kVramWords;
using duck_pack::Rect;

// Drives the tracking calls on a pack built directly, without files, and inspects its state after
// each step. Each entry in uploads is a still valid rectangle of a write and points to a source,
// the snapshot of the pixels as written; cut parts of one write share a source. A source goes away
// with its last part, and snapshot_bytes has to follow. write() does not change vram: it reports a
// rectangle whose pixels are taken to be there already, so a test that alters pixels must do so
// before the call that captures them. Random content makes the hashes of different rectangles tell
// them apart.
struct Tracking : ::testing::Test {
    std::vector<uint16_t> vram = std::vector<uint16_t>(kVramWords);
    DuckTexturePack pack;

    Tracking() {
        std::mt19937 rng(11);
        for (uint16_t &w : vram) w = (uint16_t)rng();
    }
    int write(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return duck_texture_pack_track_upload(&pack, x, y, w, h, vram.data(), vram.size());
    }
    std::vector<Rect> upload_rects() const {
        std::vector<Rect> out;
        for (const auto &u : pack.uploads) out.push_back(u.rect);
        return out;
    }
};

bool same(const Rect &a, const Rect &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

TEST_F(Tracking, EmptyOversizedAndWrappingWrites) {
    EXPECT_EQ(write(0, 0, 0, 8), 0);
    EXPECT_EQ(write(1020, 0, 8, 8), 0);            // crosses the right edge: not tracked
    EXPECT_TRUE(pack.uploads.empty());
    ASSERT_EQ(write(50, 10, 10, 10), 1);
    ASSERT_EQ(write(80, 10, 10, 10), 1);
    EXPECT_EQ(pack.uploads[0].source->hash, duck_texture_hash_rect(vram.data(), kVramWords, 50, 10, 10, 10));

    const uint64_t revision = pack.revision;
    duck_texture_pack_invalidate(&pack, 200, 200, 50, 50);   // touches nothing
    EXPECT_EQ(pack.revision, revision);
    // The rectangle reaches column 1099, so it covers 1000 to 1023 and then 0 to 75. Row 15 lies
    // within both writes (rows 10 to 19), but just the one at columns 50 to 59 is hit; the other
    // starts at 80.
    duck_texture_pack_invalidate(&pack, 1000, 15, 100, 1);    // wraps onto columns 0..75
    EXPECT_EQ(pack.revision, revision + 1);
    ASSERT_EQ(pack.uploads.size(), 1u);
    EXPECT_EQ(pack.uploads[0].rect.x, 80u);
    EXPECT_EQ(pack.sources.size(), 1u);                      // the dropped write's snapshot went too
    // One 10x10 snapshot remains, at two bytes a pixel.
    EXPECT_EQ(pack.snapshot_bytes, 200u);

    // The height of 1 touches row 0 alone, while the remaining write covers rows 10 to 19. It goes
    // all the same, because a width above 1024 makes the call drop all tracking instead of testing
    // rectangles.
    duck_texture_pack_invalidate(&pack, 0, 0, 1025, 1);
    EXPECT_TRUE(pack.uploads.empty());
    EXPECT_TRUE(pack.sources.empty());
    EXPECT_EQ(pack.snapshot_bytes, 0u);
}

TEST_F(Tracking, WritesCutOrDropWhatTheyCover) {
    ASSERT_EQ(write(100, 100, 64, 64), 1);
    ASSERT_EQ(write(120, 120, 8, 8), 1);           // no splits allowed: the old write goes
    EXPECT_EQ(pack.uploads.size(), 1u);
    EXPECT_EQ(pack.sources.size(), 1u);

    pack.config.max_vram_write_splits = 1;
    ASSERT_EQ(write(0, 300, 64, 64), 1);
    ASSERT_EQ(write(16, 316, 8, 8), 1);
    // The old write keeps its place in the list and is replaced by the strips above, below, left
    // and right of the hole; the new write comes last. The strips cover 1024 + 2560 + 128 + 320 =
    // 4032 pixels, which is 64 * 64 less the 8 * 8 hole.
    const Rect expected[] = {{120, 120, 8, 8}, {0, 300, 64, 16}, {0, 324, 64, 40}, {0, 316, 16, 8}, {24, 316, 40, 8},
                             {16, 316, 8, 8}};
    const std::vector<Rect> rects = upload_rects();
    ASSERT_EQ(rects.size(), 6u);
    for (size_t i = 0; i < 6; i++) EXPECT_TRUE(same(rects[i], expected[i])) << i;
    for (size_t i = 1; i < 5; i++) {
        EXPECT_EQ(pack.uploads[i].splits, 1u);
        EXPECT_EQ(pack.uploads[i].source, pack.uploads[1].source);
    }
    // This hits the strip at the top, whose split count already equals the limit of 1, so it is
    // dropped whole. One part goes and one comes, which leaves six, and the strip from below the
    // hole moves up to index 1.
    ASSERT_EQ(write(0, 300, 4, 4), 1);             // a cut part is not cut again
    EXPECT_EQ(pack.uploads.size(), 6u);
    EXPECT_TRUE(same(pack.uploads[1].rect, Rect{0, 324, 64, 40}));
    ASSERT_EQ(write(0, 300, 64, 64), 1);           // over the rest: the old sources are retired
    EXPECT_EQ(pack.uploads.size(), 2u);
    EXPECT_EQ(pack.sources.size(), 2u);
}

TEST_F(Tracking, NeighbouringWritesCoalesceWithinTheirLimits) {
    pack.config.max_vram_write_coalesce_width = 64;
    pack.config.max_vram_write_coalesce_height = 16;
    ASSERT_EQ(write(0, 0, 64, 16), 1);
    ASSERT_EQ(write(64, 0, 64, 16), 1);
    ASSERT_EQ(pack.uploads.size(), 1u);
    EXPECT_TRUE(same(pack.uploads[0].rect, Rect{0, 0, 128, 16}));
    // Joining takes a new snapshot of the combined rectangle: the hash is that of the full 128x16
    // area, and one source replaces the two.
    EXPECT_EQ(pack.uploads[0].source->hash, duck_texture_hash_rect(vram.data(), kVramWords, 0, 0, 128, 16));
    EXPECT_EQ(pack.sources.size(), 1u);
    EXPECT_EQ(pack.snapshot_bytes, 2u * 128 * 16);
    // The width of 128 is above the width limit of 64, yet the writes join: stacking checks the
    // height limit, and joining side by side checks the width limit.
    ASSERT_EQ(write(0, 16, 128, 16), 1);           // below
    ASSERT_EQ(pack.uploads.size(), 1u);
    EXPECT_TRUE(same(pack.uploads[0].rect, Rect{0, 0, 128, 32}));
    ASSERT_EQ(write(0, 32, 128, 17), 1);           // taller than the limit
    EXPECT_EQ(pack.uploads.size(), 2u);

    ASSERT_EQ(write(300, 0, 64, 16), 1);
    ASSERT_EQ(write(364, 0, 65, 16), 1);           // wider than the limit
    EXPECT_EQ(pack.uploads.size(), 4u);
    ASSERT_EQ(write(500, 0, 64, 16), 1);
    // Without this flag the next write would join as the first pair did and leave 5 uploads. A
    // source that has been used must keep its own snapshot, so the neighbour is tracked
    // separately.
    pack.uploads.back().source->used = true;       // a draw sampled it
    ASSERT_EQ(write(564, 0, 64, 16), 1);
    EXPECT_EQ(pack.uploads.size(), 6u);
}

TEST_F(Tracking, SnapshotBudgetAndSourceLimit) {
    ASSERT_EQ(write(0, 0, 1024, 512), 1);          // the whole VRAM fits the default budget
    EXPECT_EQ(pack.snapshot_bytes, 1048576u);
    duck_texture_pack_reset_tracking(&pack);

    // One more single-pixel write than the source limit. Coalescing is off by default, so each
    // write stays a source of its own, and the last one pushes out the write at (0, 0).
    for (uint32_t i = 0; i < 8193; i++) ASSERT_EQ(write(i % 1024, i / 1024, 1, 1), 1) << i;
    EXPECT_EQ(pack.sources.size(), 8192u);
    EXPECT_EQ(pack.uploads.size(), 8192u);
    EXPECT_TRUE(same(pack.uploads.front().rect, Rect{1, 0, 1, 1}));   // the oldest went first
    EXPECT_EQ(pack.snapshot_bytes, 2u * 8192);

    DuckTexturePack none;
    none.snapshot_budget = 0;
    // Even one pixel needs 2 bytes, so a budget of 0 refuses it and leaves a note instead of
    // dropping older tracking. The last call of this test fails for another reason: the VRAM span
    // is one word short.
    EXPECT_EQ(duck_texture_pack_track_upload(&none, 0, 0, 1, 1, vram.data(), vram.size()), 0);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(&none, &info);
    EXPECT_STREQ(info.text, "upload snapshot exceeds bounded authoring budget");
    EXPECT_EQ(duck_texture_pack_track_upload(&none, 0, 0, 1, 1, vram.data(), kVramWords - 1), 0);
}

// A copy into a tracked write: kept, with a snapshot that holds the copied pixels, when copies
// count as writes; cut out like any write otherwise.
TEST_F(Tracking, CopiesIntoATrackedWrite) {
    for (const bool convert : {true, false}) {
        // Both rounds use the same pack, so the first round's parts must be gone before the second
        // counts them.
        duck_texture_pack_reset_tracking(&pack);
        pack.config.convert_copies_to_writes = convert;
        ASSERT_EQ(write(0, 0, 64, 64), 1);
        ASSERT_EQ(duck_texture_pack_begin_copy(&pack, 512, 0, 8, 8, 16, 16, vram.data(), vram.size()), 1);
        // Carries out the copy that begin_copy announced. The order is fixed: begin while the old
        // pixels are still there, then the move, then end, which takes the new snapshot from the
        // changed VRAM. Source columns 512 to 527 and target columns 8 to 23 do not overlap, so
        // the row order is free.
        for (int r = 0; r < 16; r++) std::copy_n(&vram[r * 1024 + 512], 16, &vram[(8 + r) * 1024 + 8]);
        ASSERT_EQ(duck_texture_pack_end_copy(&pack, vram.data(), vram.size()), 1);
        EXPECT_EQ(duck_texture_pack_end_copy(&pack, vram.data(), vram.size()), 0);   // no longer armed
        if (convert) {
            ASSERT_EQ(pack.uploads.size(), 1u);
            EXPECT_TRUE(same(pack.uploads[0].rect, Rect{0, 0, 64, 64}));
            EXPECT_EQ(pack.uploads[0].source->hash, duck_texture_hash_rect(vram.data(), kVramWords, 0, 0, 64, 64));
        } else {
            EXPECT_TRUE(pack.uploads.empty());
            EXPECT_TRUE(pack.sources.empty());
        }
    }
    EXPECT_EQ(duck_texture_pack_begin_copy(&pack, 1020, 0, 0, 0, 8, 8, vram.data(), vram.size()), 0);
    EXPECT_EQ(duck_texture_pack_begin_copy(&pack, 0, 0, 0, 0, 8, 8, nullptr, 0), 0);
}

TEST_F(Tracking, TrackingCarriesOverToAReopenedPack) {
    pack.config.max_vram_write_splits = 1;
    ASSERT_EQ(write(0, 0, 32, 32), 1);
    ASSERT_EQ(write(8, 8, 4, 4), 1);
    ASSERT_EQ(write(200, 0, 16, 16), 1);
    DuckTexturePack reopened;
    const uint64_t revision = reopened.revision;
    ASSERT_EQ(duck_texture_pack_copy_tracking(&reopened, &pack), 1);
    EXPECT_EQ(reopened.revision, revision + 1);
    ASSERT_EQ(reopened.uploads.size(), pack.uploads.size());
    // The 4x4 write cuts the 32x32 one into four strips that share a source, which gives six
    // uploads but three sources.
    EXPECT_EQ(reopened.sources.size(), 3u);
    EXPECT_EQ(reopened.snapshot_bytes, pack.snapshot_bytes);
    for (size_t i = 0; i < pack.uploads.size(); i++) {
        EXPECT_TRUE(same(reopened.uploads[i].rect, pack.uploads[i].rect));
        EXPECT_NE(reopened.uploads[i].source, pack.uploads[i].source);
        EXPECT_EQ(reopened.uploads[i].source->hash, pack.uploads[i].source->hash);
        // A source points back to its pack, so the snapshots must be cloned. Sharing them would
        // leave the new pack with sources that name the old one as their owner.
        EXPECT_EQ(reopened.uploads[i].source->pack, &reopened);
    }
    EXPECT_EQ(reopened.uploads[0].source, reopened.uploads[3].source);   // cut parts still share one clone
    EXPECT_EQ(pack.sources.front()->pack, &pack);

    DuckTexturePack small;
    // The snapshots need 2048 + 32 + 512 = 2592 bytes. The carry-over is all or nothing: the
    // 32-byte one would fit in 100, but nothing is taken.
    small.snapshot_budget = 100;
    EXPECT_EQ(duck_texture_pack_copy_tracking(&small, &pack), 0);
    EXPECT_TRUE(small.uploads.empty());
    EXPECT_EQ(duck_texture_pack_copy_tracking(&pack, &pack), 1);
    EXPECT_EQ(duck_texture_pack_copy_tracking(nullptr, &pack), 0);
}

TEST_F(Tracking, SnapshotHashesAgreeWithVramAtCaptureTime) {
    ASSERT_EQ(write(100, 50, 64, 40), 1);
    const duck_pack::Source &s = *pack.uploads[0].source;
    // Must be taken before the pixel changes. VRAM position (110, 55) is (10, 5) within the write
    // at (100, 50), since snapshot_hash counts from the snapshot's corner. The changed pixel (120,
    // 60) lies inside the hashed area, so a hash read from live VRAM would differ.
    const uint64_t before = duck_texture_hash_rect(vram.data(), kVramWords, 110, 55, 20, 30);
    vram[60 * 1024 + 120] ^= 0xFFFF;   // later VRAM changes do not reach the snapshot
    EXPECT_EQ(duck_pack::snapshot_hash(s, Rect{10, 5, 20, 30}), before);
    EXPECT_EQ(duck_pack::snapshot_hash(s, Rect{0, 0, 64, 40}), s.hash);
    EXPECT_EQ(duck_pack::snapshot_hash(s, Rect{0, 0, 64, 0}), duck_texture_hash_words_le(nullptr, 0));
}

// Random writes, invalidations and copies: no tracked part overlaps an area written since it was
// tracked, every part lies inside its snapshot, and the byte count matches the snapshots held.
TEST_F(Tracking, SeededRunKeepsNoPartOverAnInvalidatedArea) {
    std::mt19937 rng(67);
    pack.config.max_vram_write_splits = 3;
    pack.config.max_vram_write_coalesce_width = 32;
    pack.config.convert_copies_to_writes = 1;
    size_t most_parts = 0, cut_parts = 0;
    for (int step = 0; step < 4000; step++) {
        const uint32_t x = rng() % 1024, y = rng() % 512, w = 1 + rng() % 96, h = 1 + rng() % 96;
        const int op = rng() % 3;
        // A write adds a part on its own area, so the overlap check below would fail by design;
        // the checks run after the other two operations, which also see what the writes left.
        if (op == 0) {
            write(x, y, w, h);
            continue;
        }
        if (op == 1) {
            duck_texture_pack_invalidate(&pack, x, y, (int32_t)w, (int32_t)h);
        } else if (duck_texture_pack_begin_copy(&pack, rng() % 900, rng() % 400, x, y, w, h, vram.data(), vram.size())) {
            duck_texture_pack_end_copy(&pack, vram.data(), vram.size());
        }
        for (const auto &u : pack.uploads) {
            // Splits the area where it wraps at column 1024: x = 1000 with w = 96 gives 24 columns
            // from 1000 and 72 from column 0. Without wrapping the second piece has width 0 and is
            // skipped. Rows are clipped at 512.
            for (const Rect &piece : {Rect{x, y, std::min(w, 1024 - x), std::min(h, 512 - y)},
                                      Rect{0, y, w - std::min(w, 1024 - x), std::min(h, 512 - y)}}) {
                // With convert_copies_to_writes on, a part that contains the whole copy target is
                // kept with a fresh snapshot, so overlap is allowed there. A part that merely
                // touches the target gets no such exception.
                const bool copied_write = op == 2 && u.rect.x <= x && u.rect.y <= y && u.rect.x + u.rect.w >= x + w &&
                                          u.rect.y + u.rect.h >= y + h;
                if (piece.w && piece.h && !copied_write) {
                    ASSERT_FALSE(duck_pack::intersects(u.rect, piece)) << step;
                }
            }
        }
        most_parts = std::max(most_parts, pack.uploads.size());
        for (const auto &u : pack.uploads) cut_parts += u.splits > 0;
        // Adds up the bytes from the sources themselves, because a source shared by several cut
        // parts must be counted once.
        uint64_t bytes = 0;
        for (const auto &s : pack.sources) bytes += 2ull * s->rect.w * s->rect.h;
        ASSERT_EQ(bytes, pack.snapshot_bytes) << step;
        for (const auto &u : pack.uploads) {
            const Rect &s = u.source->rect;
            ASSERT_TRUE(u.rect.x >= s.x && u.rect.y >= s.y && u.rect.x + u.rect.w <= s.x + s.w &&
                        u.rect.y + u.rect.h <= s.y + s.h)
                << step;
            // A part must not point to a source that the pack has already let go, since its bytes
            // would then be missing from the sum above.
            ASSERT_NE(std::find(pack.sources.begin(), pack.sources.end(), u.source), pack.sources.end()) << step;
        }
    }
    EXPECT_GT(most_parts, 20u);   // the run did build up tracking, with cut parts, to check
    EXPECT_GT(cut_parts, 0u);
}

}  // namespace
