// Pose math against OpenXR's own records (the SDK's headers, no loader): quaternions are x, y,
// z, w and fields of view left, right, up, down; the example camera; the limits; the transform
// as the view's inverse.
#include <gtest/gtest.h>

#include <openxr/openxr.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "vr_pose_math.h"

namespace {

static_assert(offsetof(XrQuaternionf, x) == 0 && offsetof(XrQuaternionf, y) == 4 && offsetof(XrQuaternionf, z) == 8 &&
              offsetof(XrQuaternionf, w) == 12);
static_assert(offsetof(XrFovf, angleLeft) == 0 && offsetof(XrFovf, angleRight) == 4 && offsetof(XrFovf, angleUp) == 8 &&
              offsetof(XrFovf, angleDown) == 12);
static_assert(sizeof(XrFovf) == sizeof(PsxOpenXrStats{}.fov_lrud[0]));
static_assert(sizeof(XrQuaternionf) == sizeof(PsxOpenXrEyePose{}.orientation_xyzw));

// A runtime's records as the bridge takes them: field by field in memory order.
void from_xr(const XrQuaternionf &q, double out[4]) {
    float f[4];
    std::memcpy(f, &q, sizeof f);
    for (int i = 0; i < 4; i++) out[i] = f[i];
}
void from_xr(const XrFovf &fov, double out[4]) {
    float f[4];
    std::memcpy(f, &fov, sizeof f);
    for (int i = 0; i < 4; i++) out[i] = f[i];
}

constexpr double kPi = 3.14159265358979323846;
const double kIdentity[4] = {0, 0, 0, 1};
const double kOrigin[3] = {0, 0, 0};
const double kFov90[4] = {-kPi / 4, kPi / 4, kPi / 4, -kPi / 4};

TEST(VrPoseMath, AnOpenXrYawTurnsForwardToTheLeft) {
    // OpenXR is right-handed with -z forward: +90 degrees about +y looks along -x.
    const XrQuaternionf yaw{0.0f, (float)std::sin(kPi / 4), 0.0f, (float)std::cos(kPi / 4)};
    double q[4], m[3][3];
    from_xr(yaw, q);
    ASSERT_EQ(matrix(q, m), 1);
    const double forward[3] = {0, 0, -1};
    double r[3] = {};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) r[i] += m[i][k] * forward[k];
    EXPECT_NEAR(r[0], -1.0, 1e-6);
    EXPECT_NEAR(r[1], 0.0, 1e-6);
    EXPECT_NEAR(r[2], 0.0, 1e-6);
}

TEST(VrPoseMath, MatrixNormalisesWithinItsRangeAndRefusesOutside) {
    double m[3][3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    const double big[4] = {0, 0, 0, 2};
    EXPECT_EQ(matrix(big, m), 0);
    EXPECT_EQ(m[0][0], 9) << "untouched";
    const double nan[4] = {NAN, 0, 0, 1};
    EXPECT_EQ(matrix(nan, m), 0);
    const double small[4] = {0, 0, 0, 0.7};
    EXPECT_EQ(matrix(small, m), 0) << "0.49 below 0.5";
    const double scaled[4] = {0, 0, 0, 1.2};
    ASSERT_EQ(matrix(scaled, m), 1);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(m[i][j], i == j ? 1.0 : 0.0);
}

TEST(VrPoseMath, TheExampleEyeGivesTheConsoleCamera) {
    struct Case {
        double b[3];
        int32_t t[3];
    } cases[] = {{{0.032, 0, 0}, {32, 0, 0}}, {{0, 0.1, -0.5}, {0, -100, 500}}};
    for (const Case &c : cases) {
        PsxOpenXrView v;
        std::memset(&v, 0xEE, sizeof v);
        ASSERT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, c.b, kFov90, 1000.0, 512, 240, &v), 1);
        EXPECT_EQ(v.struct_size, 176u);
        for (int i = 0; i < 9; i++) EXPECT_EQ(v.rotation_q12[i], i % 4 == 0 ? 4096 : 0) << i;
        for (int i = 0; i < 3; i++) EXPECT_EQ(v.translation[i], c.t[i]) << i;
        EXPECT_EQ(v.view_set, 1u);
        EXPECT_EQ(v.reserved, 0u);
        EXPECT_EQ(v.projection_set, 1u);
        EXPECT_EQ(v.projection_q16[0], 16777216);
        EXPECT_EQ(v.projection_q16[1], 7864320);
        EXPECT_EQ(v.projection_q16[2], 0);
        EXPECT_EQ(v.projection_q16[3], 0);
        EXPECT_NEAR(v.translation_f[0], c.t[0], 1e-9);
        EXPECT_DOUBLE_EQ(v.rotation[4], 1.0);
    }
}

