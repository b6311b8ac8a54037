// The precision timeline: geometry-correction cache, checkpoints, frame-generation sources
// and the replay sandbox.
#include <gtest/gtest.h>

#include <string>

#include "gte.h"
#include "gte_hooks.h"
#include "pgxp_test_fixture.h"
#include "psx_machine.h"

namespace {

using PSXZorvek::GTE::GTEState;
constexpr int32_t kPx = 65536;

uint32_t packed(int sx, int sy) { return (uint32_t(sx) & 0xFFFFu) | (uint32_t(sy) << 16); }

TEST_F(PgxpMachine, CorrectionCacheRecordsAmbiguityAndGenerations) {
    gte_geometry_correction_set(1);
    const uint32_t w = packed(10, 20);
    gte_geometry_correction_record(w, 10 * kPx + kPx / 4, 20 * kPx);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(gte_geometry_correction_lookup(w, &x, &y));
    EXPECT_EQ(x, 671744);
    gte_geometry_correction_record(w, 10 * kPx + kPx / 2, 20 * kPx);
    EXPECT_FALSE(gte_geometry_correction_lookup(w, &x, &y));
    gte_geometry_correction_record(packed(30, 30), 30 * kPx, 30 * kPx);
    gte_canonicalize_cpu_state(&cpu);
    uint32_t lookups, hits, unrecorded, ambiguous;
    EXPECT_FALSE(gte_geometry_correction_lookup(packed(30, 30), &x, &y));
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambiguous, 1u);
    EXPECT_EQ(unrecorded, 1u);
    // Saturated positions are never recorded.
    gte_geometry_correction_record(packed(1023, 0), 1100 * kPx, 0);
    EXPECT_FALSE(gte_geometry_correction_lookup(packed(1023, 0), &x, &y));
    gte_precision_speculative_begin();
    EXPECT_FALSE(gte_precision_load_word(0x80000000, 0, nullptr, nullptr, nullptr));
    gte_precision_speculative_end();
}

TEST_F(PgxpMachine, CheckpointRollbackRestoresCellsAndGeneration) {
    gte_geometry_correction_set(1);
    const uint32_t gen = gte_geometry_generation();
    gte_precision_checkpoint_begin();
    gte_geometry_correction_record(packed(1, 1), kPx + 1, kPx);
    gte_geometry_correction_record(packed(2, 2), 2 * kPx + 1, 2 * kPx);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_geometry_generation(), gen);
    EXPECT_FALSE(gte_geometry_correction_lookup(packed(1, 1), nullptr, nullptr));
    EXPECT_FALSE(gte_geometry_correction_lookup(packed(2, 2), nullptr, nullptr));
}

TEST_F(PgxpMachine, GeometryGenerationWrapZeroesTheCache) {
    gte_geometry_correction_set(1);
    gte_test_set_geometry_generation(0xFFFFFFFFu);
    gte_geometry_correction_record(packed(5, 5), 5 * kPx, 5 * kPx);
    gte_geometry_generation_bump();
    EXPECT_EQ(gte_geometry_generation(), 1u);
    EXPECT_FALSE(gte_geometry_correction_lookup(packed(5, 5), nullptr, nullptr));
}

class FgSources : public PgxpMachine {
protected:
    void SetUp() override {
        PgxpMachine::SetUp();
        gte_fg_source_set(1);
        ASSERT_TRUE(gte_fg_source_enabled());
        g = GTEState{};
        g.rt[0] = g.rt[4] = g.rt[8] = 4096;
    }
    void TearDown() override {
        gte_fg_source_set(0);
        PgxpMachine::TearDown();
    }
    void note(int16_t vx, int16_t vz, uint32_t site, uint32_t sxy) {
        g.v[0][0] = vx;
        g.v[0][2] = vz;
        gte_fg_source_note(&g, 0, sxy, site);
    }
    GTEState g;
};

TEST_F(FgSources, SamePointKeepsTheLowerHashAndAThirdPointConflicts) {
    psx_frame_count_set(10);
    const uint32_t w = packed(40, 40);
    note(100, 500, 0x1000, w);
    note(101, 500, 0x2000, w);   // within 2: the same point from another site
    GteFgSource out[2];
    ASSERT_EQ(gte_fg_source_lookup(w, out), 1);
    note(300, 500, 0x3000, w);   // a second distinct point
    EXPECT_EQ(gte_fg_source_lookup(w, out), 2);
    note(600, 500, 0x4000, w);   // a third: conflict for the rest of the frame
    EXPECT_EQ(gte_fg_source_lookup(w, out), 0);
}

TEST_F(FgSources, SourcesAgeOutAfterFourFrames) {
    psx_frame_count_set(100);
    const uint32_t w = packed(-5, 7);
    note(1, 2, 0x1000, w);
    GteFgSource out[2];
    psx_frame_count_set(104);
    EXPECT_EQ(gte_fg_source_lookup(w, out), 1);
    EXPECT_EQ(out[0].site, 0x1000u);
    EXPECT_EQ(out[0].x, 1);
    EXPECT_EQ(out[0].z, 2);
    psx_frame_count_set(105);
    EXPECT_EQ(gte_fg_source_lookup(w, out), 0);
}

TEST_F(PgxpMachine, ReplaySandboxDoesNotNestAndRestoresTheCaller) {
    gte_note_caller_return_address(0x80012345);
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    gte_note_caller_return_address(0x80099999);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_caller_return_address(), 0x80012345u);
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
}

}  // namespace
