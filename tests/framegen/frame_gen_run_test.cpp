// Capture, planning and the tick on the test thread: records are handed over as the replay
// would, time comes from the render thread's clock seam, and the renderer is a fake that
// records what frame generation asked of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_gen_internal.h"
#include "frame_gen_scene.h"
#include "render_thread.h"

namespace {

uint64_t s_now = 1000000000ull;
uint64_t fake_clock(void) { return s_now; }

struct FakeRenderer {
    int kept = 0, surfaces_ok = 1, queries = 0;
    int32_t area[4] = {0, 0, 1023, 511};   // the renderer's draw area (records before the capture ran)
    uint64_t query_gpu_ns = 2000000;
    std::vector<int> presents;   // type, negated when held
    int held_shown = 0, swaps = 0;
    std::vector<FgDrawJob> jobs;
    std::vector<int> began, ended;
};
FakeRenderer *s_fake = nullptr;

const FgGenOps kOps = {
    nullptr,
    [](void *, int32_t out[FG_STATE_WORDS]) {
        std::memset(out, 0, sizeof(int32_t) * FG_STATE_WORDS);
        std::memcpy(&out[12], s_fake->area, sizeof s_fake->area);
    },
    [](void *, int *scale, int *ww, int *wo) { *scale = 1, *ww = 0, *wo = 0; },
    [](void *) { return 0; },
    [](void *, int) { return s_fake->surfaces_ok; },
    [](void *, int type, const void *, uint32_t, int hold) {
        s_fake->presents.push_back(hold ? -type : type);
        if (hold) s_fake->kept = 1;
    },
    [](void *) { return s_fake->kept; },
    [](void *) {
        s_fake->kept = 0;
        s_fake->held_shown++;
    },
    [](void *) { return s_fake->queries; },
    [](void *, int slot) { s_fake->began.push_back(slot); },
    [](void *, int slot) { s_fake->ended.push_back(slot); },
    [](void *, int, uint64_t *ns) {
        *ns = s_fake->query_gpu_ns;
        return 1;
    },
    nullptr,
    [](void *) { return (uint64_t)0; },
    [](void *) { return (uint64_t)s_fake->swaps; },
    [](void *, const FgDrawJob *job) {
        s_fake->jobs.push_back(*job);
        return 1;
    },
    [](void *) { s_fake->swaps++; },
};

constexpr double kVb = kFgVblankNs;
constexpr const int *kBufA = kFgBufA, *kBufB = kFgBufB;

// The scene's frame, with the fake renderer's draw area following its records.
void draw_frame(const int buf[4], int frame, double approach = 20, double offset = 0) {
    const int32_t area[4] = {buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1};
    std::memcpy(s_fake->area, area, sizeof area);
    fg_scene_frame(buf, frame, approach, offset);
}

int present(const int buf[4]) { return fg_scene_present(buf); }

class FgRun : public ::testing::Test {
protected:
    FakeRenderer fake;
    void SetUp() override {
        s_fake = &fake;
        s_now = 1000000000ull;
        rt_set_clock(fake_clock);
        fg_state_reset();
        fg_set_ops(&kOps);
        unsetenv("PSX_FRAME_GEN_FORCE");
        fg_configure(120.0, 59.94);
        fg_set_enabled(1);
    }
    void TearDown() override {
        fg_set_ops(nullptr);
        fg_state_reset();
        rt_set_clock(nullptr);
        unsetenv("PSX_FRAME_GEN_FORCE");
    }
    // A 30 fps game: every buffer is presented on two VBlanks.
    void guest_frame(int frame, double approach = 20) {
        const int *buf = frame % 2 ? kBufB : kBufA;
        draw_frame(buf, frame, approach);
        present(buf);
        s_now += (uint64_t)kVb;
        present(buf);
        s_now += (uint64_t)kVb;
    }
};

TEST_F(FgRun, ThirtyFramesOnOneHundredTwentyHertzPlanOneFrameWithoutTimerQueries) {
    for (int f = 0; f < 3; ++f) guest_frame(f);
    EXPECT_EQ(fg_state().flip_vb, 2);
    EXPECT_EQ(fg_state().last_slots, 4);
    // From the fourth frame on, a run per frame; without timer queries one frame at most.
    draw_frame(kBufB, 3);
    const uint64_t t0 = s_now;
    present(kBufB);
    EXPECT_STREQ(fg_state().noplan_why, "");
    ASSERT_EQ(fg_state().pending, 1) << fg_state().noplan_why << " / " << fg_state().reject_why << " / " << fg_state().np_room << fg_state().np_brk << fg_state().np_held;
    EXPECT_EQ(fg_state().n, 1);
    EXPECT_EQ(fg_state().step_ns, (uint64_t)(1e9 / 120));
    ASSERT_EQ(fake.jobs.size(), 1u);   // the first frame is drawn right away
    // The points came closer: fitted from the newer frame, the older list is the source and
    // the replay is given 1 - t.
    EXPECT_EQ(fg_state().src_older, 1);
    EXPECT_EQ(fake.jobs[0].source, fg_state().pa);
    EXPECT_NEAR(fake.jobs[0].t, 1 - (1e9 / 120) / (2 * kVb), 1e-6);
    EXPECT_EQ(fake.presents.back(), -31);   // the real frame went to the held image
    // Before the due time the tick changes nothing; at it, the run is complete and the held
    // real frame is shown.
    EXPECT_EQ(fg_tick(nullptr, t0 + 1000), t0 + fg_state().step_ns);
    EXPECT_EQ(fake.held_shown, 0);
    EXPECT_EQ(fg_tick(nullptr, t0 + fg_state().step_ns), 0u);
    EXPECT_EQ(fake.held_shown, 1);
    EXPECT_EQ(fg_state().pending, 0);
    uint64_t gen = 0, real = 0;
    fg_counts(&gen, &real);
    EXPECT_EQ(gen, 1u);
    EXPECT_EQ(real, 1u);
    EXPECT_EQ(fg_state().flushed, 0u);
    // The duplicate present of a finished run goes out normally; during a run it is swallowed.
    s_now += (uint64_t)kVb;
    const size_t before = fake.presents.size();
    present(kBufB);
    EXPECT_EQ(fake.presents.size(), before + 1);
}

TEST_F(FgRun, WithTimerQueriesTheCostFillsTheFreeSlots) {
    fake.queries = 1;
    fake.query_gpu_ns = 1000000;   // 1 ms a frame
    for (int f = 0; f < 8; ++f) {
        guest_frame(f);
        while (fg_state().pending) fg_tick(nullptr, fg_state().due > s_now ? fg_state().due : s_now);
    }
    EXPECT_GT(fg_state().cost.samples, 0u);
    EXPECT_EQ(fg_state().last_n, 3);
    uint64_t gen = 0, measured = 0, ns = 0;
    fg_costs(&gen, &measured, &ns);
    EXPECT_GT(measured, 0u);
    EXPECT_GE(ns, measured * 1000000);
    EXPECT_LE(fake.began.size() - fake.ended.size(), 0u);
}

TEST_F(FgRun, TheTickEndsOnThePhaseLimitAndForcedRunsKeepGoing) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    fg_set_enabled(1);
    for (int f = 0; f < 3; ++f) guest_frame(f);
    draw_frame(kBufB, 3);
    const uint64_t t0 = s_now, step = (uint64_t)(1e9 / 120);
    present(kBufB);
    ASSERT_EQ(fg_state().n, 3);   // forced: every free slot
    fg_tick(nullptr, t0 + (uint64_t)(2.9 * step));   // late: drawn at 97.5 %, re-anchored
    EXPECT_EQ(fake.jobs.size(), 2u);
    EXPECT_EQ(fg_state().due, t0 + (uint64_t)(2.9 * step) + step);
    EXPECT_EQ(fg_tick(nullptr, fg_state().due), 0u);   // would land beyond 98.5 %
    EXPECT_EQ(fg_state().end_phase, 1u);
    EXPECT_EQ(fg_state().flushed, 1u);
    EXPECT_EQ(fake.held_shown, 1);
}

