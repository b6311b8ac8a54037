// The widescreen engine: configuration and display geometry, the margin, the 4:3 decision,
// site tables, evaluators, angles and cones, backdrop sites and the coverage tracker, all on a
// machine booted through its own start with a 320-pixel display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "gpu.h"
#include "gte_gpu_hooks.h"
#include "gpu_services.h"
#include "psx_interp_services.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "psx_ws_sites.h"
#include "ws_bdx.h"
#include "ws_engine.h"

namespace {

// Guest word used in two roles: the gameplay state word of the gate, and the sprite anchor word in
// the plain sprite tag test. Each of those tests writes it before use.
constexpr uint32_t kGate = 0x80001000;

// Boots a fresh machine for each test, but the engine's settings live in globals that outlast a
// test. That is why defaults() runs on both sides: SetUp does not depend on what ran before, and
// TearDown, which gtest calls even after a fatal failure, leaves nothing configured for the next
// one.
class WsEngine : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        // The expected margins in this file are worked out for this width; the one test that also
        // tries 256 pixels switches back before it goes on.
        gpu_write_gp1(0x08000001);   // 320 pixels wide
        // Starting well above zero lets tests age a stamp by subtracting 1000 frames without
        // wrapping the unsigned count. It also means that every test starts on the same frame
        // number, so a tag left in a global table at frame 5000 would look live again.
        psx_frame_count_set(5000);
        defaults();
    }
    void TearDown() override { defaults(); }
    // Covers the settings that most tests touch. Of the site tables only the screen-X list is
    // emptied here, so a test that fills another table, replaces the cull immediates or switches
    // on tracking has to undo that itself.
    static void defaults() {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_activation_guard_pixels(0);
        gpu_ws_set_retained_scene_predicate(nullptr);
        gpu_ws_set_native_scene_predicate(nullptr);
        gpu_ws_set_auto_hooks(0, 0);
        gpu_ws_set_cull_screen_x_sites(nullptr, 0);
        g_ws_bd_margin = 0;
        ws_view_manual = 0;
        // Runs last, after the frame count and the settings are in place, and drops the world
        // latch together with the other per-frame trackers as of the current frame.
        ws_reset_frame_trackers((uint32_t)psx_frame_count());
    }
    // 16:9 projection; the gameplay word passes its gate.
    static void gameplay_projection() {
        // Mode 1 is projection, mode 2 native-wide. Full-2D is left off on purpose: the 4:3
        // decision then rests on evidence of a 3D world, which is what the latch tests vary
        // through ws_sust_ovh_stamp.
        gpu_ws_configure(16, 9, 0, 0, 1);
        const uint32_t values[1] = {1};
        gpu_ws_set_gameplay_state_gate(kGate, values, 1);
        psx_write_word(kGate, 1);
    }
    // Every frame a gameplay frame showing the world.
    static void wide(int num, int den, int mode) {
        // Full-2D makes the engine treat the frame as wide without a gate value or world evidence,
        // so tests of margins and evaluators need none of the latch's setup.
        gpu_ws_configure(num, den, 0, 0, mode);
        gpu_ws_set_full_2d(1);
    }
};

// Projection ratio from the configured aspect.
TEST_F(WsEngine, ConfigureGivesTheProjectionRatio) {
    struct Case { int num, den, mode, xnum, xden; };
    // The ratio is 4:3 divided by the configured aspect, in lowest terms: 16:9 gives (4 x 9) / (3
    // x 16) = 36/48 = 3/4, and 1:1 gives 4/3, a stretch instead of a squeeze. A 0:0 aspect falls
    // back to 1/1, and modes 0 and 2 leave the projection alone whatever the aspect.
    for (const Case c : {Case{16, 9, 1, 3, 4}, Case{21, 9, 1, 4, 7}, Case{16, 10, 1, 5, 6}, Case{0, 0, 1, 1, 1},
                         Case{4, 3, 1, 1, 1}, Case{1, 1, 1, 4, 3}, Case{16, 9, 2, 1, 1}, Case{16, 9, 0, 1, 1}}) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_xden, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
    }
}

TEST_F(WsEngine, NativeWideGeometryAndMargin) {
    struct Case { int num, den, gp1, per_side; };
    // Per side the picture grows by half of width x (aspect / (4:3)) - width, rounded to nearest.
    // At 16:9, 320 pixels become 426.67, so 53.33 a side gives 53; 256 pixels become 341.33, so
    // 42.67 a side gives 43.
    for (const Case c : {Case{16, 9, 0x08000001, 53}, Case{21, 9, 0x08000001, 120}, Case{16, 10, 0x08000001, 32},
                         Case{16, 9, 0x08000000, 43}, Case{4, 3, 0x08000001, 0}}) {
        gpu_write_gp1(c.gp1);
        wide(c.num, c.den, 2);
        EXPECT_EQ(ws_nw_configured_offset(), c.per_side) << c.num << ":" << c.den;
        EXPECT_EQ(psx_ws_x_margin(), c.per_side) << c.num << ":" << c.den;
        // The present width is built from the rounded side, not from the aspect directly, so both
        // sides stay equal: 320 + 2 x 53 = 426, although 16:9 would be nearer to 427.
        EXPECT_EQ(ws_nw_present_width(), ws_disp_w() + 2 * c.per_side);
    }
    gpu_write_gp1(0x08000001);
    wide(16, 9, 2);
    EXPECT_EQ(ws_nw_present_width(), 426);
    EXPECT_EQ(ws_nw_extra(), 106);
    // The guard adds to the margin that culling uses, 53 + 5 = 58, while the present geometry
    // checked above does not include it. A manual view doubles only the extension and not the
    // guard: 2 x 53 + 5 = 111.
    gpu_ws_set_cull_guard_pixels(5);
    EXPECT_EQ(psx_ws_x_margin(), 58);
    ws_view_manual = 1;
    EXPECT_EQ(psx_ws_x_margin(), 111) << "a manual view anchor doubles the extension";
    gpu_ws_set_cull_guard_pixels(999);
    EXPECT_EQ(psx_ws_x_margin(), 106 + 256) << "the guard is clamped to 256";
    // An override of 0 or more replaces the whole margin, with the guard of 256 and the manual
    // view still set; -1, as in defaults(), hands the decision back.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_cull_slti(350, 320), 0u) << "override 0 leaves every evaluator unwidened";
}

TEST_F(WsEngine, ProjectionMarginAndItsFourThreeFrames) {
    wide(16, 9, 1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    wide(1, 1, 1);
    EXPECT_EQ(psx_ws_x_margin(), -39) << "narrower than 4:3 gives a negative margin";
    wide(16, 9, 1);
    // In a 4:3 frame the two modes part. Projection drops its margin to 0, so the evaluators act
    // like the plain instructions. Native-wide keeps 53 for culling, yet reports itself inactive
    // and presents 320 pixels. Code that needs the drawn width must therefore not derive it from
    // the margin.
    gpu_ws_set_full_2d(0);   // no gameplay recognised: a 4:3 frame
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_cull_slti(350, 320), 0u);
    wide(16, 9, 2);
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 53) << "native-wide keeps its margin in a 4:3 frame";
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

