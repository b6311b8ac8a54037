// The GTE's side of PGXP and the projection adjustments: precise projection kinds, precise
// vertices through the windows and the tolerance, exact NCLIP's rounding, ratios and pose.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gte.h"
#include "gte_hooks.h"
#include "gte_nclip_exact.h"
#include "pgxp_gte.h"
#include "pgxp_test_fixture.h"
#include "psx_hot_flags.h"

namespace {

constexpr int32_t kPx = 65536;
constexpr uint32_t kRtps = 0x00080001;   // sf = 1
constexpr uint32_t kNclip = 0x00000006;

struct ProjectCase {
    const char *name;
    bool preserve;
    int64_t mac1, mac2, mac3;
    int32_t shift, ir1, ir2, sz;
    uint32_t h;
    int want_kind;
    int32_t want_x;
};

class PgxpProjectKinds : public PgxpMachine, public ::testing::WithParamInterface<ProjectCase> {};

TEST_P(PgxpProjectKinds, KindFollowsSaturationAndDepthPreservation) {
    const ProjectCase &c = GetParam();
    pgxp_set_preserve_projection(c.preserve);
    int32_t x = 0, y = 0;
    EXPECT_EQ(pgxp_project_precise(c.mac1, c.mac2, c.mac3, c.shift, c.ir1, c.ir2, c.sz, c.h, 160 * kPx, 120 * kPx, 1, 1,
                                   &x, &y),
              c.want_kind);
    if (c.want_kind) {
        EXPECT_EQ(x, c.want_x);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PgxpProjectKinds, ::testing::Values(
    ProjectCase{"unsaturated_kind1", false, 100 * 4096 + 2048, 50 * 4096, 1000 * 4096, 12, 100, 50, 1000, 500, 1,
                210 * kPx + kPx / 4},
    ProjectCase{"sf_clear_none", false, 100 * 4096, 50 * 4096, 1000 * 4096, 0, 100, 50, 1000, 500, 0, 0},
    ProjectCase{"ir_saturated_without_preservation_none", false, 40000LL * 4096, 0, 1000 * 4096, 12, 0x7FFF, 0, 1000,
                500, 0, 0},
    ProjectCase{"ir_saturated_with_preservation_kind2", true, 40000LL * 4096, 0, 1000 * 4096, 12, 0x7FFF, 0, 1000, 500,
                2, 0x0FFFFFFF},
    ProjectCase{"division_overflow_none", false, 100 * 4096, 0, 1000 * 4096, 12, 100, 0, 1000, 2000, 0, 0},
    ProjectCase{"sz_mismatch_none", false, 100 * 4096, 0, 1000 * 4096, 12, 100, 0, 999, 500, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct VertexCase {
    const char *name;
    bool preserve;
    float tolerance;
    uint32_t word;
    int32_t sx, sy;                  // shadow x, y
    uint16_t flags, z;
    int x, y;                        // integer position the GPU draws
    int want_result;
    int32_t want_px;
    uint16_t want_z;
    uint32_t key_xor = 0;            // the shadow describes word ^ key_xor
};

class PgxpVertexWindows : public PgxpMachine, public ::testing::WithParamInterface<VertexCase> {};

TEST_P(PgxpVertexWindows, WindowsAndToleranceDecide) {
    const VertexCase &c = GetParam();
    enable();
    pgxp_set_preserve_projection(c.preserve);
    pgxp_set_tolerance(c.tolerance);
    const PGXPValue v = pgxp_shadow(c.word ^ c.key_xor, c.sx, c.sy, c.flags, c.z);
    ASSERT_TRUE(pgxp_test_seed_word(0x80010000, &v));
    int32_t px = -1, py = -1;
    uint16_t z = 1;
    EXPECT_EQ(pgxp_get_precise_vertex(0x80010000, c.word, c.x, c.y, &px, &py, &z), c.want_result);
    EXPECT_EQ(px, c.want_px);
    EXPECT_EQ(z, c.want_z);
    EXPECT_EQ(pgxp_probe_precise_vertex(0x80010000, c.word, c.x, c.y), c.want_result);
}

constexpr uint16_t kXYZ = PGXP_FLAG_X | PGXP_FLAG_Y | PGXP_FLAG_Z;
INSTANTIATE_TEST_SUITE_P(Cases, PgxpVertexWindows, ::testing::Values(
    VertexCase{"within_tolerance", false, 0.5f, 0x00140010, 16 * kPx + kPx / 4, 20 * kPx, kXYZ, 9, 16, 20, 2,
               16 * kPx + kPx / 4, 9},
    // 0.75 px passes the exact window but not the tolerance: the integer position, depth kept.
    VertexCase{"beyond_tolerance_keeps_depth", false, 0.5f, 0x00140010, 16 * kPx + 3 * kPx / 4, 20 * kPx, kXYZ, 9, 16,
               20, 0, 16 * kPx, 9},
    VertexCase{"tolerance_off_accepts", false, -1.0f, 0x00140010, 16 * kPx + 3 * kPx / 4, 20 * kPx, kXYZ, 9, 16, 20, 2,
               16 * kPx + 3 * kPx / 4, 9},
    VertexCase{"exact_window_rejects_other_floor", false, -1.0f, 0x00140010, 15 * kPx + 3 * kPx / 4, 20 * kPx, kXYZ, 9,
               16, 20, 0, 16 * kPx, 0},
    VertexCase{"loose_accepts_one_below", false, -1.0f, 0x00140010, 15 * kPx + kPx / 2, 20 * kPx,
               kXYZ | PGXP_FLAG_X_LOOSE, 9, 16, 20, 2, 15 * kPx + kPx / 2, 9},
    VertexCase{"projection_window_3_5_below", true, -1.0f, 0x001403E8, 1000 * kPx - 7 * kPx / 2, 20 * kPx, kXYZ, 9,
               1000, 20, 2, 1000 * kPx - 7 * kPx / 2, 9},
    VertexCase{"projection_window_not_at_1023", true, -1.0f, 0x001403FF, 1023 * kPx - 7 * kPx / 2, 20 * kPx, kXYZ, 9,
               1023, 20, 0, 1023 * kPx, 0},
    VertexCase{"projection_window_with_tolerance", true, 0.5f, 0x001403E8, 1000 * kPx - 7 * kPx / 2, 20 * kPx, kXYZ, 9,
               1000, 20, 0, 1000 * kPx, 9},
    // Flag bit 13 in the x half: the precise value follows the 11-bit coordinate drawn.
    VertexCase{"flagged_half_unwraps", false, 0.5f, 0x00142064, 0x2064 * kPx + kPx / 4, 20 * kPx, kXYZ, 9, 100, 20, 2,
               100 * kPx + kPx / 4, 9},
    VertexCase{"keyed_to_other_word", false, 0.5f, 0x00140010, 16 * kPx, 20 * kPx, kXYZ, 9, 16, 20, 0, 16 * kPx, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PgxpMachine, UnknownAddressWithoutFallbackIsNativeOnce) {
    enable();
    pgxp_set_position_fallback(0);
    PgxpStats before{}, after{};
    pgxp_get_stats(&before);
    int32_t px = 0, py = 0;
    uint16_t z = 7;
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, 0x00020001, 1, 2, &px, &py, &z), 0);
    EXPECT_EQ(px, kPx);
    EXPECT_EQ(py, 2 * kPx);
    EXPECT_EQ(z, 0);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.native - before.native, 1u);
}

struct NclipCase {
    const char *name;
    bool culling;
    int32_t x2;                      // precise x of the third vertex (16.16)
    int32_t want_mac0;
};

class PgxpExactNclip : public PgxpMachine, public ::testing::WithParamInterface<NclipCase> {};

// Integer vertices (0,0), (1,1), (2,-1) give MAC0 -3; the precise ones (0,0), (0,2), (x2,-1)
// lie in the projection windows and turn the face the other way.
TEST_P(PgxpExactNclip, PreciseAreaSignAndRounding) {
    const NclipCase &c = GetParam();
    enable();
    gte_geometry_correction_set(1);
    pgxp_set_preserve_projection(1);
    pgxp_set_tolerance(-1.0f);
    pgxp_set_culling(c.culling);
    const uint32_t words[3] = {0x00000000, 0x00010001, 0xFFFF0002};
    for (int k = 0; k < 3; k++) cpu.gte_data[12 + k] = words[k];
    cpu.gte_data[15] = words[2];
    pgxp_test_seed_gte_sxy(0, words[0], 0, 0, 1, 1);
    pgxp_test_seed_gte_sxy(1, words[1], 0, 2 * kPx, 1, 1);
    pgxp_test_seed_gte_sxy(2, words[2], c.x2, -kPx, 1, 1);
    PgxpStats before{}, after{};
    pgxp_get_stats(&before);
    gte_execute(&cpu, kNclip);
    EXPECT_EQ(int32_t(cpu.gte_data[24]), c.want_mac0);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.nclip_disagree - before.nclip_disagree, 1u);
    EXPECT_EQ(after.nclip_corrected - before.nclip_corrected, c.culling ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PgxpExactNclip, ::testing::Values(
    NclipCase{"area_2_pow_33_gives_2", true, -kPx, 2},
    NclipCase{"area_2_pow_20_rounds_up_to_1", true, -8, 1},
    NclipCase{"culling_off_keeps_native", false, -kPx, -3}),
    [](const auto &info) { return std::string(info.param.name); });

// Ratios: squeeze from the display aspect and dome expansion, computed in 64 bits.
struct RatioCase {
    const char *name;
    bool dome;
    int32_t num, den;
    int32_t want_num, want_den;
};

class GteRatios : public PgxpMachine, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(GteRatios, ReducedOrOneToOne) {
    const RatioCase &c = GetParam();
    int32_t n = 0, d = 0;
    if (c.dome) {
        gte_ws_set_dome_expand(1, c.num, c.den);
        gte_get_dome_ratio(&n, &d);
    } else {
        gte_set_display_aspect(c.num, c.den);
        gte_get_display_squeeze(&n, &d);
    }
    EXPECT_EQ(n, c.want_num);
    EXPECT_EQ(d, c.want_den);
}

INSTANTIATE_TEST_SUITE_P(Cases, GteRatios, ::testing::Values(
    RatioCase{"aspect_16_9", false, 16, 9, 3, 4},
    RatioCase{"aspect_4_3", false, 4, 3, 1, 1},
    RatioCase{"aspect_zero", false, 0, 9, 1, 1},
    RatioCase{"aspect_4den_past_32_bits", false, 0x60000000, 0x20000000, 4, 9},
    RatioCase{"aspect_reduced_does_not_fit", false, 0x7FFFFFFF, 0x7FFFFFFE, 1, 1},
    RatioCase{"dome_16_9", true, 16, 9, 48, 36},
    RatioCase{"dome_4_3_would_not_expand", true, 4, 3, 1, 1},
    RatioCase{"dome_zero_den", true, 16, 0, 1, 1},
    RatioCase{"dome_3num_past_32_bits", true, 0x30000000, 0x20000000, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

class GteProjection : public PgxpMachine {
protected:
    // Identity rotation, no translation, H = 1000, V0 = (x, 0, z).
    uint32_t project(int16_t x, int16_t z) {
        for (uint32_t r : {0u, 2u}) gte_write_ctrl(&cpu, r, 4096);
        for (uint32_t r : {1u, 3u, 5u, 6u, 7u, 24u, 25u}) gte_write_ctrl(&cpu, r, 0);
        gte_write_ctrl(&cpu, 4, 4096);
        gte_write_ctrl(&cpu, 26, 1000);
        gte_write_data(&cpu, 0, uint16_t(x));
        gte_write_data(&cpu, 1, uint16_t(z));
        gte_execute(&cpu, kRtps);
        return cpu.gte_data[14];
    }
};

TEST_F(GteProjection, SqueezeAppliesToTheProjectedX) {
    EXPECT_EQ(int16_t(project(1000, 1000)), 1000);
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(int16_t(project(1000, 1000)), 750);
}

// A squeeze's ratio and a pose's mark end with them: the next plain vertex's precise X is the
// console's projection again.
TEST_F(GteProjection, APlainVertexAfterAnAdjustedOneProjectsAtOneToOne) {
    enable();
    pgxp_set_preserve_projection(1);
    pgxp_set_tolerance(-1.0f);
    auto precise_x = [&] {
        PGXPValue v{};
        PgxpScalar scalar{};
        EXPECT_TRUE(pgxp_test_get_gte(0, 14, &v, &scalar));
        return v.x;
    };
    const int32_t plain = int32_t(std::floor(1001.0 * 1000.0 * kPx / 1003.0));   // x * H / z, between pixels
    project(1001, 1003);
    EXPECT_EQ(precise_x(), plain);
    gte_set_display_aspect(16, 9);
    project(1001, 1003);
    gte_set_display_aspect(4, 3);
    project(1001, 1003);
    EXPECT_EQ(precise_x(), plain) << "after the squeeze";
    VAVUveRenderView pose{};
    pose.mode = 1;
    pose.focal_x = pose.focal_y = 500 << 16;
    gte_render_pose_set(&pose);
    project(1001, 1003);
    const VAVUveRenderView none{};
    gte_render_pose_set(&none);
    project(1001, 1003);
    EXPECT_EQ(precise_x(), plain) << "after the pose";
}

TEST_F(GteProjection, FieldOfViewScalesHExceptUnderNetplay) {
    gte_set_fov_scale(1000, 1250);
    EXPECT_EQ(gte_h_scaled(320), 256u);
    EXPECT_EQ(gte_h_scaled(0), 0u);
    EXPECT_EQ(int16_t(project(1000, 1000)), 800) << "the projection divides by the scaled H";
    g_psx_netplay_active = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(gte_h_scaled(320), 320u);
    gte_h_scaled(320);
    g_psx_netplay_active = 0;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(err.size(), std::string("psxzorvek: fov_scale ignored while netplay is active\n").size());
    // Squeeze still applies under netplay: only the field of view is ignored.
    g_psx_netplay_active = 1;
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(int16_t(project(1000, 1000)), 750);
    g_psx_netplay_active = 0;
}

TEST_F(GteProjection, DomeExpansionWidensOnlyFarVertices) {
    const int16_t near = int16_t(project(400, 800));
    gte_ws_set_dome_expand(1, 16, 9);   // 48:36 past the far threshold (900)
    EXPECT_EQ(int16_t(project(600, 1000)), 800);
    EXPECT_EQ(int16_t(project(400, 800)), near) << "a near vertex keeps its X";
}

TEST_F(GteProjection, PoseProjectionPlacesThePointByItsFocalLength) {
    VAVUveRenderView pose{};
    pose.mode = 1;
    pose.focal_x = 500 << 16;
    pose.focal_y = 500 << 16;
    gte_render_pose_set(&pose);
    EXPECT_EQ(int16_t(project(1000, 1000)), 500);
}

TEST_F(GteProjection, ViewOffsetShiftsDepthWithOrWithoutRotation) {
    project(0, 1000);
    EXPECT_EQ(cpu.gte_data[19], 1000u);
    for (uint32_t size : {176u, 0u}) {
        VAVUveRenderView pose{};
        pose.size = size;
        pose.rotation[0] = pose.rotation[4] = pose.rotation[8] = 4096;
        pose.view[2] = 100;
        gte_render_pose_set(&pose);
        project(0, 1000);
        EXPECT_EQ(cpu.gte_data[19], 1100u) << "size " << size;
    }
}

TEST_F(GteProjection, PushesPreciseVerticesIntoTheShadows) {
    enable();
    project(333, 1000);
    project(334, 1000);
    project(335, 1000);
    project(336, 1000);
    int32_t x = 0;
    for (uint32_t i = 0; i < 3; i++) {
        ASSERT_TRUE(pgxp_get_gte_sxy(i, &x, nullptr));
        EXPECT_EQ(x >> 16, 334 + int32_t(i));
    }
    ASSERT_TRUE(pgxp_get_gte_sxy(3, &x, nullptr));
    EXPECT_EQ(x >> 16, 336);
}

}  // namespace