TEST_F(FgRun, ASurfaceThatCannotBeMadeDrawsNothingButUsesTheSlot) {
    for (int f = 0; f < 3; ++f) guest_frame(f);
    fake.surfaces_ok = 0;
    draw_frame(kBufB, 3);
    present(kBufB);
    ASSERT_EQ(fg_state().pending, 1);
    EXPECT_TRUE(fake.jobs.empty());
    EXPECT_EQ(fg_state().k, 2);
    uint64_t gen = 1;
    fg_counts(&gen, nullptr);
    EXPECT_EQ(gen, 0u);
}

TEST_F(FgRun, ALateGuestTripsTheBreakerAndEveryRefusalIsCounted) {
    for (int f = 0; f < 4; ++f) {
        guest_frame(f);
        while (fg_state().pending) fg_tick(nullptr, fg_state().due > s_now ? fg_state().due : s_now);
    }
    ASSERT_EQ(fg_state().generated.load(), 1u);
    fg_pace_note_now();
    s_now += (uint64_t)(5 * kVb);
    fg_pace_note_now();   // three VBlanks later than expected
    guest_frame(4);
    EXPECT_EQ(fg_state().trip_late, 1u);
    EXPECT_EQ(fg_state().brk.trips, 1u);
    EXPECT_EQ(fg_state().np_brk, 1u);
    EXPECT_GE(fg_state().skipped_plan, 1u);
    char json[4096];
    ASSERT_LT(fg_json(json, sizeof json), (int)sizeof json);
    EXPECT_NE(std::string(json).find("\"last_trip\":\"guest late\""), std::string::npos);
    EXPECT_NE(std::string(json).find("\"np\":[1,0,0,"), std::string::npos);
    // Half a second later the breaker is open again.
    s_now += 500000000ull;
    guest_frame(5);
    EXPECT_EQ(fg_state().np_brk, 1u);
    // A hold from dynamic resolution: counted as held, named in the report.
    while (fg_state().pending) fg_tick(nullptr, fg_state().due > s_now ? fg_state().due : s_now);
    EXPECT_EQ(fg_hold(0, 0.25), 1);
    guest_frame(6);
    EXPECT_EQ(fg_state().np_held, 1u);
    EXPECT_STREQ(fg_state().hold_why, "dynres stepped down");
}