TEST_F(WsEngine, GameplayGateReadsTheGuestWord) {
    wide(16, 9, 1);
    gpu_ws_set_full_2d(0);
    // The gate passes when the guest word equals one of the listed values: 9 is in the list, 8
    // lies between the two entries and is not, so the check is membership and not a range.
    const uint32_t values[2] = {7, 9};
    gpu_ws_set_gameplay_state_gate(kGate, values, 2);
    // Both conditions have to hold for a wide frame here. With the world test forced to pass, the
    // gate word alone decides the results below. The forced value is set back at the end because
    // defaults() does not touch it.
    gpu_ws_set_gte_game_mode(1);   // the world test passes
    psx_write_word(kGate, 9);
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    psx_write_word(kGate, 8);
    EXPECT_EQ(ws_game_mode(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gpu_ws_set_gte_game_mode(0);
}

TEST_F(WsEngine, FmvFrameIsPresentedAtFourThree) {
    wide(16, 9, 2);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // Bit 4 of GP1(08h) selects 24-bit colour while the low bits still choose 320 pixels, so the
    // width, and with it the margin, is the same before and after.
    gpu_write_gp1(0x08000011);   // 24-bit colour
    psx_frame_count_set(psx_frame_count() + 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gpu_write_gp1(0x08000001);
}

TEST_F(WsEngine, WorldLatchHoldsAndForgetsOnRollback) {
    gameplay_projection();
    const uint32_t f = (uint32_t)psx_frame_count();
    ws_sust_ovh_stamp = f;
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "sustained overhang: world";
    // Moving the stamp 1000 frames back removes the overhang evidence, so from here only the latch
    // taken at frame f can keep the frame wide.
    ws_sust_ovh_stamp = f - 1000;
    psx_frame_count_set(f + 4);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "the latch holds for 6 frames";
    // Frame f + 11 is more than 6 frames past both the stamp at f and the query at f + 4, so the
    // latch is over whichever of the two it counts from.
    psx_frame_count_set(f + 11);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "and then lets go";
    ws_sust_ovh_stamp = f + 11;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    ws_sust_ovh_stamp = f - 1000;
    // The latch was renewed at f + 11 and the count now reads f + 5. A latch frame that lies in
    // the future has to be dropped; were its age taken as a plain unsigned difference or as its
    // absolute value of 6, rolled-back frames could be judged wrongly.
    psx_frame_count_set(f + 5);   // back in time, as after a rollback
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

// Two kinds of evidence with different powers: sustained overhang starts the latch, while counted
// GTE projections can only keep one that already runs. The order matters, with the projections
// first and alone, then the overhang, then the overhang taken away again.
TEST_F(WsEngine, GteProjectionCountsStampWorldFrames) {
    gameplay_projection();
    for (int i = 0; i < 16; i++) psx_ws_note_gte_project(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "48 projections alone do not activate the latch";
    ws_sust_ovh_stamp = (uint32_t)psx_frame_count();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    ws_sust_ovh_stamp -= 1000;
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "world 3D keeps an active latch";
}

// At namespace scope because the predicate is passed as a plain function pointer, which a lambda
// with captures cannot become.
int s_retained = 1;
TEST_F(WsEngine, RetainedScenePredicateHoldsTheDecision) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_retained_scene_predicate([] { return s_retained; });
    gpu_ws_set_full_2d(1);
    s_retained = 1;
    // This query is also a step of the test: it stores the wide result that the hold returns
    // afterwards. Without it, switching full-2D off would give a 4:3 frame at once, as the
    // projection margin test shows for mode 2.
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "armed, holding the widened result";
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "the hold keeps it";
    s_retained = 3;
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "another answer decides afresh";
}

// Evaluators at M 53 (16:9 native-wide on 320 pixels).
TEST_F(WsEngine, EvaluatorsWidenByTheMargin) {
    wide(16, 9, 2);
    // The limit moves out by the margin, 320 + 53 = 373, and the compare stays strict: 350 passes,
    // 373 does not. On the left the sign tests move to -53, which is itself still inside.
    EXPECT_EQ(psx_ws_cull_slti(350, 320), 1u);
    EXPECT_EQ(psx_ws_cull_slti(373, 320), 0u);
    EXPECT_EQ(psx_ws_cull_bltz((uint32_t)-40), 0);
    EXPECT_EQ(psx_ws_cull_bltz((uint32_t)-60), 1);
    EXPECT_EQ(psx_ws_cull_bgez((uint32_t)-53, 0), 1);
    EXPECT_EQ(psx_ws_cull_bgez((uint32_t)-54, 0), 0);
    EXPECT_EQ(psx_ws_cull_bltz_hi((uint32_t)(-54 * 65536)), 1);
    EXPECT_EQ(psx_ws_cull_bltz_hi((uint32_t)(-53 * 65536)), 0);
    // Bounds measured from the screen centre grow away from zero on both sides, and 0 has no side,
    // so it stays. The lui evaluator below follows the same rule on an immediate: 0xFF60 is -160
    // and becomes -213 in the upper half.
    EXPECT_EQ(psx_ws_screen_x_bound(-160), -213);
    EXPECT_EQ(psx_ws_screen_x_bound(0), 0);
    EXPECT_EQ(psx_ws_screen_x_bound(160), 213);
    EXPECT_EQ(psx_ws_xclip_bound(320), 0x7FFFFFFFu);
    // Only the two screen edges are moved, 0 to -53 and 320 to 373. An X between them, such as
    // 100, is a clip inside the picture and has to stay where the game put it.
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), (uint32_t)-53);
    EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 373u);
    EXPECT_EQ(psx_ws_clip_edge_x(100, 320), 100u);
    // Depth and plane values are scaled by the aspect ratio and not shifted by the margin: 300 x
    // 4/3 = 400, and -301 x 4/3 = -401.33 is cut towards zero to -401. The plane normal goes the
    // other way, 4096 x 3/4 = 3072.
    EXPECT_EQ(psx_ws_depth_bound(300), 400);
    EXPECT_EQ(psx_ws_depth_bound(-301), -401);
    EXPECT_EQ(psx_ws_plane_nx(4096), 3072u);
    // Bit 15 of the AND is the sign shared by all vertices, meaning all lie left of the screen.
    // 0xFFD0 is -48, inside the margin of 53, so the sign is cleared and 0x8010 becomes 0x10.
    // 0xFFC4 is -60, beyond the margin, and the plain AND 0x8000 stays.
    EXPECT_EQ(psx_ws_cull_sxy_and(0x8010, 0xFFD0), 0x10u);
    EXPECT_EQ(psx_ws_cull_sxy_and(0x8010, 0xFFC4), 0x8000u);
    EXPECT_EQ(psx_ws_player_x_bound(100), 133u);
    // The value grows with the half width: 1000 x (160 + 53) / 160 = 1331.25, cut to 1331. The
    // scale site and the cone tests further down use the same figure.
    EXPECT_EQ(psx_ws_cull_scale(1000, 160), 1331);
    // An unsigned compare tests both edges at once, as a negative X turns into a huge number.
    // Widened, it accepts -53 to 372: -50 + 53 = 3 and 372 + 53 = 425 lie below 320 + 2 x 53 =
    // 426, while 373 + 53 = 426 does not.
    EXPECT_EQ(psx_ws_cull_sltiu((uint32_t)-50, 320), 1u);
    EXPECT_EQ(psx_ws_cull_sltiu(372, 320), 1u);
    EXPECT_EQ(psx_ws_cull_sltiu(373, 320), 0u);
    EXPECT_EQ(psx_ws_cull_sltu_band((uint32_t)-100, 320), 1u);
    EXPECT_EQ(psx_ws_cull_sltu_band((uint32_t)-213, 320), 0u);
    EXPECT_EQ(psx_ws_cull_lui_hi(160), 213u << 16);
    EXPECT_EQ(psx_ws_cull_lui_hi(0xFF60), (uint32_t)(-213 * 65536));
    EXPECT_EQ(psx_ws_cull_lui_hi(0), 0u);
    EXPECT_EQ(psx_ws_activation_margin(), 53);
}

// No wide() call here: with the margin at 0 every evaluator has to return exactly what the plain
// instruction or constant would, down to -100 counting as a huge unsigned number and lui giving
// its immediate in the upper half.
TEST_F(WsEngine, EvaluatorsAreUnwidenedWithoutAMargin) {
    EXPECT_EQ(psx_ws_cull_slti(350, 320), 0u);
    EXPECT_EQ(psx_ws_cull_bltz((uint32_t)-1), 1);
    EXPECT_EQ(psx_ws_screen_x_bound(-160), -160);
    EXPECT_EQ(psx_ws_xclip_bound(320), 320u);
    EXPECT_EQ(psx_ws_depth_bound(300), 300);
    EXPECT_EQ(psx_ws_cull_lui_hi(0xFF60), 0xFF600000u);
    EXPECT_EQ(psx_ws_cull_sltu_band((uint32_t)-100, 320), 0u);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
    EXPECT_EQ(psx_ws_player_x_bound(100), 100u);
}

TEST_F(WsEngine, KeyedSitesMatchPcAndWord) {
    const uint32_t pc = 0x80020000, word = 0x0062082B;   // sltu at, v1, v0
    const uint32_t pcs[1] = {pc}, words[1] = {word}, keep[1] = {7};
    gpu_ws_set_packed_x_sites(pcs, words, 1);
    gpu_ws_set_cull_keep_sites(pcs, words, keep, 1);
    uint32_t out = 99;
    // A site needs both its address and its instruction word, so different code loaded at the same
    // address is not touched. On a miss the function returns 0 and leaves the output as it was,
    // which the 99 shows.
    EXPECT_EQ(psx_ws_cull_packed_x_site(pc, word ^ 1, 0, 0, &out), 0) << "another word is not the site";
    EXPECT_EQ(out, 99u);
    wide(16, 9, 2);
    // The address is matched without its segment bits: 0x80020000 | 0xA0000000 is 0xA0020000, the
    // uncached view of the same word. The X sits in the upper half, and -40 with a margin of 53 is
    // inside the left edge, so the compare reports 1.
    ASSERT_EQ(psx_ws_cull_packed_x_site(pc | 0xA0000000, word, (uint32_t)(-40 * 65536), 320u << 16, &out), 1);
    EXPECT_EQ(out, 1u);
    psx_ws_cull_packed_x_site(pc, word, (uint32_t)(-40 * 65536), 0, &out);
    EXPECT_EQ(out, 0u);
    psx_ws_cull_packed_x_site(pc, word, 5u << 16, 0x04010000u, &out);
    EXPECT_EQ(out, 1u) << "above 0x0400FFFF the plain unsigned compare";
    ASSERT_EQ(psx_ws_cull_keep_site(pc, word, 0, &out), 1);
    EXPECT_EQ(out, 1u) << "a nonzero forced result is stored as 1";
    gpu_ws_configure(4, 3, 0, 0, 0);
    // The third argument is the result of the plain compare. Without a margin the site hands that
    // 0 back, even though the site is still registered with a forced result.
    psx_ws_cull_keep_site(pc, word, 0, &out);
    EXPECT_EQ(out, 0u);
    const int32_t halves[1] = {160};
    const uint32_t slt = 0x0062082A, flags[1] = {0};
    const uint32_t slt_pcs[1] = {pc + 4}, slt_words[1] = {slt};
    gpu_ws_set_cull_scale_sites(slt_pcs, slt_words, flags, halves, 1);
    wide(16, 9, 2);
    // Unscaled, 1000 < 1300 would give 1, so the expected 0 can only come from the scaling of the
    // first operand.
    ASSERT_EQ(psx_ws_cull_scale_site(pc + 4, slt, 1000, 1300, &out), 1);
    EXPECT_EQ(out, 0u) << "rs 1000 scales to 1331, not below 1300";
    gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
}

TEST_F(WsEngine, ExplicitListsAreMaskedSortedAndCapped) {
    // Three views of one physical word, 0x00030000 as cached, user and uncached address. They are
    // masked to the same entry, so a lookup through one view finds a site given through another.
    const uint32_t views[3] = {0x80030000, 0x00030000, 0xA0030000};
    EXPECT_EQ(gpu_ws_set_explicit_cull_sites(views, 3, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x00030000), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80030004), 0);
    std::vector<uint32_t> many(300);
    // Filled from the highest address down, so that the order of capping and sorting shows.
    // many[0] is the highest address and many[299] the lowest: sorting first would keep many[299]
    // and drop many[0], the reverse of what is expected.
    for (size_t i = 0; i < many.size(); i++) many[i] = 0x80040000 + 4 * (uint32_t)(299 - i);
    // Going over the cap here gives a message and a shortened table, not an exit as for the masked
    // reject sites, so the return value is the number of sites really kept.
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(many.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay "
              "vanilla in interpreted code\n");
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(many[0]), 1) << "the first 256 before sorting are kept";
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(many[299]), 0);
    // Given out of order on purpose: each of the four has to be found, whichever place it had in
    // the caller's list.
    const uint32_t lower[4] = {0x80050010, 0x80050004, 0x8005000C, 0x80050000};
    gpu_ws_set_bias_lower_cull_sites(lower, 4);
    for (uint32_t a : lower) EXPECT_EQ(psx_ws_is_cull_bias_lower_site(a), 1) << std::hex << a;
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(views, -1), 0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
}

