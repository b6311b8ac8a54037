/*
 * Cuts a triangle against five planes in turn, walking the polygon's edges once per plane. The
 * signed distance both decides which vertices stay and places the new vertex on a crossing edge.
 * Two local buffers swap roles after each plane, and the last one written is copied out.
 */
#include "gl_projected_clip.h"

#include <cstring>

namespace {
// The signed distance of vertex v from plane p (at or above 0: inside).
double distance(const double v[8], int p, const GlClipBox &b) {
    const double x = v[0], y = v[1], w = v[2];
    switch (p) {
    // The near plane goes first, so the side tests that follow see only positive w and need no
    // division.
    case 0: return w - 1.0;
    case 1: return x - b.left * w;
    case 2: return b.right * w - x;
    case 3: return y - b.top * w;
    default: return b.bottom * w - y;
    }
}
}  // namespace

int gl_clip_projected(const double in[3][8], const GlClipBox &box, double out[kClipMaxVertices][8]) {
    double a[kClipMaxVertices][8], b[kClipMaxVertices][8];
    std::memcpy(a, in, sizeof(double) * 3 * 8);
    int n = 3;
    double(*cur)[8] = a;
    double(*next)[8] = b;
    for (int p = 0; p < 5 && n > 0; p++) {
        int m = 0;
        // Starting from the last vertex includes the closing edge.
        const double *prev = cur[n - 1];
        double d_prev = distance(prev, p, box);
        for (int i = 0; i < n; i++) {
            const double *v = cur[i];
            const double d = distance(v, p, box);
            if ((d_prev >= 0) != (d >= 0) && m < kClipMaxVertices) {
                // The two distances lie on opposite sides, so the divisor is never zero: 3 and -1
                // give t = 0.75.
                const double t = d_prev / (d_prev - d);
                for (int k = 0; k < 8; k++) next[m][k] = prev[k] + (v[k] - prev[k]) * t;
                m++;
            }
            if (d >= 0 && m < kClipMaxVertices) {
                std::memcpy(next[m], v, sizeof(double) * 8);
                m++;
            }
            prev = v;
            d_prev = d;
        }
        n = m;
        double(*swap)[8] = cur;
        cur = next;
        next = swap;
    }
    if (n > 0) std::memcpy(out, cur, sizeof(double) * 8 * (size_t)n);
    return n;
}
