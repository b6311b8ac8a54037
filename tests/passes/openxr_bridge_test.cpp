// The OpenXR bridge without a runtime: enabling reports "not_compiled" and no session; the
// input and hands records keep their sequences; surfaces are checked field by field and stored
// only into an open, tracked frame without a quad layer, as a runtime behind the bridge would
// have it (the status seam).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "psx_openxr.h"
#include "psx_openxr_seam.h"

namespace {

// The bridge's state is reached through free functions with no handle, so it outlives a test.
// Calling enable(0) before and after each one keeps a status planted through the seam from
// reaching the next test.
class OpenXrBridge : public ::testing::Test {
  protected:
    void SetUp() override { psx_openxr_enable(0); }
    void TearDown() override { psx_openxr_enable(0); }

    static PsxOpenXrStats stats(void) {
        PsxOpenXrStats s;
        // The record is filled with 0xA5 first, so a field the bridge does not write shows up as
        // garbage instead of passing for 0.
        std::memset(&s, 0xA5, sizeof s);
        psx_openxr_stats(&s);
        return s;
    }
    // An open, tracked frame as a runtime reports it.
    static void open_frame(void) {
        // Everything not named here stays 0 and stage stays null, so the upload and failure counts
        // read afterwards start from 0.
        PsxOpenXrStats s{};
        s.compiled = s.enabled = s.initialized = s.running = s.tracking = s.frame_open = 1;
        psx_openxr_set_status_for_test(&s);
    }
};

// 1024 x 1024 pixels of 4 bytes, 4,194,304 bytes in all: enough for the largest surface stored
// below. Each byte is 0x7F, so a copy can be checked at its last byte.
std::vector<uint8_t> g_pixels(1024 * 1024 * 4, 0x7F);

// Makes a surface that passes every limit, so a test that edits one field knows that field decides
// the result. The orientation is the identity quaternion, of length 1. The pixels are borrowed
// from g_pixels and not owned by the surface.
PsxOpenXrSurface valid_surface(void) {
    PsxOpenXrSurface s{};
    s.struct_size = sizeof s;
    s.index = 1;
    s.width = 4;
    s.height = 2;
    s.position[2] = -1.0f;
    s.orientation[3] = 1.0f;
    s.width_m = s.height_m = 0.5f;
    s.pixels = g_pixels.data();
    return s;
}

TEST_F(OpenXrBridge, EnablingLeavesTheStatusZeroWithStageNotCompiled) {
    // Disabling succeeds and returns 1, while a non-zero request returns 0; 7 shows that this does
    // not hang on the value being exactly 1.
    for (int enable : {1, 0, 7}) {
        EXPECT_EQ(psx_openxr_enable(enable), enable == 0 ? 1 : 0) << enable;
        PsxOpenXrStats s = stats();
        ASSERT_NE(s.stage, nullptr);
        EXPECT_STREQ(s.stage, "not_compiled");
        // The stage is a pointer and would differ from the zero record, so it is nulled once
        // checked; memcmp then covers all the rest at once.
        s.stage = nullptr;
        PsxOpenXrStats zero{};
        EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0) << "every other field 0 after enable(" << enable << ")";
        EXPECT_EQ(psx_openxr_session_active(), 0);
    }
    psx_openxr_stats(nullptr);   // nothing for null
}