// The live flag lets the interpreter skip the site lookups altogether, so every setter has to keep
// it current in both directions. The first check relies on no table or hook being left set by an
// earlier test.
TEST_F(WsEngine, ConsultationIsLiveOnlyWhileASiteOrHookIsSet) {
    EXPECT_EQ(g_psx_ws_interp.live, 0);
    const uint32_t pcs[1] = {0x80060000};
    gpu_ws_set_depth_cull_sites(pcs, 1);
    EXPECT_EQ(g_psx_ws_interp.live, 1);
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    EXPECT_EQ(g_psx_ws_interp.live, 0);
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_EQ(g_psx_ws_interp.live, 1);
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(g_psx_ws_interp.live, 0);
}

TEST_F(WsEngine, MaskedRejectOverflowIsFatal) {
    // One zeroed array serves as all three inputs, each long enough for the count. EXPECT_EXIT
    // runs the call in a child process, so the exit with code 1 does not end the test program.
    std::vector<uint32_t> v(257);
    EXPECT_EXIT(gpu_ws_set_masked_reject_sites(v.data(), v.data(), v.data(), 257), testing::ExitedWithCode(1),
                "psxzorvek: invalid masked reject site count 257\n");
}

TEST_F(WsEngine, SxyFoldSitesSkipOtherKindsAndVerifyTheirWords) {
    // Each entry owns four slots in the fold arrays. Entry 0 has kind 5 and is skipped, which
    // leaves a count of 1; entry 1 has kind 3 and uses slots 4 to 6, its fourth slot being 0 for
    // unused.
    const uint32_t kinds[2] = {5, 3};
    const uint32_t folds[8] = {0, 0, 0, 0, 0x80070000, 0x80070004, 0x80070008, 0};
    const uint32_t words[8] = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0};
    const uint32_t regs[8] = {0, 0, 0, 0, 8, 9, 10, 0};
    const uint32_t consumer[2] = {0, 0x8007000C}, consumer_words[2] = {0, 0x44};
    gpu_ws_set_sxy_cull_sites(kinds, folds, words, regs, consumer, consumer_words, 2);
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 1);
    // Static, so that the reader lambda can use it without a capture and still convert to a
    // function pointer. The mask maps 0x80070000 to 0x8007000C onto the entries 0 to 3, the last
    // one being the consumer.
    static uint32_t mem[4];
    mem[0] = 0x11, mem[1] = 0x22, mem[2] = 0x33, mem[3] = 0x44;
    auto reader = [](uint32_t a) { return mem[(a & 0xF) / 4]; };
    // The second fold at 0x80070004 yields its own register, 9. The answer depends on the words of
    // the whole site and not just on the queried one: changing the consumer alone turns it into 0.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80070004, 0x22, reader), 9u);
    mem[3] = 0x45;
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80070004, 0x22, reader), 0u) << "the consumer word changed";
    gpu_ws_set_sxy_cull_sites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

TEST_F(WsEngine, ScreenCullRecognisers) {
    const uint32_t slti_w = 0x28620140, slti_h = 0x286200F0;   // slti v0, v1, 320 / 240 (not default)
    // A function counts as a screen cull only when it compares against both a known width and a
    // known height. 320 with 224 passes; 320 with 240 fails until 240 is put into the height list.
    const uint32_t cull[2] = {slti_w, 0x286200E0};             // 320 and 224
    EXPECT_EQ(psx_ws_func_has_screen_cull(cull, 2), 1);
    const uint32_t no_h[2] = {slti_w, slti_h};
    EXPECT_EQ(psx_ws_func_has_screen_cull(no_h, 2), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(cull, 0), 0);
    const uint32_t h[1] = {240};
    gpu_ws_set_cull_imms(nullptr, 0, h, 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(no_h, 2), 1) << "only the height immediates were replaced";
    // Puts the height list back by hand, since defaults() does not cover the immediates and later
    // tests would otherwise see only 240.
    const uint32_t h_default[2] = {224, 241};
    gpu_ws_set_cull_imms(nullptr, 0, h_default, 2);
    const uint32_t bltz[2] = {0x04600003, slti_w};   // bltz v1 with the width compare in its delay slot
    // The recogniser looks at the instruction after the branch, so the index needs a valid
    // successor as well: 2 is past the end, -1 is before the start, and with a count of 1 the
    // delay slot may not be read.
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, 0), 1);
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, 2), 0);
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 2, -1), 0);
    EXPECT_EQ(psx_ws_cull_bltz_at(bltz, 1, 0), 0) << "the delay slot lies past the end";
}

TEST_F(WsEngine, NclipSiteRulesRefuseAndKeepTheTables) {
    // One valid site and two ways to break it: beq is the wrong branch for these tables, and
    // 0x80080002 is not aligned to a word. A refused call returns 0.
    const uint32_t pcs[1] = {0x80080000}, blez[1] = {0x18400005}, beq[1] = {0x10400005}, odd[1] = {0x80080002};
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(pcs, blez, 1), 1);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(odd, blez, 1), 0);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(pcs, beq, 1), 0);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(pcs, blez, 1), 1);
    // The previous-site rule attaches to an address that is already registered; 0x80080004 was
    // never given to a table and is refused.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80080000, blez[0]), 1);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80080004, blez[0]), 0);
    wide(16, 9, 2);
    // With precise culling on but no precise vertices recorded, the engine has no ground to
    // overrule the game. Both branch decisions come back unchanged for a zero and a nonzero NCLIP
    // value, and the rescue counter stays at 0.
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(psx_ws_nclip_branch(0x80080010, blez[0], 0, 1), 1) << "not a site: vanilla";
    for (const int vanilla : {0, 1}) {
        EXPECT_EQ(psx_ws_nclip_branch(0x80080000, blez[0], 0, vanilla), vanilla)
            << "a site whose NCLIP no precise vertices vouch for keeps its own decision";
        EXPECT_EQ(psx_ws_nclip_branch(0x80080000, blez[0], 7, vanilla), vanilla);
    }
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    gpu_ws_set_precise_nclip(0);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
}

TEST_F(WsEngine, AngleWidening) {
    struct Case { int a, m, want; };
    // 4096 units make a full turn, so 512 is 45 degrees. Its tangent 1 grows by 213/160 to 1.331,
    // whose arc tangent is about 53.1 degrees or 604 units. Angles below 0 or from 1024, a right
    // angle, have no usable tangent and give 1023; a margin of 0 returns the input.
    for (const Case c : {Case{512, 53, 604}, Case{0, 53, 0}, Case{1024, 53, 1023}, Case{-10, 53, 1023},
                         Case{512, 0, 512}, Case{1, 53, 1}})
        EXPECT_EQ(psx_ws_widen_angle_q12(c.a, c.m), c.want) << c.a << " " << c.m;
    const uint32_t pcs[1] = {0x80090000}, words[1] = {0x24020200};   // addiu v0, zero, 512
    gpu_ws_set_angle_sites(pcs, words, 1);
    uint32_t out = 0;
    ASSERT_EQ(psx_ws_angle_site(0x80090000, words[0], &out), 1);
    EXPECT_EQ(out, 512u) << "4:3: the immediate";
    wide(16, 9, 2);
    psx_ws_angle_site(0x80090000, words[0], &out);
    EXPECT_EQ(out, 604u);
    uint64_t calls, identity;
    uint32_t mv, mw;
    // The counters follow the site function only: the six direct calls above do not show. Two site
    // calls were made, the 4:3 one counting as identity, and the last pair is 512 widened to 604.
    gpu_ws_get_angle_counters(&calls, &identity, &mv, &mw);
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(identity, 1u);
    EXPECT_EQ(mv, 512u);
    EXPECT_EQ(mw, 604u);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
}

TEST_F(WsEngine, ConeContainment) {
    // The cosine has 1024 as 1.0, so 724 is about 45 degrees and the reach to the side equals the
    // depth: at 1000 ahead, 600 is inside and 1200 outside. A margin of 53 stretches the reach to
    // about 1331, which takes 1200 in.
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 600, 0, 4096, 0, 0, 724, 0), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 1200, 0, 4096, 0, 0, 724, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 1200, 0, 4096, 0, 0, 724, 53), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(-1000, 0, 0, 4096, 0, 0, 724, 53), 0) << "behind the camera";
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 1024, 53), 0) << "cosine out of range";
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 0, 0, 4096, 724, 53), 0) << "no horizontal forward";
}

// Forward (4096, 0, 0) at kForward, objects with a type byte, one queue with a count.
constexpr uint32_t kForward = 0x80002000, kObject = 0x80002100, kCount = 0x80002200;

// Installs one cone site and fills the guest memory it reads: the forward vector as three
// halfwords with 4096 as 1.0, and the object's type byte. Type 3 matches bit 3 of the first
// queue's mask, so that queue's count and capacity apply to the object; the other two queues are
// unused.
void cone(int hysteresis, uint32_t guard, uint32_t reserve, uint32_t cap) {
    const uint32_t pcs[1] = {0x800A0000}, words[1] = {0};
    const int32_t cos[1] = {724};
    const uint32_t guards[1] = {guard};
    const uint32_t count_addrs[3] = {kCount, 0, 0}, caps[3] = {cap, 0, 0}, masks[3] = {1u << 3, 0, 0};
    gpu_ws_set_aspect_cone(pcs, words, cos, nullptr, nullptr, nullptr, nullptr, guards, 1, kForward, nullptr, 0,
                           hysteresis, reserve, count_addrs, caps, masks);
    psx_write_half(kForward, 4096);
    psx_write_half(kForward + 2, 0);
    psx_write_half(kForward + 4, 0);
    psx_write_byte(kObject, 3);
}

