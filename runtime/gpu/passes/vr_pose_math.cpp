// Quaternions to matrices and tracked poses to the console's camera. F = diag(1, -1, -1) turns
// the tracking space's axes into the console's; integers round to nearest, halves away from 0.
#include "vr_pose_math.h"

#include <cmath>

namespace {

using Mat = double[3][3];
// The diagonal of F alone; F is its own inverse, so the same factors serve on both sides of a
// product.
constexpr double kF[3] = {1, -1, -1};
// In console units, after scaling by units per metre.
constexpr double kMaxTranslation = 65536.0;

bool units_ok(double u) { return std::isfinite(u) && u >= 1.0 && u <= 65536.0; }

bool finite3(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// F A^T B F.
void relative_rotation(const Mat a, const Mat b, Mat out) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // a[k][i] reads A transposed, which is the inverse of a rotation; equal poses
            // therefore give the identity.
            double sum = 0;
            for (int k = 0; k < 3; k++) sum += a[k][i] * b[k][j];
            out[i][j] = kF[i] * sum * kF[j];
        }
}

// s F A^T d; false when a component is not finite or beyond the translation limit.
bool relative_translation(const Mat a, const double d[3], double s, double out[3]) {
    // On failure `out` may be partly written, so both callers pass a local and copy it after
    // success.
    for (int i = 0; i < 3; i++) {
        double sum = 0;
        for (int k = 0; k < 3; k++) sum += a[k][i] * d[k];
        out[i] = s * kF[i] * sum;
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > kMaxTranslation) return false;
    }
    return true;
}

// The value must fit 32 bits; the limits checked in `vr_pose_to_view` ensure that.
int32_t round_i32(double v) { return (int32_t)std::lround(v); }

}  // namespace

// Takes x, y, z, w and writes `out` only on success. A quarter turn about y, (0, 0.7071, 0,
// 0.7071), gives 1 at [0][2] and -1 at [2][0].
int matrix(const double q[4], double out[3][3]) {
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(q[i])) return 0;
    const double s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Small drift from unit length is normalised away below; a zero or badly scaled quaternion is
    // refused, as is a NaN sum.
    if (!(s >= 0.5 && s <= 1.5)) return 0;
    const double n = std::sqrt(s);
    const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    const Mat m = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                   {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                   {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out[i][j] = m[i][j];
    return 1;
}

// Gives pose b relative to pose a, plus b's projection. `fov` holds left, right, up and down
// angles in radians, with left and down normally negative. On failure 0 is returned and `out` is
// untouched.
int vr_pose_to_view(const double a_orientation[4], const double a_position[3], const double b_orientation[4],
                    const double b_position[3], const double fov[4], double units_per_meter, int32_t width,
                    int32_t height, PsxOpenXrView *out) {
    Mat ra, rb;
    if (!out || !matrix(a_orientation, ra) || !matrix(b_orientation, rb) || !units_ok(units_per_meter)) return 0;
    if (height < 1 || height > 512 || width < 1 || width > 1024) return 0;
    if (!finite3(a_position) || !finite3(b_position)) return 0;
    // Just under a quarter turn, so the tangents stay finite and moderate.
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(fov[i]) || std::fabs(fov[i]) >= 1.56) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    // Refuses inverted or nearly closed angles, and bounds the focal lengths: 1024 / 0.05 = 20480,
    // which still fits 32 bits in Q16.
    if (tr - tl <= 0.05 || tu - td <= 0.05) return 0;

    Mat m;
    relative_rotation(ra, rb, m);
    const double d[3] = {b_position[0] - a_position[0], b_position[1] - a_position[1], b_position[2] - a_position[2]};
    double t[3];
    if (!relative_translation(ra, d, units_per_meter, t)) return 0;
    // Focal lengths in pixels, and centre offsets from the middle of the picture. Width 320 with
    // tangents -1 and 1 gives fx 160 and cx 0; with -1.25 and 0.75, fx is 160 and cx 40.
    const double fx = width / (tr - tl), fy = height / (tu - td);
    if (!std::isfinite(fx) || !std::isfinite(fy)) return 0;
    const double cx = -tl * fx - width / 2.0, cy = tu * fy - height / 2.0;
    if (!std::isfinite(cx) || !std::isfinite(cy) || std::fabs(cx) > 32767.0 || std::fabs(cy) > 32767.0) return 0;

    PsxOpenXrView v{};
    v.struct_size = sizeof(PsxOpenXrView);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // In Q12, 4096 is 1.0; the unrounded value is kept beside it.
            v.rotation_q12[i * 3 + j] = round_i32(4096.0 * m[i][j]);
            v.rotation[i * 3 + j] = m[i][j];
        }
    for (int i = 0; i < 3; i++) {
        v.translation[i] = round_i32(t[i]);
        v.translation_f[i] = t[i];
    }
    v.view_set = 1;
    const double p[4] = {fx, fy, cx, cy};
    // Q16: 160 pixels become 10485760. The 32767 limit on the offsets keeps this within 32 bits.
    for (int i = 0; i < 4; i++) v.projection_q16[i] = round_i32(65536.0 * p[i]);
    v.projection_set = 1;
    *out = v;
    return 1;
}

// The opposite direction to `vr_pose_to_view`: a relative to b, unrounded. With no rotation, 1000
// units per metre and b 0.03 m to the right of a, the view's x is 30 and this one's is -30.
int vr_pose_to_transform(const double a_orientation[4], const double a_position[3], const double b_orientation[4],
                         const double b_position[3], double units_per_meter, double rotation[3][3],
                         double translation[3]) {
    Mat ra, rb;
    if (!rotation || !translation || !matrix(a_orientation, ra) || !matrix(b_orientation, rb)) return 0;
    if (!units_ok(units_per_meter) || !finite3(a_position) || !finite3(b_position)) return 0;
    const double d[3] = {a_position[0] - b_position[0], a_position[1] - b_position[1], a_position[2] - b_position[2]};
    double t[3];
    if (!relative_translation(rb, d, units_per_meter, t)) return 0;
    Mat m;
    relative_rotation(rb, ra, m);
    // Written after the last check, so a refused pose leaves the caller's arrays as they were.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) rotation[i][j] = m[i][j];
        translation[i] = t[i];
    }
    return 1;
}
