// Objects that move on their own in the world (cars): over a reprojected frame they are drawn
// again where they stand at t, since the warp moves only with the camera.
#include <algorithm>
#include <cmath>

#include "frame_gen_fit.h"

int rp_is_car(const FgPrimList *prims, const FgMark *marks, const FgFit *fit, uint32_t index) {
    if (!prims || !marks || index >= prims->count) return 0;
    const FgPrim &p = prims->p[index];
    int moving = 0;
    for (int k = 0; k < 3; ++k) {
        const FgMark &m = marks[3 * index + k];
        float M[9], T[3];
        if (m.state != FG_MARK_OBJECT || m.view < 0 || !fg_view_affine(fit, m.view, 0.0, M, T)) return 0;
        const float *P = p.v + 3 * k;
        const float q[3] = {m.x, m.y, m.z};
        float d2 = 0;
        for (int a = 0; a < 3; ++a) {
            const float d = M[3 * a] * P[0] + M[3 * a + 1] * P[1] + M[3 * a + 2] * P[2] + T[a] - q[a];
            d2 += d * d;
        }
        const float tol = (std::fabs(P[2]) + 1) * 0.04f;
        moving |= d2 > tol * tol;
    }
    return moving;
}

int fg_car_position(FgCarScan *scan, const FgPrimList *prims, const FgMark *marks, const FgFit *fit, uint32_t index,
                    int textured, float t, float x[3], float y[3]) {
    if (!prims || !marks || index >= prims->count) return 0;
    const FgMark *m = marks + 3 * index;
    int view = FG_MAX_VIEWS;
    for (int k = 0; k < 3 && view == FG_MAX_VIEWS; ++k)
        if (m[k].view >= 0) view = std::min<int>(m[k].view, FG_MAX_VIEWS);
    // The first primitive with a matched vertex opens its view; only the ones after it can be cars.
    const uint32_t bit = 1u << view;
    if (!(scan->views_open & bit)) {
        if (m[0].state == FG_MARK_CAMERA || m[1].state == FG_MARK_CAMERA || m[2].state == FG_MARK_CAMERA)
            scan->views_open |= bit;
        return 0;
    }
    if (!textured || !rp_is_car(prims, marks, fit, index)) return 0;
    const FgPrim &p = prims->p[index];
    const auto span = [](const float *v) { return std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]}); };
    if (span(p.sx) > 96 || span(p.sy) > 64) return 0;
    float zt[3];
    for (int k = 0; k < 3; ++k) {
        const float z = p.v[3 * k + 2];
        zt[k] = m[k].z + (z - m[k].z) * t;
        if (!(z >= 1) || !(zt[k] >= 1)) return 0;
    }
    for (int k = 0; k < 3; ++k) {
        const float X = p.v[3 * k], Y = p.v[3 * k + 1], Z = p.v[3 * k + 2];
        x[k] = p.sx[k] + p.h[k] * ((m[k].x + (X - m[k].x) * t) / zt[k] - X / Z);
        y[k] = p.sy[k] + p.h[k] * ((m[k].y + (Y - m[k].y) * t) / zt[k] - Y / Z);
    }
    return 1;
}