TEST_F(WsEngine, ConeHysteresisKeepsAVisibleObjectInItsBand) {
    // The distance 1500 is chosen to lie between the widened reach of 1331 and the hysteresis
    // reach of 1331 x (160 + 40) / 160 = 1664. There the answer depends on whether the object was
    // visible at the previous query, so the order of the calls below matters.
    cone(40, 0, 0, 0);
    wide(16, 9, 2);
    const uint32_t pc = 0x800A0000;
    // Widened reach at depth 1000 is about 1331; +40 px hysteresis about 1664.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1300, 0), 0) << "inside the widened cone";
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1500, 0), 0) << "visible: kept in the band";
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1800, 0), 1) << "left the band";
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1500, 0), 1) << "not visible: rejected";
    // Another object address has its own visibility state, so the rejection just recorded for
    // kObject does not affect it.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject + 4, 1000, 600, 0), 0);
    uint64_t c[8];
    uint32_t hw[3];
    gpu_ws_get_aspect_cone_counters(c, hw);
    EXPECT_EQ(c[0], 5u);
    EXPECT_EQ(c[5], 1u) << "one hysteresis keep";
    EXPECT_EQ(c[6], 2u) << "two outside rejects";
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1300, 0), 1) << "4:3: vanilla";
    wide(16, 9, 2);
    // Makes the object visible again, so that the next query at 1500 is kept. This proves there
    // was a state for the 4:3 frame to clear; otherwise the final rejection would say nothing.
    psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1300, 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1500, 0), 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1300, 0);   // a 4:3 frame clears the state
    wide(16, 9, 2);
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1500, 0), 1) << "hysteresis did not carry over";
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
                           0, 0, nullptr, nullptr, nullptr);
}

TEST_F(WsEngine, ConeQueueGuardRefusesWidenedObjectsOfAFullQueue) {
    cone(0, 1, 2, 10);
    wide(16, 9, 2);
    // The guard lifts the margin to 73 and the reach at depth 1000 to 1000 x 233 / 160 = 1456. The
    // 1400 used below lies beyond the 1331 reached without the guard, so the object is there only
    // because of it.
    gpu_ws_set_cull_guard_pixels(20);   // M 73: the guard band reaches about 1331 to 1456 at depth 1000
    const uint32_t pc = 0x800A0000;
    // With capacity 10 and 2 places reserved, a count of 8 is full for added objects and 7 still
    // leaves room. The reserve keeps places for objects that the game itself accepts, and those
    // pass even at 8.
    psx_write_half(kCount, 8);   // capacity 10 minus reserve 2
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1400, 0), 1) << "widened object refused";
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 0, kObject, 1000, 1400, 0), 0) << "the game's own keep stays";
    psx_write_half(kCount, 7);
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 1000, 1400, 0), 0);
    uint64_t c[8];
    uint32_t hw[3];
    gpu_ws_get_aspect_cone_counters(c, hw);
    EXPECT_EQ(c[7], 1u);
    // The high-water mark keeps the largest count seen, 8, although the count had dropped to 7 by
    // the last query.
    EXPECT_EQ(hw[0], 8u);
    GpuWsConeSiteDebug d{};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(pc, &d), 1);
    EXPECT_EQ(d.address, 0x800A0000u);
    EXPECT_EQ(d.counters[0], 3u);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
                           0, 0, nullptr, nullptr, nullptr);
}

TEST_F(WsEngine, BackdropXStretchesAboutTheVisibleCentre) {
    wide(16, 9, 2);
    // Native-wide stretches about the centre by 426/320, so the edges land on -53 and 373, the
    // ends of the wide surface. Projection squeezes by 3/4 about the same centre, 160 - 160 x 3/4
    // = 40, and without widescreen the value passes through, negative ones included.
    EXPECT_EQ((int32_t)psx_ws_backdrop_x(0), -53);
    EXPECT_EQ((int32_t)psx_ws_backdrop_x(160), 160);
    EXPECT_EQ((int32_t)psx_ws_backdrop_x(320), 373);
    wide(16, 9, 1);
    EXPECT_EQ((int32_t)psx_ws_backdrop_x(0), 40);
    EXPECT_EQ((int32_t)psx_ws_backdrop_x(320), 280);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ((int32_t)psx_ws_backdrop_x(-7), -7);
}

// A ring entry's fields from the JSON text: the number after "key": in the n-th entry.
std::string ring_json(size_t size = 65000) {
    std::string buf(size, '\0');
    const int n = psx_ws_backdrop_ring_json(buf.data(), size);
    buf.resize(n > 0 ? (size_t)n : 0);
    return buf;
}

TEST_F(WsEngine, BackdropValueModesAndTheirRing) {
    wide(16, 9, 2);
    gpu_ws_set_auto_hooks(0, 1);
    EXPECT_EQ(gpu_ws_set_adaptive_backdrop_preload(1), -2);
    // The second argument picks the side: 0 lowers the value, 1 raises it. The amounts agree with
    // the margin scaled by the third argument over 320: 53 x 320 / 320 = 53, and 53 x 100 / 320 =
    // 16.6, rounded to 17. A lower bound that would turn negative stops at 0.
    EXPECT_EQ(psx_ws_backdrop_value(1000, 0, 320), 947u);
    EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 100), 1017u);
    EXPECT_EQ(psx_ws_backdrop_value(10, 0, 320), 0u);
    // The backdrop margin selects the policy. At 0 the screen margin is used as above, -1 opens
    // the range fully to 0 and 0x7FFF, and a positive number is taken off directly. That last case
    // has no floor: 1 - 3 wraps to the unsigned form of -2.
    g_ws_bd_margin = -1;
    EXPECT_EQ(psx_ws_backdrop_value(1000, 0, 5), 0u);
    EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 5), 0x7FFFu);
    g_ws_bd_margin = 3;
    EXPECT_EQ(psx_ws_backdrop_value(1, 0, 5), (uint32_t)-2) << "widen-cols wraps";
    // Taken before the switch to projection, so that comparing the whole text shows that the call
    // in mode 1 added no ring entry.
    const std::string before = ring_json();
    wide(16, 9, 1);
    g_ws_bd_margin = -1;
    EXPECT_EQ(psx_ws_backdrop_value(1000, 0, 5), 1000u);
    EXPECT_EQ(ring_json(), before) << "mode 1: unchanged and not noted";
    EXPECT_NE(before.find("\"o\":1,\"fin\":-2"), std::string::npos) << before;
}

TEST_F(WsEngine, BackdropRingKeepsTheLast512AndStaysInItsBuffer) {
    std::string first = ring_json();
    // Skips the six characters of the key "seq": to reach the number. The sequence goes on across
    // tests, so the test works from the value it finds and not from 0.
    const unsigned seq0 = (unsigned)std::stoul(first.substr(6));
    for (int i = 0; i < 600; i++) psx_ws_backdrop_ring_note(0x80100000 + 4 * (uint32_t)i, 1, i, 0, 0, 0, 0, 0, 0, 0);
    const std::string all = ring_json();
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test. Of 600 notes the ring keeps 512, so notes 0 to 87 are gone and the oldest left
    // is number 88.
    EXPECT_EQ(all.rfind("\"seq\":" + std::to_string(seq0 + 600) + ",\"n\":512,\"ents\":[{", 0), 0u) << all.substr(0, 40);
    char want[32];
    std::snprintf(want, sizeof want, "\"pc\":\"%08x\"", 0x80100000 + 4 * 88);
    EXPECT_EQ(all.find("\"pc\""), all.find(want)) << "the first entry is the 89th note";
    EXPECT_EQ(all.back(), ']');
    for (size_t size : {(size_t)0, (size_t)10, (size_t)40, (size_t)250, (size_t)1000}) {
        // The 16 extra bytes act as a fence behind the size passed in. The length must leave room
        // for the terminator, at size 0 nothing may be written, and a shortened text still closes
        // its array, so a reader never gets half an entry list.
        std::vector<char> buf(size + 16, '#');
        const int n = psx_ws_backdrop_ring_json(buf.data(), size);
        EXPECT_LE((size_t)n + (size ? 1 : 0), size) << size;
        for (size_t i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << "wrote past " << size;
        if (n > 0) {
            EXPECT_EQ(buf[(size_t)n - 1], ']');
        }
    }
}

// Coverage: a grid of 16 x 16 tiles from x0 to x1 over 240 rows.
void tiles(int x0, int x1, int rows = 240) {
    for (int y = 0; y < rows; y += 16)
        for (int x = x0; x < x1; x += 16) ws_bdx_track_rect(x, y, 16, 16);
}

TEST_F(WsEngine, CoverageTrackerFindsAnIncompleteBackdrop) {
    ws_bdx_clear();
    // Arguments are frame, width, height and margin. The grid starts at the left end of the wide
    // surface, and its 320 + 2 x 53 = 426 pixels take 54 columns of 8, the last one only partly
    // used.
    ws_bdx_open(100, 320, 240, 53);
    EXPECT_EQ(ws_bdx.origin, -53);
    EXPECT_EQ(ws_bdx.columns, 54);
    EXPECT_EQ(ws_bdx.band_height, 8);
    EXPECT_EQ(ws_bdx.bands, 30);
    tiles(0, 320);
    ws_bdx_evaluate();
    // Coverage is measured over the native picture and the margins separately. Tiles from 0 to 320
    // fill the native part to 100 % while both sides stay at 0, and this combination is what
    // counts as an incomplete backdrop.
    EXPECT_EQ(ws_bdx.coverage_pct, 100);
    EXPECT_EQ(ws_bdx.extend, 1);
    EXPECT_EQ(ws_bdx.left_pct, 0);
    EXPECT_EQ(ws_bdx.right_pct, 0);
    EXPECT_EQ(ws_bdx.incomplete, 1);
    EXPECT_EQ(ws_bdx.repeated, 0);
    // Opened without a clear, since a clear would forget the incomplete frame 100 that the repeat
    // is measured against. Frame 103 is 3 frames later, within the limit of 6.
    ws_bdx_open(103, 320, 240, 53);
    tiles(0, 320);
    ws_bdx_evaluate();
    EXPECT_EQ(ws_bdx.repeated, 1) << "two incomplete frames within 6";
    ws_bdx_open(104, 320, 240, 53);
    // Tiles from -64 to 384 reach past both ends of the surface, -53 and 373, so the parts outside
    // the grid have to be cut off and not counted above 100 %.
    tiles(-64, 384);
    ws_bdx_evaluate();
    EXPECT_EQ(ws_bdx.incomplete, 0);
    EXPECT_EQ(ws_bdx.left_pct, 100);
    EXPECT_EQ(ws_bdx.right_pct, 100);
    ws_bdx_clear();
    ws_bdx_open(200, 320, 240, 53);
    tiles(0, 320, 208);   // 26 of 30 bands, below 90 %
    ws_bdx_evaluate();
    EXPECT_EQ(ws_bdx.extend, 0);
    // 26 of 30 bands is 86.67 %, cut to 86. Being under 90 %, the picture is not taken for a full
    // backdrop, so its empty sides do not ask for an extension.
    EXPECT_EQ(ws_bdx.coverage_pct, 86);
    ws_bdx_open(201, 320, 240, 53);
    const uint64_t evaluations = ws_bdx.evaluations;
    ws_bdx_evaluate();
    EXPECT_EQ(ws_bdx.evaluations, evaluations) << "no rectangle: nothing evaluated";
    ws_bdx_clear();
}

}  // namespace

