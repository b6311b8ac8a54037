// Pairs in the frame trace: a published pair, a failed one and a shed one each leave one record
// with their attempt, flags and result, and the eyes' stages, cycles and baseline reuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame_trace.h"
#include "psx_test_machine.h"
#include "render_pass.h"
#include "render_pass_internal.h"
#include "render_pass_trace.h"

namespace {
constexpr uint16_t kW = 64, kH = 32;
// The eye that draw_eye refuses, or -1 for neither. It outlives a test, so SetUp puts it back.
int s_fail_eye = -1;

// Returns 0 before any GPU write for the chosen eye, which makes the whole pair fail; otherwise it
// fills a 16 x 16 square at 0, 0 in the eye's colour.
int draw_eye(CPUState *cpu, void *, int eye) {
    if (eye == s_fail_eye) return 0;
    cpu->write_word(0x1F801810, 0x02000000u | (eye ? 0xFF00u : 0xFFu));
    cpu->write_word(0x1F801810, 0);
    cpu->write_word(0x1F801810, 0x00100010);
    return 1;
}

// An eye that times its world drawing as a stage and notes its scene; stage 23 was begun
// outside the pass and 29 is no stage.
int draw_eye_with_stages(CPUState *cpu, void *, int eye) {
    psx_mod_frame_trace_stage_end(23);
    psx_mod_frame_trace_stage_begin(22);
    psx_mod_frame_trace_stage_begin(29);
    // Spins for 3000 ticks, which the test counts as 3 us, so the stage has whole microseconds to
    // record even on a fast host.
    const uint64_t t = render_pass_ticks();
    while (render_pass_ticks() - t < 3000) {
    }
    draw_eye(cpu, nullptr, eye);
    psx_mod_frame_trace_stage_end(22);
    psx_mod_frame_trace_stage_end(22);   // closed already
    psx_mod_frame_trace_stage_end(29);
    // Eye 1 is drawn second, so its note replaces the one from eye 0 and the record ends with
    // "right".
    psx_mod_frame_trace_note(eye ? "right" : "left");
    return 1;
}

// Gives each test a machine on the software renderer, an empty trace that is switched on, and
// shedding turned off so that host speed cannot decide which pairs are drawn.
class RenderPairTrace : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        render_pass_set_renderer(nullptr);
        render_pair_set_renderer(nullptr);
        setenv("PSX_STEREO_SHED", "0", 1);
        render_pass_reset_session();
        psx_frame_trace_set_enabled(1);
        psx_frame_trace_reset();
        s_fail_eye = -1;
    }
    void TearDown() override {
        unsetenv("PSX_STEREO_SHED");
        psx_frame_trace_set_enabled(0);
        psx_frame_trace_reset();
        render_pass_reset_session();
    }
    int stereo() {
        const RenderPairRequest r{16, 2, 0, 0, kW, kH};
        return psx_mod_render_stereo(&cpu, &r, draw_eye, nullptr);
    }
    // Reads at most 16 records and shrinks the vector to the number returned; the oldest comes
    // first, so r[0] is the first pair attempted.
    static std::vector<PsxFrameTraceRecord> records() {
        std::vector<PsxFrameTraceRecord> out(16);
        out.resize(psx_frame_trace_read(out.data(), 16));
        return out;
    }
};