TEST_F(OpenXrBridge, SessionIsActiveOnlyWithAllFourFlags) {
    // Each entry clears one flag in a copy of the full status, so each of the four is shown to be
    // needed by itself.
    const std::vector<std::function<void(PsxOpenXrStats &)>> drop = {
        [](PsxOpenXrStats &s) { s.compiled = 0; }, [](PsxOpenXrStats &s) { s.enabled = 0; },
        [](PsxOpenXrStats &s) { s.initialized = 0; }, [](PsxOpenXrStats &s) { s.running = 0; }};
    PsxOpenXrStats s{};
    // Tracking and frame_open stay 0 here, so an active session depends on neither.
    s.compiled = s.enabled = s.initialized = s.running = 1;
    psx_openxr_set_status_for_test(&s);
    EXPECT_EQ(psx_openxr_session_active(), 1);
    for (size_t i = 0; i < drop.size(); i++) {
        PsxOpenXrStats d = s;
        drop[i](d);
        psx_openxr_set_status_for_test(&d);
        EXPECT_EQ(psx_openxr_session_active(), 0) << i;
    }
    // The status planted last has running at 0, yet the gate answers 1: it goes by its arguments,
    // and a 0 in the third closes it.
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 0, 1), 0);
}

TEST_F(OpenXrBridge, InputPollsCountAndEachResetsTheHands) {
    PsxOpenXrInput in;
    std::memset(&in, 0x5A, sizeof in);
    // One byte short of the 96 accepted below. The 0x5A filling makes a write to the refused
    // record visible.
    in.struct_size = 95;
    const PsxOpenXrInput before = in;
    EXPECT_EQ(psx_openxr_input(&in), 0);
    EXPECT_EQ(std::memcmp(&in, &before, sizeof in), 0) << "a wrong size leaves the record";
    EXPECT_EQ(psx_openxr_input(nullptr), 0);

    // The hands counter is not restarted between tests, so the loop counts on from the value
    // recenter returns instead of assuming a start.
    uint64_t hands = psx_openxr_recenter();
    for (uint64_t want = 1; want <= 3; want++) {
        std::memset(&in, 0x5A, sizeof in);
        in.struct_size = 96;
        ASSERT_EQ(psx_openxr_input(&in), 1);
        PsxOpenXrInput neutral{};
        neutral.struct_size = 96;
        // The first accepted poll has sequence 1, so the two refused calls above were not counted.
        neutral.sequence = want;
        EXPECT_EQ(std::memcmp(&in, &neutral, sizeof in), 0) << "poll " << want;
        PsxOpenXrHands h{};
        h.struct_size = 240;
        ASSERT_EQ(psx_openxr_hands(&h), 1);
        // One step per round comes from the poll; reading the hands does not move the counter.
        EXPECT_EQ(h.sequence, ++hands);
    }
    PsxOpenXrInput snap{};
    // The snapshot needs no struct_size and does not count as a poll: the sequence is still 3
    // after the three polls.
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(snap.sequence, 3u);
    psx_openxr_shutdown();
    std::memset(&snap, 0x5A, sizeof snap);
    psx_openxr_input_snapshot(&snap);
    const PsxOpenXrInput zero{};
    EXPECT_EQ(std::memcmp(&snap, &zero, sizeof snap), 0) << "shutdown clears the input record whole";
    psx_openxr_input_snapshot(nullptr);
}

TEST_F(OpenXrBridge, HandsReportNoAgeAndRecenterMovesTheSequenceOn) {
    // Only differences from n are checked, because earlier tests may have moved the counter
    // already.
    const uint64_t n = psx_openxr_recenter();
    EXPECT_EQ(psx_openxr_recenter(), n + 1);
    EXPECT_EQ(psx_openxr_recenter(), n + 2);
    PsxOpenXrHands h;
    std::memset(&h, 0x33, sizeof h);
    h.struct_size = 239;
    const PsxOpenXrHands before = h;
    EXPECT_EQ(psx_openxr_hands(&h), 0);
    EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);
    h.struct_size = 240;
    ASSERT_EQ(psx_openxr_hands(&h), 1);
    EXPECT_EQ(h.age_ms, 0xFFFFFFFFu);
    // Still the value of the last recenter, so neither the refused read nor the accepted one
    // advanced it.
    EXPECT_EQ(h.sequence, n + 2);
    EXPECT_EQ(h.origin_valid, 0u);
    // The counter survives enable and shutdown: every reset is a new sequence.
    psx_openxr_enable(1);
    // Checked as greater, not as n + 3, so the test holds whether or not enable moves the counter
    // as well.
    EXPECT_GT(psx_openxr_recenter(), n + 2);
}