namespace {

// A packet in guest RAM: header at kPacket, its command words after it.
constexpr uint32_t kPacket = 0x80003000;

void put_packet(uint32_t addr, const std::vector<uint32_t> &words) {
    // A DMA list header: the number of words in the top 8 bits and the end marker 0xFFFFFF as the
    // link below. The command word follows at addr + 4, and that address is what the debug
    // selection and the tag tables identify the packet by.
    psx_write_word(addr, (uint32_t)words.size() << 24 | 0xFFFFFF);
    for (size_t i = 0; i < words.size(); i++) psx_write_word(addr + 4 + 4 * (uint32_t)i, words[i]);
}
// Sends the packet's words to GP0 from guest memory, so the queries see it as the executing one.
void run_packet(uint32_t addr, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // The source has to be set before each word, since the engine takes the packet being
        // executed from it. Words are read back from guest memory, so a change made after tagging
        // is what gets drawn.
        gpu_set_gp0_source(addr + 4 + 4 * (uint32_t)i);
        gpu_write_gp0(psx_read_word(addr + 4 + 4 * (uint32_t)i));
    }
}
const std::vector<uint32_t> kRect = {0x64808080, 0x00100010, 0x7FFF0000, 0x00100010};   // 16 x 16 at (16, 16)

TEST_F(WsEngine, TagsLiveForTheirFrameAndTheTwoAfter) {
    wide(16, 9, 2);
    put_packet(kPacket, kRect);
    const uint32_t f = (uint32_t)psx_frame_count();
    gpu_ws_tag_hud_prim(kPacket, 1);
    // Ages 0, 1 and 2 still find the tag and age 3 does not. The packet has to run again on each
    // frame, because the query is about the primitive that is executing.
    for (uint32_t age = 0; age <= 3; age++) {
        psx_frame_count_set(f + age);
        run_packet(kPacket, kRect.size());
        int side = 0;
        EXPECT_EQ(ws_explicit_hud_anchor_ex(&side, nullptr), age <= 2 ? 1 : 0) << "age " << age;
        if (age <= 2) {
            EXPECT_EQ(side, 1);
        }
    }
    // Drawing the rectangle asks for its anchor too (its HUD shift): two lookups a run.
    WsTagStats hud{};
    gpu_ws_get_tag_stats(&hud, nullptr);
    EXPECT_EQ(hud.stale, 2u);
    psx_frame_count_set(f);
    // A negative tag also remembers the packet's words, which guards against the game reusing the
    // address for something else. The position word then changes from 0x00100010 to 0x00100011,
    // and both the drawing's own lookup and the direct query count as a mismatch.
    gpu_ws_tag_hud_prim(kPacket, -5);
    psx_write_word(kPacket + 8, 0x00100011);   // one command word changes
    run_packet(kPacket, kRect.size());
    EXPECT_EQ(ws_explicit_hud_anchor_ex(nullptr, nullptr), 0) << "a content tag follows the words";
    gpu_ws_get_tag_stats(&hud, nullptr);
    EXPECT_EQ(hud.guard_mismatch, 2u);
}

// A render pass re-runs guest drawing between a checkpoint save and its restore: what it tags
// and how it moves the scene trackers must not survive the restore.
TEST_F(WsEngine, PassCheckpointPutsBackTheTagsAndTheFourThreeDecision) {
    wide(16, 9, 2);
    put_packet(kPacket, kRect);
    gpu_ws_tag_hud_prim(kPacket, 1);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    // Stands in for a pass: it adds a role tag and wipes the per-frame tables. The restore has to
    // undo both, that is, bring the HUD tag back and remove the role tag.
    gpu_ws_tag_world_primitive(kPacket, 1);
    ws_clear_frame_tag_tables();
    gpu_pass_checkpoint_restore();
    run_packet(kPacket, kRect.size());
    int side = 0;
    EXPECT_EQ(ws_explicit_hud_anchor_ex(&side, nullptr), 1) << "the HUD tag made before the pass";
    EXPECT_EQ(side, 1);
    EXPECT_EQ(ws_role_lookup(), nullptr) << "the pass's role tag is gone";
    // A tag made between passes is what the next pass starts from and returns to.
    gpu_ws_tag_world_primitive(kPacket, 1);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    ws_clear_frame_tag_tables();
    gpu_pass_checkpoint_restore();
    run_packet(kPacket, kRect.size());
    EXPECT_NE(ws_role_lookup(), nullptr) << "the role tag made after the last pass";

    // Second half, the decision trackers. Full-2D goes off first because it would make every frame
    // wide and hide the state of the latch.
    gpu_ws_set_full_2d(0);
    gameplay_projection();
    const uint32_t f = (uint32_t)psx_frame_count();
    ws_sust_ovh_stamp = f;
    ASSERT_EQ(gpu_ws_present_native_43(), 0) << "a world frame latches";
    ws_sust_ovh_stamp = f - 1000;
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    // Drops the latch inside the pass, where the stamp was already aged, so the 0 after the
    // restore can only come from the saved latch. The queries at f + 4 and f + 11 then show that
    // its age goes on from the original frame and was not restarted.
    ws_reset_frame_trackers(f);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "inside the pass the latch was forgotten";
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    psx_frame_count_set(f + 4);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "the latch holds on as without the pass";
    psx_frame_count_set(f + 11);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsEngine, BackdropPrimitivesByTagRoleAndBackgroundPhase) {
    wide(16, 9, 2);
    put_packet(kPacket, kRect);
    const uint32_t other = kPacket + 0x100;
    put_packet(other, kRect);
    const uint32_t f = (uint32_t)psx_frame_count();
    gpu_ws_tag_background_prim(kPacket);
    run_packet(kPacket, kRect.size());
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "a live background tag";
    psx_frame_count_set(f + 3);
    // Tagging a second packet keeps the background table in use on this frame, so the first
    // packet's tag is really looked up and counted as stale.
    gpu_ws_tag_background_prim(other);   // the table is live, this packet's tag 3 frames old
    run_packet(kPacket, kRect.size());
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    WsTagStats bg{};
    gpu_ws_get_tag_stats(nullptr, &bg);
    EXPECT_EQ(bg.hit, 1u);
    EXPECT_EQ(bg.stale, 1u);

    gpu_ws_set_nw_phase_backdrop(1);
    // Ten frames on, both background tags are too old, so only the phase rule can answer from
    // here.
    psx_frame_count_set(f + 10);
    run_packet(kPacket, kRect.size());
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "the frame's first primitive opens its background phase";
    gpu_ws_tag_world_primitive(kPacket, 1);
    // The same primitive is still the executing one, so the world role decides it without another
    // run. The other packet has no role and is still in the open phase, until a shaded polygon
    // closes it.
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "a world primitive is never backdrop";
    run_packet(other, kRect.size());
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    ws_bg_phase_note(0x38);   // a shaded polygon ends the phase
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    gpu_ws_set_nw_phase_backdrop(0);
}