TEST_F(RenderPairTrace, PublishedAndFailedPairsLeaveTheirRecords) {
    ASSERT_EQ(stereo(), 1);
    s_fail_eye = 0;
    ASSERT_EQ(stereo(), 0);
    s_fail_eye = 1;
    ASSERT_EQ(stereo(), 0);
    const std::vector<PsxFrameTraceRecord> r = records();
    ASSERT_EQ(r.size(), 3u);

    const PsxFrameTraceRecord &good = r[0];
    EXPECT_EQ(good.attempt, 1u);
    EXPECT_EQ(good.pair_id, 1u);
    EXPECT_EQ(good.flags, PSX_FT_PUBLISHED | PSX_FT_BASELINE_REUSED) << "the right eye reused the left's checkpoint";
    EXPECT_EQ(good.source, 1);
    EXPECT_EQ(good.eye_failed, -1);
    EXPECT_EQ(good.stages_us[PSX_FT_GUEST_SIM], 0u) << "no pair before the first";
    EXPECT_GT(good.stages_us[PSX_FT_PAIR_TOTAL], 0u);
    // Both eyes start from the same checkpoint and send the same number of words, so their cycle
    // counts must agree.
    EXPECT_EQ(good.cycles_l, good.cycles_r);
    EXPECT_EQ(good.vram_leaks, 0u);

    const PsxFrameTraceRecord &left = r[1];
    EXPECT_EQ(left.attempt, 2u);
    EXPECT_EQ(left.flags, PSX_FT_STALE | PSX_FT_FAILED);
    // The full reason, eye_refused_or_discarded, has 24 characters, so its last letter is cut.
    EXPECT_STREQ(left.failure, "eye_refused_or_discarde") << "23 characters kept";
    EXPECT_EQ(left.eye_failed, 0);
    EXPECT_EQ(left.pair_id, 1u) << "the published pair stays current";
    // The age runs from the opening of the published pair's record to the opening of this one.
    EXPECT_EQ(left.pair_age_ms, left.open_ms - good.open_ms);
    EXPECT_EQ(left.stages_us[PSX_FT_EYE_BEGIN_R], 0u) << "no right eye after a failed left";

    EXPECT_EQ(r[2].eye_failed, 1);
    // The right eye had already started from the left's checkpoint when it failed, so both flags
    // are set. The mask leaves the other flags out of this check.
    EXPECT_EQ(r[2].flags & (PSX_FT_FAILED | PSX_FT_BASELINE_REUSED), PSX_FT_FAILED | PSX_FT_BASELINE_REUSED);
    EXPECT_EQ(psx_frame_trace_missing(), 0u);
}

TEST_F(RenderPairTrace, AShedPairIsRecordedAsStaleAndShedWithItsStreak) {
    unsetenv("PSX_STEREO_SHED");
    // The session is reset after the variable is removed, so it starts with shedding allowed.
    render_pass_reset_session();
    // A budget of 1 ns, which any drawn pair exceeds, so the second pair is sure to be shed. The
    // setter returns the budget it accepted.
    ASSERT_EQ(psx_mod_stereo_set_budget_ms(1e-6), 1e-6);
    ASSERT_EQ(stereo(), 1);
    ASSERT_EQ(stereo(), 0);
    const std::vector<PsxFrameTraceRecord> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].attempt, 2u);
    // A shed pair is stale but not failed, and it still uses up an attempt number.
    EXPECT_EQ(r[1].flags, PSX_FT_STALE | PSX_FT_SHED);
    EXPECT_EQ(r[1].shed, 1u) << "the first of its streak";
    EXPECT_EQ(psx_frame_trace_missing(), 0u) << "a shed pair has no stage times and is not missing";
}

TEST_F(RenderPairTrace, APlugInsStagesAndNoteGoIntoItsEyesRecord) {
    // Begun outside a pass and ended by the eye inside one; the record must show 0 for it.
    psx_mod_frame_trace_stage_begin(23);
    const RenderPairRequest r{16, 2, 0, 0, kW, kH};
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &r, draw_eye_with_stages, nullptr), 1);
    psx_mod_frame_trace_stage_end(22);   // outside a pass: nothing
    const std::vector<PsxFrameTraceRecord> rec = records();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_GE(rec[0].stages_us[22], 6u) << "two eyes of at least 3 us each";
    EXPECT_EQ(rec[0].stages_us[23], 0u);
    EXPECT_STREQ(rec[0].note, "right");
    // PSX_FT_SCENE is the one flag added compared with a published pair whose eyes leave no stages
    // or note.
    EXPECT_EQ(rec[0].flags, PSX_FT_PUBLISHED | PSX_FT_BASELINE_REUSED | PSX_FT_SCENE);
}

TEST_F(RenderPairTrace, WithTheTraceOffPairsLeaveNothing) {
    psx_frame_trace_set_enabled(0);
    ASSERT_EQ(stereo(), 1);
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
    // A refused pair opens no record either.
    psx_frame_trace_set_enabled(1);
    // A period of 0 is refused. The trace is on again here, so a record opened for the refused
    // pair would show.
    const RenderPairRequest bad{16, 0, 0, 0, kW, kH};
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &bad, draw_eye, nullptr), 0);
    EXPECT_EQ(psx_frame_trace_open(), 1) << "no record was left open";
    // Closes the record that the check above has just opened.
    psx_frame_trace_commit();
}
}  // namespace