TEST_F(FgRun, AfterABorrowDuringCaptureTwoWholeFramesPassBeforeGenerationResumes) {
    for (int f = 0; f < 4; ++f) guest_frame(f);
    while (fg_state().pending) fg_tick(nullptr, fg_state().due > s_now ? fg_state().due : s_now);
    const uint64_t before = fg_state().generated.load();
    fg_capture_broken();          // mid-frame: the context was lent to the main thread
    guest_frame(4);               // this frame's list is partial
    guest_frame(5);               // one whole frame: no pair yet
    EXPECT_EQ(fg_state().generated.load(), before);
    while (fg_state().pending) fg_tick(nullptr, fg_state().due > s_now ? fg_state().due : s_now);
    guest_frame(6);               // two whole frames: generation resumes
    EXPECT_EQ(fg_state().generated.load(), before + 1);
}

// Lending the render thread's context settles a pending run at once (counted flushed while
// frames remained, the held real frame shown) and breaks the capture as a borrow does; with
// generation off it changes nothing.
TEST_F(FgRun, LendingTheContextSettlesThePendingRunAndBreaksTheCapture) {
    for (int f = 0; f < 4; ++f) guest_frame(f);
    ASSERT_TRUE(fg_state().pending);
    ASSERT_EQ(s_fake->kept, 1) << "the real frame is held behind the generated ones";
    const uint64_t flushed = fg_state().flushed, generated = fg_state().generated.load();
    const int remained = fg_state().k <= fg_state().n;
    const int shown = s_fake->held_shown;
    fg_context_lent();
    EXPECT_FALSE(fg_state().pending);
    EXPECT_EQ(fg_state().flushed, flushed + (uint64_t)remained);
    EXPECT_EQ(s_fake->held_shown, shown + 1);
    EXPECT_EQ(s_fake->kept, 0);
    guest_frame(4);   // this frame's list is partial
    guest_frame(5);   // one whole frame: no pair yet
    EXPECT_EQ(fg_state().generated.load(), generated);
    fg_set_enabled(0);
    const uint64_t flushed_off = fg_state().flushed;
    fg_context_lent();
    EXPECT_EQ(fg_state().flushed, flushed_off);
    EXPECT_EQ(s_fake->held_shown, shown + 1);
}