// The debug server's selection decides before a world role and the phase; what it selects is
// counted, and the count of a frame is the readout's after the present's snapshot. The packets'
// source window spans the frame's packets and starts again with the next frame.
TEST_F(WsEngine, TheDebugSelectionDecidesAndCountsWhatItSelects) {
    wide(16, 9, 2);
    psx_frame_count_set(psx_frame_count() + 50);   // earlier tests' tags are stale: none is tagged
    const std::vector<uint32_t> flat = {0x60808080, 0x00100010, 0x00100010};
    const uint32_t flat_at = kPacket + 0x100;
    put_packet(kPacket, kRect);   // textured, CLUT field 0x7FFF
    put_packet(flat_at, flat);
    gpu_ws_tag_world_primitive(kPacket, 1);
    struct Case {
        int mode;
        uint32_t lo, hi, clut;
        int textured_answer, flat_answer;
    };
    // Read as mode, address range, CLUT, and the expected answers for the textured and the flat
    // packet. Mode 1 takes the lower address as inside and the upper as outside: the command word
    // sits at 0x3004, so 0x3000 to 0x3010 selects it and 0x3004 to 0x3004 is empty.
    const Case cases[] = {
        {7, 0, 0, 0, 1, 1},           {6, 0, 0, 0, 1, 0},      {8, 0, 0, 0, 0, 1},
        {2, 0, 0, 0x7FFF, 1, 0},      {2, 0, 0, 0x1234, 0, 0}, {1, 0x3000, 0x3010, 0, 1, 0},
        {1, 0x3004, 0x3004, 0, 0, 0}, {1, 0x3000, 0x3110, 0, 1, 1}, {9, 0, 0, 0, 0, 0},
    };
    // A snapshot publishes the running count and starts a new one. This one throws away what
    // earlier work left, so that the count below belongs to the loop alone.
    psx_ws_dbg_gate_frame_snapshot();
    int selected = 0;
    for (const Case &c : cases) {
        psx_ws_dbg_stretch_select(c.mode, &c.lo, &c.hi, &c.clut);
        run_packet(kPacket, kRect.size());
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.textured_answer) << c.mode << " " << std::hex << c.lo << " " << c.clut;
        run_packet(flat_at, flat.size());
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.flat_answer) << c.mode << " " << std::hex << c.lo << " " << c.clut;
        selected += c.textured_answer + c.flat_answer;
    }
    WsDbgStretch got{};
    psx_ws_dbg_stretch_get(&got);
    EXPECT_EQ(got.matched, 0) << "counted until the present";
    psx_ws_dbg_gate_frame_snapshot();
    psx_ws_dbg_stretch_get(&got);
    // Eight of the eighteen queries select. Equality shows that a packet is counted once for its
    // query; after another snapshot with no selections in between, the readout falls back to 0.
    EXPECT_EQ(got.matched, selected);
    EXPECT_EQ(got.matched_tagged, 0);
    psx_ws_dbg_gate_frame_snapshot();
    psx_ws_dbg_stretch_get(&got);
    EXPECT_EQ(got.matched, 0);
    uint32_t lo = 0, hi = 0;
    psx_ws_backdrop_source_window(&lo, &hi);
    EXPECT_EQ(lo, kPacket + 4);
    EXPECT_EQ(hi, flat_at + 4) << "a packet's source is its command word's address";

    const uint32_t wide_lo = 0x80010000u, clut = 0x1ABCD;
    // Null arguments and a negative mode leave their fields alone, so a caller can change one at a
    // time. Addresses lose their segment bits, 0x80010000 becoming 0x00010000, and the CLUT is cut
    // to 16 bits, 0x1ABCD becoming 0xABCD.
    psx_ws_dbg_stretch_select(-1, &wide_lo, nullptr, &clut);
    psx_ws_dbg_stretch_get(&got);
    EXPECT_EQ(got.mode, 9) << "a negative mode leaves it";
    EXPECT_EQ(got.lo, 0x00010000u);
    EXPECT_EQ(got.hi, 0u) << "as the last selection set it";
    EXPECT_EQ(got.clut, 0xABCD);
    psx_ws_dbg_stretch_select(0, nullptr, nullptr, nullptr);
    run_packet(kPacket, kRect.size());
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "without a selection the world role decides again";
    psx_frame_count_set(psx_frame_count() + 1);
    run_packet(flat_at, flat.size());
    psx_ws_prim_in_backdrop();
    psx_ws_backdrop_source_window(&lo, &hi);
    EXPECT_EQ(lo, hi) << "a new frame starts its window";
}

// The draw area against the shown picture (320 x 240 from VRAM (0, 0) or (0, 240)).
TEST_F(WsEngine, DisplayDrawTargetIsADrawAreaOverTheShownPicture) {
    struct Case {
        const char *what;
        uint32_t start, display;   // GP1(05h) and GP1(03h) arguments
        int left, top, right, bottom;
        int want;
    };
    // Draw area corners are inclusive and the shown picture spans X 0 to 319. An area starting at
    // 319 still shares one column with it, while one starting at 320 shares none.
    const Case cases[] = {
        {"the shown buffer", 0, 0, 0, 0, 319, 239, 1},
        {"the other buffer", 0, 0, 0, 240, 319, 479, 0},
        {"overlapping its right edge", 0, 0, 319, 100, 400, 120, 1},
        {"right of it", 0, 0, 320, 0, 639, 239, 0},
        {"the lower buffer shown", 240 << 10, 0, 0, 240, 319, 479, 1},
        {"display off", 0, 1, 0, 0, 319, 239, 0},
    };
    for (const Case &c : cases) {
        gpu_write_gp1(0x05000000 | c.start);
        gpu_write_gp1(0x03000000 | c.display);
        gpu_write_gp0(0xE3000000 | (uint32_t)c.left | (uint32_t)c.top << 10);
        gpu_write_gp0(0xE4000000 | (uint32_t)c.right | (uint32_t)c.bottom << 10);
        int x = -1;
        EXPECT_EQ(ws_display_viewport_draw_target(&x), c.want) << c.what;
        if (c.want) {
            // The output is the position of the shown picture and not of the draw area: it is 0
            // even in the case where drawing starts at X 319.
            EXPECT_EQ(x, 0) << c.what;
        }
    }
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x08000011);   // 24-bit colour
    EXPECT_EQ(ws_display_viewport_draw_target(nullptr), 0) << "a 24-bit display is never a draw target";
    gpu_write_gp1(0x08000001);
}

TEST_F(WsEngine, PlainSpriteTagMatchesWhateverTheWords) {
    wide(16, 9, 1);
    // The anchor is a signed halfword in guest memory, 0xFFF0 being -16. The tag routine takes the
    // packet address from register 4, the first argument of a MIPS call, and stores the anchor
    // with it.
    ws_anchor_addr = kGate;
    psx_write_word(kGate, 0xFFF0);   // anchor -16
    put_packet(kPacket, kRect);
    CPUState c{};
    c.gpr[4] = kPacket;
    psx_ws_sprite_tag(&c);
    // Changes the position after tagging. A content tag would be lost here; a plain sprite tag
    // depends on the address alone and still matches.
    psx_write_word(kPacket + 8, 0x00200020);
    run_packet(kPacket, kRect.size());
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    int anchor = 0;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, -16);
    EXPECT_EQ(ws_game_mode(), 1) << "a fresh sprite tag counts as gameplay";
    ws_anchor_addr = 0;
}

TEST_F(WsEngine, NinthCollidingTagTakesTheHomeOrTheHighestOldProbe) {
    wide(16, 9, 2);
    // Header addresses 16 KiB apart share a home in the 4096-entry table; roles probe 4 entries.
    auto addr = [](int i) { return kPacket + 0x4000u * (uint32_t)i; };
    // Rebuilds and runs the packet first, because the role lookup answers for the executing
    // primitive only.
    auto found = [&](int i) {
        put_packet(addr(i), kRect);
        run_packet(addr(i), kRect.size());
        const WsPrimitiveRole *r = ws_role_lookup();
        return r && r->world;
    };
    // 0x4000 bytes are 4096 words, so all these addresses hash to the same entry. The first four
    // tags fill the home entry and the three probes after it. With nothing old enough to replace,
    // the fifth overwrites the home entry, and packet 0 loses its tag.
    for (int i = 0; i < 5; i++) gpu_ws_tag_world_primitive(addr(i), 1);
    EXPECT_TRUE(found(4)) << "the fifth took the home entry";
    EXPECT_FALSE(found(0));
    EXPECT_TRUE(found(1));
    const uint32_t f = (uint32_t)psx_frame_count();
    // At f + 3 the four entries are stale and can be reused, the highest probe first, which is
    // packet 3's. Going back to frame f makes the surviving tags live again, so the test can see
    // which one was replaced.
    psx_frame_count_set(f + 3);   // all four now old
    gpu_ws_tag_world_primitive(addr(5), 1);
    psx_frame_count_set(f);
    EXPECT_FALSE(found(3)) << "the old entry of the highest probe was taken";
    EXPECT_TRUE(found(4));
}

TEST_F(WsEngine, RoleTagsOfOneFrameCombine) {
    wide(16, 9, 2);
    put_packet(kPacket, kRect);
    const uint32_t f = (uint32_t)psx_frame_count();
    gpu_ws_tag_hud_primitive(kPacket, 1);
    gpu_ws_tag_world_primitive(kPacket, 1);
    run_packet(kPacket, kRect.size());
    const WsPrimitiveRole *r = ws_role_lookup();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hud_side, 1);
    EXPECT_EQ(r->world, 1);
    // Within one frame the second tag adds to the entry, whatever its kind. From the next frame on
    // it starts the entry anew, otherwise a packet buffer reused by the game would carry an old
    // HUD side along.
    psx_frame_count_set(f + 1);
    gpu_ws_tag_world_primitive(kPacket, 1);
    r = ws_role_lookup();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hud_side, 0) << "a later frame's tag clears the other role";
}

// The role statistics count each kind's tags, the lookups that found a live role (the drawing's
// own among them) and those that found only an old one.
TEST_F(WsEngine, RoleStatsCountTagsHitsAndStaleLookups) {
    wide(16, 9, 2);
    put_packet(kPacket, kRect);
    // The counters run on across tests, so the checks compare differences from this reading.
    WsTagStats hud0{}, world0{};
    gpu_ws_get_role_stats(&hud0, &world0);
    const uint32_t f = (uint32_t)psx_frame_count();
    gpu_ws_tag_world_primitive(kPacket, 1);
    run_packet(kPacket, kRect.size());
    ASSERT_NE(ws_role_lookup(), nullptr);
    psx_frame_count_set(f + 3);
    EXPECT_EQ(ws_role_lookup(), nullptr);
    psx_frame_count_set(f);
    WsTagStats hud{}, world{};
    gpu_ws_get_role_stats(&hud, &world);
    EXPECT_EQ(world.tag_calls - world0.tag_calls, 1u);
    // Only a rise is asked for, since drawing makes lookups of its own. The stale lookup at f + 3
    // is one direct call with no drawing, so there the count is exact.
    EXPECT_GT(world.hit, world0.hit) << "the drawing and the lookup found the live role";
    EXPECT_EQ(world.stale - world0.stale, 1u);
    EXPECT_EQ(world.last_tag_frame, f);
    EXPECT_EQ(world.last_hit_frame, f);
    EXPECT_EQ(hud.tag_calls, hud0.tag_calls) << "a world tag is not a HUD tag";
    EXPECT_EQ(hud.hit, hud0.hit);
}

