#include "sw_texel.h"

#include <cmath>
#include <cstdlib>

namespace {
inline int clamp_lim(int c, int lo, int hi) {
    if (c > hi) c = hi;   // the maximum first, then the minimum
    if (c < lo) c = lo;
    return c;
}

// Same 256-texel page: the low bytes; otherwise the whole page.
inline void page_rule(int mn, int mx, int *lo, int *hi) {
    if ((mn >> 8) == (mx >> 8)) {
        *lo = mn & 255;
        *hi = mx & 255;
    } else {
        *lo = 0;
        *hi = 255;
    }
}

void rect_axis(int a0, int a1, int *lo, int *hi) {
    int mn = a0 < a1 ? a0 : a1, mx = a0 < a1 ? a1 : a0;
    if (a1 > a0 && mn < mx) mx--;
    else if (a1 < a0 && mn < mx) mn++;
    page_rule(mn, mx, lo, hi);
}
}  // namespace

uint16_t texel_fetch_bilinear(float u, float v, int texpage, int clut_x, int clut_y) {
    int iu = sw_trunc(std::floor(u)), iv = sw_trunc(std::floor(v));
    int fu = sw_trunc((u - (float)iu) * 256.0f), fv = sw_trunc((v - (float)iv) * 256.0f);
    int dx = fu >= 128 ? 1 : -1, dy = fv >= 128 ? 1 : -1;
    int rx = std::abs(fu - 128), ry = std::abs(fv - 128);
    if (rx > 128) rx = 128;
    if (ry > 128) ry = 128;
    int cu = iu & 255, cv = iv & 255, nu = (iu + dx) & 255, nv = (iv + dy) & 255;
    if (!(g_sw.tw_mask_x | g_sw.tw_mask_y)) {
        cu = clamp_lim(cu, g_sw.uv_lim[0], g_sw.uv_lim[2]);
        nu = clamp_lim(nu, g_sw.uv_lim[0], g_sw.uv_lim[2]);
        cv = clamp_lim(cv, g_sw.uv_lim[1], g_sw.uv_lim[3]);
        nv = clamp_lim(nv, g_sw.uv_lim[1], g_sw.uv_lim[3]);
    }
    uint16_t t[4];
    t[0] = texel_fetch(cu, cv, texpage, clut_x, clut_y);
    if (t[0] == 0) return 0;
    t[1] = texel_fetch(nu, cv, texpage, clut_x, clut_y);
    t[2] = texel_fetch(cu, nv, texpage, clut_x, clut_y);
    t[3] = texel_fetch(nu, nv, texpage, clut_x, clut_y);
    int w[4] = {(256 - rx) * (256 - ry), rx * (256 - ry), (256 - rx) * ry, rx * ry};
    int total = 0, masked = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; i++) {
        if (t[i] == 0) w[i] = 0;
        total += w[i];
        if (t[i] & 0x8000) masked += w[i];
        r += w[i] * (t[i] & 31);
        g += w[i] * ((t[i] >> 5) & 31);
        b += w[i] * ((t[i] >> 10) & 31);
    }
    uint16_t out = (uint16_t)((r / total) | (g / total) << 5 | (b / total) << 10);
    if (2 * masked >= total) out |= 0x8000;
    return out;
}

void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]) {
    int umin = us[0], umax = us[0], vmin = vs[0], vmax = vs[0];
    for (int i = 1; i < 3; i++) {
        if (us[i] < umin) umin = us[i];
        if (us[i] > umax) umax = us[i];
        if (vs[i] < vmin) vmin = vs[i];
        if (vs[i] > vmax) vmax = vs[i];
    }
    int64_t cross = (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (int64_t)(xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (!g_sw.perspective_valid && cross != 0) {
        int sigma = cross < 0 ? -1 : 1;
        const int *attr[2] = {us, vs};
        int *mins[2] = {&umin, &vmin}, *maxs[2] = {&umax, &vmax};
        for (int a = 0; a < 2; a++) {
            const int *c = attr[a];
            int64_t nx = (int64_t)c[0] * (ys[1] - ys[2]) + (int64_t)c[1] * (ys[2] - ys[0]) + (int64_t)c[2] * (ys[0] - ys[1]);
            int64_t ny = (int64_t)c[0] * (xs[2] - xs[1]) + (int64_t)c[1] * (xs[0] - xs[2]) + (int64_t)c[2] * (xs[1] - xs[0]);
            if ((nx != 0) == (ny != 0)) continue;   // both or neither axis
            int64_t n = nx != 0 ? nx : ny;
            if (*mins[a] < *maxs[a]) {
                if (sigma * n > 0) (*maxs[a])--;
                else if (sigma * n < 0) (*mins[a])++;
            }
        }
    }
    page_rule(umin, umax, &g_sw.uv_lim[0], &g_sw.uv_lim[2]);
    page_rule(vmin, vmax, &g_sw.uv_lim[1], &g_sw.uv_lim[3]);
}

void sw_rect_uv_limits(int u0, int u1, int v0, int v1) {
    rect_axis(u0, u1, &g_sw.uv_lim[0], &g_sw.uv_lim[2]);
    rect_axis(v0, v1, &g_sw.uv_lim[1], &g_sw.uv_lim[3]);
}