TEST_F(FgRun, ASourceOffByMoreThanOneAndAHalfPixelsIsDropped) {
    for (double offset : {1.4, 1.6}) {
        fg_state_reset();
        fg_set_ops(&kOps);
        fg_configure(120.0, 59.94);
        fg_set_enabled(1);
        present(kBufA);
        present(kBufB);
        draw_frame(kBufA, 0, 20, offset);
        present(kBufA);
        const FgList *l = fg_list(fg_newer_slot());
        ASSERT_TRUE(l->valid);
        ASSERT_EQ(l->prims.count, 60u);
        EXPECT_EQ(l->prims.p[5].src[0] != 0, offset < 1.5) << offset;
        EXPECT_EQ(l->count, 1u + 120u) << "the fill, then a precise and a triangle record each; sources are not captured";
    }
}

// Projected triangles (record 28: vertices as doubles) are primitives too: sub-pixel positions,
// the source they were projected from, and a key that follows their texture coordinates.
TEST_F(FgRun, AProjectedTriangleIsAPrimitiveWithItsSubPixelPositionsAndSource) {
    present(kBufA);
    present(kBufB);
    const uint32_t area[4] = {0, 0, 319, 239}, fill[5] = {0, 0, 320, 240, 0};
    fg_capture(20, 0, area, sizeof area);
    fg_capture(7, 0, fill, sizeof fill);
    const double xs[3] = {100.25, 140.5, 120.0}, ys[3] = {50.0, 60.75, 90.5};
    for (double u0 : {8.0, 8.0, 9.0}) {
        int32_t src[21] = {0x51, 0x52, 0x53};
        for (int k = 0; k < 3; ++k) {
            src[3 + 2 * k] = (int32_t)std::lround(xs[k]);
            src[4 + 2 * k] = (int32_t)std::lround(ys[k]);
            src[9 + 3 * k + 2] = 1000;
            src[18 + k] = 300;
        }
        fg_capture(FG_REC_SOURCE, 0, src, sizeof src);
        uint8_t rec[216] = {};
        for (int k = 0; k < 3; ++k) {
            const double v[8] = {xs[k], ys[k], 1.0, k == 0 ? u0 : 16.0, 4.0, 0, 0, 0};
            std::memcpy(rec + 64 * k, v, sizeof v);
        }
        const uint32_t tail[6] = {0x1F, 2, 3, 0, 1, 1};
        std::memcpy(rec + 192, tail, sizeof tail);
        fg_capture(FG_REC_PROJECTED, 0, rec, sizeof rec);
    }
    present(kBufA);
    const FgList *l = fg_list(fg_newer_slot());
    ASSERT_TRUE(l->valid);
    ASSERT_EQ(l->prims.count, 3u);
    const FgPrim &p = l->prims.p[0];
    EXPECT_FLOAT_EQ(p.sx[0], 100.25f);
    EXPECT_FLOAT_EQ(p.sy[1], 60.75f);
    EXPECT_EQ(p.src[2], 0x53u);
    EXPECT_FLOAT_EQ(p.v[2], 1000.0f);
    EXPECT_EQ(l->prims.p[1].key, p.key);
    EXPECT_NE(l->prims.p[2].key, p.key) << "another texture coordinate";
}

TEST_F(FgRun, RotationWithARunPendingSkipsItsListsAndEndsItWhenNoneIsFree) {
    fg_state().pending = 1;
    fg_state().pa = 0;
    fg_state().pb = 1;
    fg_state().n = 2;
    fg_state().k = 1;
    ASSERT_EQ(fg_current_slot(), 2);
    fg_rotate();
    EXPECT_EQ(fg_newer_slot(), 2);
    EXPECT_EQ(fg_older_slot(), 1);
    EXPECT_EQ(fg_current_slot(), 3);
    fg_rotate();
    EXPECT_EQ(fg_state().pending, 0);
    EXPECT_EQ(fg_state().flushed, 1u);
    EXPECT_EQ(fg_current_slot(), 0);
}