TEST_F(WsEngine, TagKindsCheckTheirOpcodesAndSizes) {
    wide(16, 9, 2);
    struct Case { std::vector<uint32_t> words; bool background, feedback; };
    // Background tags take the opaque commands 0x20 and 0x64 and refuse the semi-transparent 0x22
    // and 0x66. Feedback tags take textured rectangles in both forms and refuse polygons.
    const Case cases[] = {
        {{0x22000000, 0, 0, 0}, false, false},
        {{0x20000000, 0, 0, 0}, true, false},
        {kRect, true, true},
        {{0x66808080, 0, 0x7FFF0000, 0x00100010}, false, true},
    };
    for (const Case &c : cases) {
        put_packet(kPacket, c.words);
        ws_clear_frame_tag_tables();
        gpu_ws_tag_background_prim(kPacket);
        EXPECT_EQ(ws_background_tags_used, c.background ? 1u : 0u) << std::hex << c.words[0];
        // The table has 256 entries, indexed by the word number of the command's physical address:
        // 0x3004 / 4 = 0xC01, whose low 8 bits give entry 1.
        const uint32_t before = ws_feedback_rect_tags[((kPacket + 4) & 0x1FFFFFFF) >> 2 & 255].active;
        gpu_ws_tag_feedback_rect(kPacket);
        const uint32_t after = ws_feedback_rect_tags[((kPacket + 4) & 0x1FFFFFFF) >> 2 & 255].active;
        EXPECT_EQ(after && !before, c.feedback) << std::hex << c.words[0];
    }
    struct Repeat { uint32_t size_word, u; int period; bool ok; };
    // Each line after the first breaks one rule: width 0, width 257, height 0, height 512, a
    // texture start of 250 that runs past 256 with 16 pixels, and periods of 0 and 4097.
    for (const Repeat r : {Repeat{0x00100010, 0, 16, true}, Repeat{0x00100000, 0, 16, false},
                           Repeat{0x00100101, 0, 16, false}, Repeat{0x00000010, 0, 16, false},
                           Repeat{0x02000010, 0, 16, false}, Repeat{0x00100010, 250, 16, false},
                           Repeat{0x00100010, 0, 0, false}, Repeat{0x00100010, 0, 4097, false}}) {
        put_packet(kPacket, {0x64808080, 0, 0x7FFF0000 | r.u, r.size_word});
        ws_clear_frame_tag_tables();
        gpu_ws_tag_repeat_rect(kPacket, r.period);
        EXPECT_EQ(ws_repeat_rect_tags[((kPacket + 4) & 0x1FFFFFFF) >> 2 & 255].active != 0, r.ok)
            << std::hex << r.size_word << " u " << r.u << " period " << std::dec << r.period;
    }
}

TEST_F(WsEngine, ScreenTransformNarrowsAboutTheAnchor) {
    wide(16, 9, 1);
    const std::vector<uint32_t> quad = {0x2C808080, 0, 0, 0, 0, 0, 0, 0, 0};
    put_packet(kPacket, quad);
    gpu_ws_tag_screen_prim(kPacket, 160);
    run_packet(kPacket, quad.size());
    int xs[4] = {0, 320, 1, 160};
    ws_screen_transform_quad(xs);
    // Narrowing is by 3/4 about the tagged anchor 160 with rounding to nearest: 0 gives 40, and 1
    // gives 160 - 159 x 3/4 = 40.75, so 41. The anchor itself does not move.
    EXPECT_EQ(xs[0], 40);
    EXPECT_EQ(xs[1], 280);
    EXPECT_EQ(xs[2], 41);
    EXPECT_EQ(xs[3], 160);
}

TEST_F(WsEngine, AxisAlignedQuadNeedsFourCorners) {
    const int x[4] = {0, 10, 10, 0}, y[4] = {0, 0, 5, 5};
    EXPECT_EQ(ws_axis_aligned_quad(x, y), 1);
    // The corners may come in any order, but each has to be there once. In the third case (0, 0)
    // appears twice and (0, 5) is missing; the fourth has no width.
    const int x2[4] = {10, 0, 0, 10}, y2[4] = {5, 0, 5, 0};
    EXPECT_EQ(ws_axis_aligned_quad(x2, y2), 1);
    const int x3[4] = {0, 10, 0, 10}, y3[4] = {0, 0, 0, 5};
    EXPECT_EQ(ws_axis_aligned_quad(x3, y3), 0);
    const int x4[4] = {0, 0, 0, 0}, y4[4] = {0, 0, 5, 5};
    EXPECT_EQ(ws_axis_aligned_quad(x4, y4), 0);
}

// The GTE's table names the screen-point note only while the points are tracked, so that an
// RTPT tells nothing for nothing.
TEST_F(WsEngine, TheGteNamesTheScreenPointNoteOnlyWhileTracking) {
    EXPECT_EQ(gte_gpu_hooks().note_screen_xy, nullptr);
    gpu_ws_set_gte_sxy_tracking(1);
    EXPECT_EQ(gte_gpu_hooks().note_screen_xy, gpu_ws_note_gte_sxy);
    EXPECT_NE(gte_gpu_hooks().note_project, nullptr) << "the rest of the table stays";
    gpu_ws_set_gte_sxy_tracking(0);
    EXPECT_EQ(gte_gpu_hooks().note_screen_xy, nullptr);
}

TEST_F(WsEngine, GteScreenPointsShareWrappedCells) {
    wide(16, 9, 1);
    EXPECT_EQ(gpu_ws_set_gte_sxy_tracking(1), 1);
    const uint32_t f = (uint32_t)psx_frame_count();
    gpu_ws_note_gte_sxy(600, 0);
    // X 600 and -424 are 1024 apart and fall into the same cell, so a point is found under either
    // form. A note stays recent for 8 frames and is gone on the ninth.
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-424, 0), 1);
    psx_frame_count_set(f + 8);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(600, 0), 1);
    psx_frame_count_set(f + 9);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(600, 0), 0);
    gpu_ws_set_gte_sxy_tracking(0);
}

}  // namespace

namespace {

// 28:15 on 320 pixels: 64 pixels a side.
void wide_by_64(uint32_t anchor_addr = 0) {
    // Chosen for whole numbers: 320 x (28/15) / (4/3) = 448, which leaves exactly 64 pixels a
    // side.
    gpu_ws_configure(28, 15, anchor_addr, 0, 2);
    gpu_ws_set_full_2d(1);
}

// Native-wide options a test switches on, and their defaults afterwards.
struct NwOptions {
    ~NwOptions() {
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_backdrop(0);
        gpu_ws_set_manual_view_anchor(0, 0);
        ws_bg2d_state().g_bg2d_host_size = 0;
        for (WsPrimitiveRole &r : ws_primitive_roles) r = WsPrimitiveRole{};   // frames repeat between tests
    }
};

}  // namespace

TEST_F(WsEngine, HudShiftByRoleAnchorAndCorner) {
    NwOptions restore;
    wide_by_64();
    ASSERT_EQ(ws_nw_offset(), 64);
    put_packet(kPacket, kRect);
    run_packet(kPacket, kRect.size());
    struct Box { int x, w, corner; };
    // The boxes span 10 to 50, 280 to 310 and 140 to 180: one near each edge and one around the
    // centre. With the corner rule the outer two move to their edge of the wide picture and the
    // middle one stays.
    const Box boxes[] = {{10, 40, -64}, {280, 30, 64}, {140, 40, 0}};
    for (const Box &b : boxes) EXPECT_EQ(ws_nw_hud_shift(b.x, b.w), 0) << "no rule: x " << b.x;
    gpu_ws_set_nw_hud_corners(1);
    for (const Box &b : boxes) EXPECT_EQ(ws_nw_hud_shift(b.x, b.w), b.corner) << "corner rule: x " << b.x;

    gpu_ws_tag_world_primitive(kPacket, 1);
    EXPECT_EQ(ws_nw_hud_shift(10, 40), -64) << "without a host arena the world flag does not stop the rules";
    ws_bg2d_state().g_bg2d_host_size = 4096;
    EXPECT_EQ(ws_nw_hud_shift(10, 40), 0) << "world geometry of a 2D-background level stays";
    ws_bg2d_state().g_bg2d_host_size = 0;

    gpu_ws_tag_hud_primitive(kPacket, 1);
    // Box and tag disagree on purpose: the box sits on the left while the role says right, so the
    // +64 shows which rule comes first. The manual view's shift of 20 is then taken off, 64 - 20 =
    // 44.
    EXPECT_EQ(ws_nw_hud_shift(10, 40), 64) << "the HUD role's side wins over the corner";
    gpu_ws_set_manual_view_anchor(1, 20);
    EXPECT_EQ(ws_nw_hud_shift(10, 40), 44) << "minus the view's shift";
    gpu_ws_set_manual_view_anchor(0, 0);

    psx_frame_count_set(psx_frame_count() + 3);   // the role is gone
    // A negative anchor means the left side whatever its size, again against a box on the right.
    // The vertices all move by the same -64, 280 to 216 and 300 to 236, so the polygon keeps its
    // shape.
    gpu_ws_tag_hud_prim(kPacket, -3);
    run_packet(kPacket, kRect.size());
    EXPECT_EQ(ws_nw_hud_shift(280, 30), -64) << "an explicit anchor's side";
    int xs[3] = {280, 290, 300};
    ws_nw_hud_shift_vertices(xs, 3);
    EXPECT_EQ(xs[0], 216);
    EXPECT_EQ(xs[2], 236);

    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_hud_shift(10, 40), 0) << "projection mode";
}