TEST(VrPoseMath, AnOffCentreFieldOfViewMovesTheProjectionCentre) {
    // Left wider than right: the centre lies right of the image centre by -tL fx - w/2. The
    // angles come as a runtime gives them.
    XrFovf xr_fov{};
    xr_fov.angleLeft = -0.9f;
    xr_fov.angleRight = 0.5f;
    xr_fov.angleUp = 0.6f;
    xr_fov.angleDown = -0.4f;
    double fov[4];
    from_xr(xr_fov, fov);
    const double l = xr_fov.angleLeft, r = xr_fov.angleRight, u = xr_fov.angleUp, d = xr_fov.angleDown;
    PsxOpenXrView v{};
    ASSERT_EQ(vr_pose_to_view(kIdentity, kOrigin, kIdentity, kOrigin, fov, 1000.0, 400, 200, &v), 1);
    const double fx = 400 / (std::tan(r) - std::tan(l)), fy = 200 / (std::tan(u) - std::tan(d));
    EXPECT_EQ(v.projection_q16[0], std::lround(65536 * fx));
    EXPECT_EQ(v.projection_q16[1], std::lround(65536 * fy));
    EXPECT_EQ(v.projection_q16[2], std::lround(65536 * (-std::tan(l) * fx - 200)));
    EXPECT_EQ(v.projection_q16[3], std::lround(65536 * (std::tan(u) * fy - 100)));
    EXPECT_GT(v.projection_q16[2], 0);
}

struct Refusal {
    const char *name;
    double a_q[4], b_q[4], b_p[3], fov[4], units;
    int32_t w, h;
    int ok;
};

class ViewLimits : public ::testing::TestWithParam<Refusal> {};

TEST_P(ViewLimits, RefusalsLeaveTheOutputUntouched) {
    const Refusal &c = GetParam();
    PsxOpenXrView v;
    std::memset(&v, 0x11, sizeof v);
    const PsxOpenXrView before = v;
    const int got = vr_pose_to_view(c.a_q, kOrigin, c.b_q, c.b_p, c.fov, c.units, c.w, c.h, &v);
    EXPECT_EQ(got, c.ok);
    if (!c.ok) {
        EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
    }
}

constexpr double kAtan025 = 0.02499479361892016;   // atan(0.025): tan spans of exactly 0.05

INSTANTIATE_TEST_SUITE_P(Cases, ViewLimits, ::testing::Values(
    Refusal{"valid", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 1000, 512, 240, 1},
    Refusal{"quaternion_a", {0, 0, 0, 2}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 1000, 512, 240, 0},
    Refusal{"quaternion_b", {0, 0, 0, 1}, {NAN, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 1000, 512, 240, 0},
    Refusal{"units_below_1", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 0.5, 512, 240, 0},
    Refusal{"units_65537", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 65537, 512, 240, 0},
    Refusal{"height_513", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 1000, 512, 513, 0},
    Refusal{"width_1025", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 1000, 1025, 240, 0},
    Refusal{"width_1024", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 1000, 1024, 512, 1},
    Refusal{"position_nan", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, NAN, 0}, {-0.8, 0.8, 0.8, -0.8}, 1000, 512, 240, 0},
    Refusal{"angle_1_56", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 1.56, 0.8, -0.8}, 1000, 512, 240, 0},
    Refusal{"angle_1_55", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 1.55, 0.8, -0.8}, 1000, 64, 64, 1},
    Refusal{"span_lr_0_05", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-kAtan025, kAtan025, 0.8, -0.8}, 1000, 512, 240, 0},
    Refusal{"span_ud_0_05", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {-0.8, 0.8, kAtan025, -kAtan025}, 1000, 512, 240, 0},
    Refusal{"translation_65536", {0, 0, 0, 1}, {0, 0, 0, 1}, {65.536, 0, 0}, {-0.8, 0.8, 0.8, -0.8}, 1000, 512, 240, 1},
    Refusal{"translation_above", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, -65.537}, {-0.8, 0.8, 0.8, -0.8}, 1000, 512, 240, 0},
    Refusal{"centre_beyond_32767", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}, {1.5, 1.5003, 0.8, -0.8}, 1000, 1024, 240, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(VrPoseMath, TheTransformIsTheViewsInverse) {
    const double a_q[4] = {0.1, -0.3, 0.2, 0.9}, b_q[4] = {-0.2, 0.4, 0.1, 0.85};
    const double a_p[3] = {0.3, 1.6, -0.2}, b_p[3] = {0.36, 1.58, -0.25};
    PsxOpenXrView v{};
    ASSERT_EQ(vr_pose_to_view(a_q, a_p, b_q, b_p, kFov90, 1000.0, 512, 240, &v), 1);
    double r[3][3], t[3];
    ASSERT_EQ(vr_pose_to_transform(a_q, a_p, b_q, b_p, 1000.0, r, t), 1);
    for (int i = 0; i < 3; i++) {
        double minus_rt_t = 0;
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(r[i][j], v.rotation[j * 3 + i], 1e-12) << i << "," << j;
            minus_rt_t -= v.rotation[j * 3 + i] * v.translation_f[j];
        }
        EXPECT_NEAR(t[i], minus_rt_t, 1e-9) << i;
    }
    // Applied after the view, the transform gives back where it started.
    for (int i = 0; i < 3; i++) {
        double p = t[i];
        for (int j = 0; j < 3; j++) p += r[i][j] * v.translation_f[j];
        EXPECT_NEAR(p, 0.0, 1e-9);
    }
    double r2[3][3] = {{5}}, t2[3] = {5, 5, 5};
    EXPECT_EQ(vr_pose_to_transform(a_q, a_p, b_q, b_p, 0.5, r2, t2), 0);
    EXPECT_EQ(vr_pose_to_transform(a_q, a_p, b_q, b_p, 1000.0, nullptr, t2), 0);
    const double far[3] = {200, 0, 0};
    EXPECT_EQ(vr_pose_to_transform(a_q, a_p, b_q, far, 1000.0, r2, t2), 0);
    EXPECT_EQ(t2[0], 5) << "untouched";
}

}  // namespace
