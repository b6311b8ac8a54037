// Absolute orientation by quaternions: the rotation that best maps one point set onto another
// is the eigenvector of the largest eigenvalue of a symmetric 4 x 4 matrix built from their
// cross-covariance. The eigenvector comes from cyclic Jacobi rotations.
#include "frame_gen_internal.h"

#include <cmath>

namespace {

// Eigen-decomposition of a symmetric 4 x 4 matrix (a is destroyed): eigenvalues in d, vectors
// in the columns of v.
void jacobi4(double a[4][4], double d[4], double v[4][4]) {
    // The vectors start as the identity, and each rotation below is multiplied into v as well as
    // a, so the columns of v end as the eigenvectors of the matrix that came in.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) v[i][j] = i == j ? 1.0 : 0.0;
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0.0;
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) off += a[i][j] * a[i][j];
        if (off < 1e-30) break;
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                // theta divides by this element, so one that is practically zero is skipped.
                if (std::fabs(a[p][q]) < 1e-300) continue;
                double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                // This is the smaller root of t * t + 2 * theta * t = 1, so the rotation is at
                // most 45 degrees. With both diagonals 2 and a[p][q] = 1, theta is 0, t is 1, and
                // the diagonals become 1 and 3.
                double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 4; ++k) {   // columns p and q
                    double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                // The rows must work on the columns just updated: both halves together keep a
                // symmetric and bring a[p][q] to zero.
                for (int k = 0; k < 4; ++k) {   // rows p and q
                    double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 4; ++k) {
                    double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    // The eigenvalues come out unsorted, which is why fg_orient searches for the largest.
    for (int i = 0; i < 4; ++i) d[i] = a[i][i];
}

}  // namespace

// One index picks the pair from both arrays. A single point gives an all-zero matrix, hence the
// identity rotation and the plain offset. When the answer is 0, q and t are not written.
int fg_orient(const double (*from)[3], const double (*to)[3], const int *index, int count, double q[4], double t[3]) {
    if (count <= 0) return 0;
    // Sums in index order, each in its own local so that nothing is reloaded between points.
    double fx = 0, fy = 0, fz = 0, tx = 0, ty = 0, tz = 0;
    for (int i = 0; i < count; ++i) {
        const double *p = from[index[i]], *r = to[index[i]];
        fx += p[0], fy += p[1], fz += p[2];
        tx += r[0], ty += r[1], tz += r[2];
    }
    // Taking the centroids off first makes the rotation independent of the translation, which is
    // recovered at the end.
    const double cf[3] = {fx / count, fy / count, fz / count}, ct[3] = {tx / count, ty / count, tz / count};
    double sxx = 0, sxy = 0, sxz = 0, syx = 0, syy = 0, syz = 0, szx = 0, szy = 0, szz = 0;
    for (int i = 0; i < count; ++i) {
        const double *p = from[index[i]], *r = to[index[i]];
        const double px = p[0] - cf[0], py = p[1] - cf[1], pz = p[2] - cf[2];
        const double rx = r[0] - ct[0], ry = r[1] - ct[1], rz = r[2] - ct[2];
        sxx += px * rx, sxy += px * ry, sxz += px * rz;
        syx += py * rx, syy += py * ry, syz += py * rz;
        szx += pz * rx, szy += pz * ry, szz += pz * rz;
    }
    double n[4][4] = {
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    double d[4], v[4][4];
    jacobi4(n, d, v);
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (d[i] > d[best]) best = i;
    double len = 0.0;
    for (int k = 0; k < 4; ++k) len += v[k][best] * v[k][best];
    len = std::sqrt(len);
    if (!(len > 0.0) || !std::isfinite(len)) return 0;
    // q and -q are the same rotation; the sign chosen keeps q[0] at zero or above.
    double sign = v[0][best] < 0 ? -1.0 : 1.0;
    for (int k = 0; k < 4; ++k) q[k] = sign * v[k][best] / len;
    double m[9];
    fg_q_to_m(q, m);
    // The translation carries the rotated from centroid onto the to centroid.
    for (int k = 0; k < 3; ++k) t[k] = ct[k] - (m[3 * k] * cf[0] + m[3 * k + 1] * cf[1] + m[3 * k + 2] * cf[2]);
    return 1;
}

// q is w, x, y, z and must have unit length, since nothing is normalised here. The matrix is row
// by row: w = z = 0.7071 gives m[1] = -1 and m[3] = 1, a quarter turn about z.
void fg_q_to_m(const double q[4], double m[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z); m[1] = 2 * (x * y - w * z);     m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);     m[4] = 1 - 2 * (x * x + z * z); m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);     m[7] = 2 * (y * z + w * x);     m[8] = 1 - 2 * (x * x + y * y);
}

// The absolute value gives q and -q the same angle, from 0 to pi, and the cap keeps a rounding
// excess over 1 from turning acos into NaN.
double fg_q_angle(const double q[4]) { return 2.0 * std::acos(std::fmin(std::fabs(q[0]), 1.0)); }

void fg_q_partial(const double q[4], double t, double out[4]) {
    double angle = fg_q_angle(q);
    double s = std::sqrt(std::fmax(1.0 - q[0] * q[0], 0.0));
    if (s > 1e-9) {
        // The axis is kept and only the angle scaled. A quarter turn about z at t = 0.5 goes from
        // (0.707, 0, 0, 0.707) to (0.924, 0, 0, 0.383). The sign flips the axis when q[0] is
        // negative, to match the short angle from fg_q_angle.
        double sign = q[0] >= 0 ? 1.0 : -1.0, k = sign * std::sin(angle * t / 2) / s;
        out[0] = std::cos(angle * t / 2);
        out[1] = q[1] * k;
        out[2] = q[2] * k;
        out[3] = q[3] * k;
    } else {
        // With almost no rotation there is no usable axis to divide by, so the identity is
        // returned for every t.
        out[0] = 1;
        out[1] = out[2] = out[3] = 0;
    }
}