TEST_F(WsEngine, WithTheSpriteAnchorPolygonsMoveOnlyByExplicitAnchors) {
    NwOptions restore;
    // A sprite anchor address is set, and with it the corner rule no longer applies to polygons: X
    // 10 stays, although the same box moved by -64 in the test above. An explicit tag still moves
    // it, 10 - 64 = -54.
    wide_by_64(0x80004000);
    gpu_ws_set_nw_hud_corners(1);
    put_packet(kPacket, kRect);
    run_packet(kPacket, kRect.size());
    int xs[2] = {10, 20};
    ws_nw_hud_shift_vertices(xs, 2);
    EXPECT_EQ(xs[0], 10);
    gpu_ws_tag_hud_prim(kPacket, -1);
    run_packet(kPacket, kRect.size());
    ws_nw_hud_shift_vertices(xs, 2);
    EXPECT_EQ(xs[0], -54);
    EXPECT_EQ(xs[1], -44);
}

TEST_F(WsEngine, BackdropQuadIsStretchedOverTheWideSurface) {
    NwOptions restore;
    wide(16, 9, 2);
    gpu_ws_set_nw_backdrop(1);
    struct Case {
        const char *what;
        int xs[4], ys[4];
        bool stretched;
    };
    // Each case after the first changes one condition. 20 to 300 is wide enough and 30 to 300 is
    // not, the height has to reach 64 lines, and every vertex has to lie on a corner of the
    // bounding box. Only X is stretched.
    const Case cases[] = {
        {"20..300, 240 tall", {20, 300, 20, 300}, {0, 0, 240, 240}, true},
        {"30..300", {30, 300, 30, 300}, {0, 0, 240, 240}, false},
        {"63 tall", {20, 300, 20, 300}, {0, 0, 63, 63}, false},
        {"64 tall", {20, 300, 20, 300}, {0, 0, 64, 64}, true},
        {"a vertex away from the corners", {20, 300, 160, 300}, {0, 0, 240, 240}, false},
    };
    for (const Case &c : cases) {
        int xs[4], ys[4];
        std::memcpy(xs, c.xs, sizeof xs);
        std::memcpy(ys, c.ys, sizeof ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        // 160 + (X - 160) x 426 / 320, halves away from zero: 20 -> -26, 300 -> 346.
        EXPECT_EQ(xs[0], c.stretched ? -26 : c.xs[0]) << c.what;
        EXPECT_EQ(xs[1], c.stretched ? 346 : c.xs[1]) << c.what;
        EXPECT_EQ(ys[2], c.ys[2]) << c.what;
    }
    gpu_ws_set_nw_backdrop(0);
    int xs[4] = {20, 300, 20, 300}, ys[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[0], 20) << "the option off";
}

TEST_F(WsEngine, RadialMaskScalesAboutTheDisplayCentre) {
    wide(16, 9, 2);
    const std::vector<uint32_t> quad = {0x28000000, 0x00000000, 0x00000140, 0x00F00000, 0x00F00140};
    put_packet(kPacket, quad);
    run_packet(kPacket, quad.size());
    int xs[4] = {160, 0, 320, 0}, ys[4] = {120, 0, 240, 240};
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 0) << "untagged";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // The vertical centre the test relies on is half of this height, so the height is asserted to
    // be 240 below before the Y results are taken at 120.
    const int h = d.visible_height ? (int)d.visible_height : 240;   // what the transform takes
    gpu_ws_tag_radial_screen_mask_quad(kPacket, 2.0f);
    run_packet(kPacket, quad.size());
    ASSERT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[0], 160);
    ASSERT_EQ(h, 240);
    EXPECT_EQ(ys[0], 120) << "the centre stays";
    // Scaling by 2 about (160, 120) doubles the distance from the centre: X 0 goes to 160 - 320 =
    // -160, Y 0 to 120 - 240 = -120 and X 320 to 480.
    EXPECT_EQ(xs[1], -160);
    EXPECT_EQ(ys[1], -120);
    EXPECT_EQ(xs[2], 480);
}

TEST_F(WsEngine, SizeLimitDropsTrianglesBeyondTheRasteriser) {
    wide(16, 9, 2);
    struct Case { int x2, y2, rejected; };
    // The largest allowed extents are 1023 across and 511 down, the limits of the PlayStation's
    // GPU. One pixel more in a single direction is enough for the triangle to be dropped, in wide
    // mode as well.
    for (const Case c : {Case{1023, 511, 0}, Case{1024, 0, 1}, Case{0, 512, 1}}) {
        const int xs[3] = {0, 0, c.x2}, ys[3] = {0, 0, c.y2};
        EXPECT_EQ(gpu_triangle_rejected(xs, ys, 0, 2), c.rejected) << c.x2 << " x " << c.y2;
    }
}

TEST_F(WsEngine, ProjectedHudShiftPutsTheAnchorBack) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    struct Case { int anchor, shift; };
    // The shift cancels the squeeze at the anchor: X 20 is drawn at 160 - 140 x 3/4 = 55, and 55 -
    // 35 = 20 again. At the centre there is nothing to cancel.
    for (const Case c : {Case{0, -40}, Case{320, 40}, Case{160, 0}, Case{20, -35}})
        EXPECT_EQ(ws_projected_hud_shift(c.anchor), c.shift) << c.anchor;
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(ws_projected_hud_shift(0), 0) << "native-wide has no squeeze";
}

TEST_F(WsEngine, DebugRecordReadsTheEngineAndItsJsonStaysInItsBuffer) {
    wide(16, 9, 2);
    // The count is 0 while the extents hold numbers left from elsewhere. The record has to report
    // 0 and 0, since extents without any rectangle mean nothing.
    ws_bdx.result_count = 0;
    ws_bdx.result_min_x = -40;
    ws_bdx.result_max_x = 400;
    WidescreenDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.mode, 2);
    EXPECT_EQ(d.x_margin, 53);
    EXPECT_EQ(d.nw_extra, 106);
    EXPECT_EQ(d.view_left, 53);
    EXPECT_EQ(d.auto_ui.ot_rank, -1);
    EXPECT_EQ(d.backdrop.x[0], 0) << "no result rectangles: no extent";
    EXPECT_EQ(d.backdrop.x[1], 0);
    gpu_ws_get_debug(nullptr);
    char buf[4096];
    const int n = psx_ws_debug_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ((size_t)n, std::strlen(buf));
    EXPECT_EQ(buf[n - 1], '}');
    char small[300];
    std::memset(small, 'x', sizeof small);
    // A record that does not fit gives a length of 0 and an empty string, so a caller never passes
    // on broken JSON. The byte at index 200 is the first one outside the given size.
    EXPECT_EQ(psx_ws_debug_json(small, 200), 0) << "a record that does not fit is not cut short";
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[200], 'x') << "nothing written past the given size";
}

TEST_F(WsEngine, CensusRingKeepsTheNewestRecordsAndDumpsThemAsCsv) {
    PsxTempDir dir;
    const std::string csv = (dir.path() / "census.csv").string();
    // The note carries no camera position, so the dump's cam_x and cam_y columns come from this
    // scratchpad word: the upper half 0xFFF6 is -10 and the lower half is 0.
    psx_write_word(0x1F800174, 0xFFF60000);   // camera X -10 in the scratchpad
    const uint64_t seq = gpu_ws_census_seq();
    for (uint32_t i = 0; i < 3000000; i++)
        gpu_ws_census_note({i < 1000000 ? 90001u : 90002u, 0xFFFFFFFFu, (int)(i & 0xFF), 7, -3, 9, 160, 0x28, 0});
    EXPECT_EQ(gpu_ws_census_seq(), seq + 3000000);
    // Of frame 90001's million records only sequence numbers 902,848 on are still in the ring.
    EXPECT_EQ(gpu_ws_census_dump(90001, 90001, csv.c_str()), 97152);
    std::ifstream in(csv);
    std::string header, first;
    std::getline(in, header);
    std::getline(in, first);
    EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    EXPECT_EQ(first, "90001,0xFFFFFFFF,-10,0," + std::to_string(902848 & 0xFF) + ",7,-3,9,160,0x28,0");
    // Dumping to the same path replaces the file: after a range without records only the header is
    // left. A path that cannot be opened returns -1, so it can be told from an empty result.
    EXPECT_EQ(gpu_ws_census_dump(1, 2, csv.c_str()), 0) << "an empty range";
    std::ifstream again(csv);
    std::string all((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, header + "\n");
    EXPECT_EQ(gpu_ws_census_dump(90001, 90001, (dir.path() / "no" / "such.csv").string().c_str()), -1);
    EXPECT_EQ(gpu_ws_census_set(0), 0);
    // A flat rectangle takes three words: command, position and size. Sent with the census off, it
    // leaves the sequence as it was; sent again with the census on, it adds one record and not one
    // per word.
    gpu_write_gp0(0x60FFFFFF);   // a rectangle drawn while the census is off
    gpu_write_gp0(0);
    gpu_write_gp0(0x00100010);
    EXPECT_EQ(gpu_ws_census_seq(), seq + 3000000);
    EXPECT_EQ(gpu_ws_census_dump(90001, 90001, csv.c_str()), 97152) << "switching off keeps the ring";
    EXPECT_EQ(gpu_ws_census_set(1), 1);
    gpu_write_gp0(0x60FFFFFF);
    gpu_write_gp0(0);
    gpu_write_gp0(0x00100010);
    EXPECT_EQ(gpu_ws_census_seq(), seq + 3000001) << "one record per drawing command";
}