TEST_F(FgRun, TheReportCreatesNothingAndIsNeverCut) {
    char json[4096];
    const int n = fg_json(json, sizeof json);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, (int)sizeof json);
    EXPECT_EQ(fg_state().ceil_init, 0);
    EXPECT_EQ(fg_state().cost_init, 0);
    EXPECT_NE(std::string(json).find("\"ceiling\":15,"), std::string::npos);
    char small[64];
    EXPECT_GE(fg_json(small, sizeof small), (int)sizeof small);
    EXPECT_STREQ(small, "");
}

TEST_F(FgRun, HoldsFollowTheMethodAndNeverShorten) {
    fg_set_method(1);
    EXPECT_EQ(fg_hold(1, 5.0), 0);   // over budget: ignored under reprojection
    EXPECT_EQ(fg_state().hold_until.load(), 0u);
    fg_hold(0, 0.2);                 // capped at 0.05 s
    EXPECT_EQ(fg_state().hold_until.load(), s_now + 50000000ull);
    fg_set_method(0);
    fg_hold(0, 1.0);
    fg_hold(0, 0.1);                 // shorter: the longer one stays
    EXPECT_EQ(fg_state().hold_until.load(), s_now + 1000000000ull);
    fg_hold(1, 0);                   // 0 means 0.1 s
    EXPECT_EQ(fg_state().hold_until.load(), s_now + 1000000000ull);
    fg_set_enabled(0);
    EXPECT_EQ(fg_hold(0, 9.0), 0);
}

}  // namespace

// With reprojection, a frame whose large 2-D triangles cover more of the view than the limit is
// not drawn, though the run's slot is used up; with a higher limit the same frames are drawn.
TEST_F(FgRun, WithReprojectionTooMuchUnplacedAreaDrawsNothingButUsesTheSlot) {
    const auto frame_with_panel = [this](int frame) {
        const int *buf = frame % 2 ? kBufB : kBufA;
        draw_frame(buf, frame);
        const uint32_t panel[7] = {(uint32_t)buf[0], (uint32_t)buf[1] + 100, (uint32_t)buf[0] + 200,
                                   (uint32_t)buf[1] + 100, (uint32_t)buf[0], (uint32_t)buf[1] + 200, 0x1F};
        fg_capture(9, 0, panel, sizeof panel);   // no source record: a 2-D triangle of 10000 pixels
        present(buf);
        s_now += (uint64_t)kVb;
        present(buf);
        s_now += (uint64_t)kVb;
    };
    for (const char *limit : {"", "0.5"}) {
        fg_state_reset();
        setenv("PSX_FG_MAX_UNPLACED", limit, 1);
        fg_set_ops(&kOps);
        fg_configure(120.0, 59.94);
        fg_set_method(1);
        fg_set_enabled(1);
        fake.jobs.clear();
        for (int f = 0; f < 3; ++f) frame_with_panel(f);
        const int *buf = kBufB;
        draw_frame(buf, 3);
        const uint32_t panel[7] = {0, 340, 200, 340, 0, 440, 0x1F};
        fg_capture(9, 0, panel, sizeof panel);
        present(buf);
        ASSERT_EQ(fg_state().pending, 1) << fg_state().noplan_why << " / " << fg_state().reject_why;
        ASSERT_TRUE(fg_state().fit.ok);
        EXPECT_EQ(fg_state().k, 2) << "the first tick used its slot";
        if (limit[0]) {
            EXPECT_EQ(fake.jobs.size(), 1u);
            EXPECT_EQ(fg_state().skip_unplaced, 0u);
        } else {
            EXPECT_TRUE(fake.jobs.empty());
            EXPECT_EQ(fg_state().skip_unplaced, 1u);
            char json[4096];
            ASSERT_LT(fg_json(json, sizeof json), (int)sizeof json);
            EXPECT_NE(std::string(json).find("\"skip_unplaced\":1,"), std::string::npos);
        }
    }
    unsetenv("PSX_FG_MAX_UNPLACED");
}