// One edit to a valid surface and the answer expected. The edit is a plain function pointer, so
// its lambda cannot capture anything. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct SurfaceCase {
    const char *name;
    void (*edit)(PsxOpenXrSurface &);
    int valid;
};

// Needs no set-up, since the validity check is given the surface alone and no status is planted
// for it.
class SurfaceValidity : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(SurfaceValidity, FollowsTheLimits) {
    PsxOpenXrSurface s = valid_surface();
    GetParam().edit(s);
    EXPECT_EQ(psx_openxr_surface_valid(&s), GetParam().valid);
}

// Most limits are tried on both sides. A position of -100 passes and 100.5 fails, so the sign does
// not matter; a quaternion of length 1.004 passes and one of 1.006 fails, so the tolerance lies
// between them.
INSTANTIATE_TEST_SUITE_P(Cases, SurfaceValidity, ::testing::Values(
    SurfaceCase{"as_made", [](PsxOpenXrSurface &) {}, 1},
    SurfaceCase{"size_63", [](PsxOpenXrSurface &s) { s.struct_size = 63; }, 0},
    SurfaceCase{"index_2", [](PsxOpenXrSurface &s) { s.index = 2; }, 0},
    SurfaceCase{"width_1024", [](PsxOpenXrSurface &s) { s.width = 1024; }, 1},
    SurfaceCase{"width_1025", [](PsxOpenXrSurface &s) { s.width = 1025; }, 0},
    SurfaceCase{"height_0", [](PsxOpenXrSurface &s) { s.height = 0; }, 0},
    SurfaceCase{"billboard", [](PsxOpenXrSurface &s) { s.flags = 1; }, 1},
    SurfaceCase{"flags_2", [](PsxOpenXrSurface &s) { s.flags = 2; }, 0},
    SurfaceCase{"position_100", [](PsxOpenXrSurface &s) { s.position[0] = -100.0f; }, 1},
    SurfaceCase{"position_100_5", [](PsxOpenXrSurface &s) { s.position[1] = 100.5f; }, 0},
    SurfaceCase{"position_nan", [](PsxOpenXrSurface &s) { s.position[2] = NAN; }, 0},
    SurfaceCase{"orientation_1_004", [](PsxOpenXrSurface &s) { s.orientation[3] = 1.004f; }, 1},
    SurfaceCase{"orientation_1_006", [](PsxOpenXrSurface &s) { s.orientation[3] = 1.006f; }, 0},
    SurfaceCase{"orientation_inf", [](PsxOpenXrSurface &s) { s.orientation[0] = INFINITY; }, 0},
    SurfaceCase{"width_m_2", [](PsxOpenXrSurface &s) { s.width_m = 2.0f; }, 1},
    SurfaceCase{"width_m_2_5", [](PsxOpenXrSurface &s) { s.width_m = 2.5f; }, 0},
    SurfaceCase{"height_m_1mm", [](PsxOpenXrSurface &s) { s.height_m = 0.001f; }, 1},
    SurfaceCase{"height_m_below_1mm", [](PsxOpenXrSurface &s) { s.height_m = 0.0009f; }, 0},
    SurfaceCase{"pixels_null", [](PsxOpenXrSurface &s) { s.pixels = nullptr; }, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(OpenXrBridge, SurfacesAreStoredOnlyIntoAnOpenTrackedFrameWithoutAQuad) {
    const PsxOpenXrSurface s = valid_surface();
    PsxOpenXrSurface out{};
    EXPECT_EQ(psx_openxr_surface(&s), 0) << "no frame open";
    EXPECT_EQ(stats().surface_uploads, 0u);

    // Tracking without an open frame is not enough to store.
    PsxOpenXrStats tracked_closed{};
    tracked_closed.tracking = 1;
    psx_openxr_set_status_for_test(&tracked_closed);
    EXPECT_EQ(psx_openxr_surface(&s), 0);

    open_frame();
    psx_openxr_set_quad_for_test(1.5);
    EXPECT_EQ(psx_openxr_surface(&s), 0) << "a quad layer excludes surfaces";
    psx_openxr_set_quad_for_test(0);

    std::vector<uint8_t> mine(4 * 2 * 4);
    // Byte i holds i, so the value 5 read back at index 5 shows that the bytes kept their places.
    for (size_t i = 0; i < mine.size(); i++) mine[i] = (uint8_t)i;
    PsxOpenXrSurface t = s;
    t.pixels = mine.data();
    ASSERT_EQ(psx_openxr_surface(&t), 1);
    // The refusal under the quad layer left the count alone; only the stored surface is counted.
    EXPECT_EQ(stats().surface_uploads, 1u);
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0) << "slot 0 not stored";
    EXPECT_EQ(psx_openxr_surface_get(2, &out), 0);
    EXPECT_EQ(psx_openxr_surface_get(1, nullptr), 0);
    ASSERT_EQ(psx_openxr_surface_get(1, &out), 1);
    EXPECT_NE(out.pixels, mine.data()) << "the bridge keeps its own copy";
    // Wiping the source after the store shows that the bytes read next come from the bridge's
    // copy.
    std::fill(mine.begin(), mine.end(), 0);
    EXPECT_EQ(out.pixels[5], 5);
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.position[2], -1.0f);

    psx_openxr_set_quad_for_test(2.0);
    EXPECT_EQ(psx_openxr_surface_get(1, &out), 0) << "nothing to draw under a quad";
    psx_openxr_set_quad_for_test(0);

    // A smaller store reuses the buffer; a larger one grows it.
    t.width = t.height = 1;
    // The 32 bytes of mine are too few for the 1024 x 1024 store that follows, so the source
    // changes to g_pixels.
    t.pixels = g_pixels.data();
    ASSERT_EQ(psx_openxr_surface(&t), 1);
    t.width = 1024;
    t.height = 1024;
    ASSERT_EQ(psx_openxr_surface(&t), 1);
    // Fetched again after the larger store, because the pointer from the earlier get may no longer
    // be the buffer in use.
    ASSERT_EQ(psx_openxr_surface_get(1, &out), 1);
    EXPECT_EQ(out.pixels[1024 * 1024 * 4 - 1], 0x7F);
    // The 4 x 2, 1 x 1 and 1024 x 1024 stores; the refusal under the quad counts neither here nor
    // as a failure.
    EXPECT_EQ(stats().surface_uploads, 3u);
    EXPECT_EQ(stats().surface_failures, 0u);

    psx_openxr_shutdown();
    EXPECT_EQ(psx_openxr_surface_get(1, &out), 0) << "shutdown empties the store";
}

TEST_F(OpenXrBridge, FrameStepsNeedARuntimeAndNeverCallTheCopy) {
    // Static, so the lambda given to psx_openxr_end can count without a capture; set to 0 below
    // because it keeps its value if the test is repeated.
    static int calls;
    calls = 0;
    // The planted status claims an open frame, yet each step below still returns 0: the flags
    // alone do not stand in for a runtime.
    open_frame();
    EXPECT_EQ(psx_openxr_begin(512, 240, 1000.0), 0);
    PsxOpenXrView v{};
    EXPECT_EQ(psx_openxr_view(0, &v), 0);
    EXPECT_EQ(psx_openxr_quad(1.0, 1.0, 0.75), 0);
    EXPECT_EQ(psx_openxr_end(1, [](uint32_t, uint32_t, int32_t, int32_t) { return ++calls; }), 0);
    psx_openxr_pair_metadata(7, 8);
    psx_openxr_native_metadata(9);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(stats().submitted, 0u);
}

}  // namespace
