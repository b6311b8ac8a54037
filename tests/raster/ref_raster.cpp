#include "ref_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct Target {
    uint16_t *px;
    int64_t w, h, s;
    int64_t cx1, cy1, cx2, cy2;   // inclusive
    bool is_vram;
};

bool inside(const Target &t, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < t.w && y < t.h && x >= t.cx1 && x <= t.cx2 && y >= t.cy1 && y <= t.cy2;
}

int comp(uint16_t p, int i) { return (p >> (5 * i)) & 31; }

uint16_t blend(uint16_t d, uint16_t f, int mode) {
    int out[3];
    for (int i = 0; i < 3; i++) {
        int b = comp(d, i), s = comp(f, i);
        int r = mode == 0 ? (b + s) / 2 : mode == 1 ? std::min(b + s, 31) : mode == 2 ? std::max(b - s, 0)
                                                                                  : std::min(b + s / 4, 31);
        out[i] = r;
    }
    return (uint16_t)(out[0] | out[1] << 5 | out[2] << 10);
}

int ftrunc(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483520.0f) return 2147483647;
    if (f <= -2147483648.0f) return INT32_MIN;
    return (int)std::trunc(f);
}

int clamp31(int v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }

}  // namespace

// ---- state -------------------------------------------------------------------------------

void RefRaster::set_scale(int s) {
    scale = s < 1 ? 1 : s > 4 ? 4 : s;
    hr.assign(scale > 1 ? (size_t)1024 * scale * 512 * scale : 0, 0);
    for (RefWide &w : wide) {
        w.px.clear();
        w.base = -1;
    }
    cur = -1;
}

void RefRaster::set_window(uint32_t w) {
    tw_mask_x = w & 31;
    tw_mask_y = (w >> 5) & 31;
    tw_off_x = (w >> 10) & 31;
    tw_off_y = (w >> 15) & 31;
}

void RefRaster::configure_wide(int width, int offset) {
    if (width != wide_w || width <= 0) {
        for (RefWide &w : wide) {
            w.px.clear();
            w.base = -1;
        }
        cur = -1;
    }
    wide_w = width > 0 ? width : 0;
    wide_off = width > 0 ? offset : 0;
}

void RefRaster::set_target(int base) {
    cur_base = base;
    cur = -1;
    if (wide_w <= 0) return;
    for (int i = 0; i < 4; i++)
        if (!wide[i].px.empty() && wide[i].base == base) {
            cur = i;
            return;
        }
    for (int i = 0; i < 4; i++)
        if (wide[i].px.empty()) {
            wide[i].px.assign((size_t)scale * wide_w * scale * 512, 0);
            wide[i].base = base;
            cur = i;
            return;
        }
}

void RefRaster::upload(int x, int y, int w, int h, const uint16_t *p) {
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) {
            int vx = (x + j) & 1023, vy = (y + i) & 511;
            vram[vy * 1024 + vx] = p[i * w + j];
            if (scale > 1)
                for (int a = 0; a < scale; a++)
                    for (int b = 0; b < scale; b++)
                        hr[(size_t)(vy * scale + a) * 1024 * scale + vx * scale + b] = p[i * w + j];
        }
}

// ---- shared pieces -------------------------------------------------------------------------

namespace {

struct Ctx {
    RefRaster *r;
    std::vector<Target> targets;   // VRAM, shadow, wide in that order
    int64_t wide_shift = 0;
};

Ctx make_ctx(RefRaster &r) {
    Ctx c;
    c.r = &r;
    c.targets.push_back({r.vram.data(), 1024, 512, 1, r.clip[0], r.clip[1], r.clip[2], r.clip[3], true});
    int64_t s = r.scale;
    if (s > 1)
        c.targets.push_back({r.hr.data(), 1024 * s, 512 * s, s, s * r.clip[0], s * r.clip[1],
                             s * (r.clip[2] + 1) - 1, s * (r.clip[3] + 1) - 1, false});
    if (r.cur >= 0) {
        c.targets.push_back({r.wide[r.cur].px.data(), s * r.wide_w, s * 512, s, s * r.pad_l, s * r.clip[1],
                             s * (r.wide_w - r.pad_r) - 1, s * (r.clip[3] + 1) - 1, false});
        c.wide_shift = r.view_shift + r.wide_off - r.cur_base;
    }
    return c;
}

// Untextured pixel.
void put_plain(RefRaster &r, const Target &t, int64_t x, int64_t y, uint16_t c) {
    if (!inside(t, x, y)) return;
    uint16_t &d = t.px[y * t.w + x];
    if (r.mask_check && (d & 0x8000)) return;
    uint16_t out = r.semi_on ? blend(d, c, r.semi_mode) : c;
    if (r.mask_set) out |= 0x8000;
    d = out;
}

void put_texel(RefRaster &r, const Target &t, int64_t x, int64_t y, uint16_t c, bool tbit) {
    if (!inside(t, x, y)) return;
    uint16_t &d = t.px[y * t.w + x];
    if (r.mask_check && (d & 0x8000)) return;
    uint16_t out = (r.semi_on && tbit) ? blend(d, c, r.semi_mode) : c;
    if (tbit || r.mask_set) out |= 0x8000;
    d = out;
}

uint16_t fetch(const RefRaster &r, int u, int v, int page, int cx, int cy) {
    if (r.tw_mask_x || r.tw_mask_y) {
        u = (u & ~(r.tw_mask_x << 3)) | ((r.tw_off_x & r.tw_mask_x) << 3);
        v = (v & ~(r.tw_mask_y << 3)) | ((r.tw_off_y & r.tw_mask_y) << 3);
    }
    int row = (v + ((page & 16) ? 256 : 0)) % 512;
    int base = (page & 15) * 64;
    int depth = (page >> 7) & 3;
    auto at = [&](int x, int y) { return r.vram[(size_t)(y % 512) * 1024 + (x % 1024)]; };
    if (depth == 0) {
        int idx = (at(base + u / 4, row) >> (4 * (u % 4))) & 15;
        return at(cx + idx, cy & 511);
    }
    if (depth == 1) {
        int idx = (at(base + u / 2, row) >> (8 * (u % 2))) & 255;
        return at(cx + idx, cy & 511);
    }
    return at(base + u, row);
}

uint16_t fetch_filtered(const RefRaster &r, float u, float v, int page, int cx, int cy) {
    int iu = ftrunc(std::floor(u)), iv = ftrunc(std::floor(v));
    int fu = ftrunc((u - (float)iu) * 256.0f), fv = ftrunc((v - (float)iv) * 256.0f);
    int rx = std::min(std::abs(fu - 128), 128), ry = std::min(std::abs(fv - 128), 128);
    int us[2] = {iu & 255, (iu + (fu >= 128 ? 1 : -1)) & 255};
    int vs[2] = {iv & 255, (iv + (fv >= 128 ? 1 : -1)) & 255};
    if (!(r.tw_mask_x || r.tw_mask_y)) {
        for (int &a : us) a = std::max(std::min(a, r.uv_lim[2]), r.uv_lim[0]);
        for (int &a : vs) a = std::max(std::min(a, r.uv_lim[3]), r.uv_lim[1]);
    }
    uint16_t t0 = fetch(r, us[0], vs[0], page, cx, cy);
    if (!t0) return 0;
    uint16_t t[4] = {t0, fetch(r, us[1], vs[0], page, cx, cy), fetch(r, us[0], vs[1], page, cx, cy),
                     fetch(r, us[1], vs[1], page, cx, cy)};
    int64_t wt[4] = {(256 - rx) * (256 - ry), rx * (256 - ry), (256 - rx) * ry, (int64_t)rx * ry};
    int64_t sum = 0, m = 0, acc[3] = {0, 0, 0};
    for (int i = 0; i < 4; i++) {
        if (!t[i]) continue;
        sum += wt[i];
        if (t[i] & 0x8000) m += wt[i];
        for (int c = 0; c < 3; c++) acc[c] += wt[i] * comp(t[i], c);
    }
    uint16_t out = (uint16_t)(acc[0] / sum | (acc[1] / sum) << 5 | (acc[2] / sum) << 10);
    return m * 2 >= sum ? out | 0x8000 : out;
}

uint16_t modulate(uint16_t t, int mr, int mg, int mb) {
    int m[3] = {mr, mg, mb}, c[3];
    for (int i = 0; i < 3; i++) c[i] = std::min(31, comp(t, i) * m[i] / 16);
    return (uint16_t)(c[0] | c[1] << 5 | c[2] << 10);
}

float filter_offset(int64_t s) { return 0.5f / (float)s - 0.015625f; }

void page_limits(int lo, int hi, int *a, int *b) {
    if (std::floor(lo / 256.0) == std::floor(hi / 256.0)) {
        *a = lo & 255;
        *b = hi & 255;
    } else {
        *a = 0;
        *b = 255;
    }
}

void rect_limits(RefRaster &r, int u0, int u1, int v0, int v1) {
    int e[2][2] = {{u0, u1}, {v0, v1}};
    for (int a = 0; a < 2; a++) {
        int lo = std::min(e[a][0], e[a][1]), hi = std::max(e[a][0], e[a][1]);
        if (lo < hi) {
            if (e[a][1] > e[a][0]) hi -= 1;
            else if (e[a][1] < e[a][0]) lo += 1;
        }
        page_limits(lo, hi, &r.uv_lim[a], &r.uv_lim[a + 2]);
    }
}

int64_t round_precise(int64_t p, int64_t s) {
    int64_t v = p * s;
    return v >= 0 ? (v + 32768) / 65536 : -((32768 - v) / 65536);
}

int64_t stretch_x(const RefRaster &r, int64_t x) {
    int64_t W = r.wide_w - 2 * r.wide_off;
    float k = r.stretch_pct < 1 ? (float)r.wide_w / (float)W : (float)r.stretch_pct / 100.0f;
    float m = (float)r.cur_base + (float)W / 2.0f;
    float v = ((float)x - m) * k + m;
    return (int64_t)std::trunc(v >= 0 ? v + 0.5f : v - 0.5f);
}

bool stretching(const RefRaster &r) {
    return r.stretch_on && r.wide_w > 0 && r.backdrop && r.wide_w - 2 * r.wide_off > 0;
}

// ---- triangles ----------------------------------------------------------------------------

struct V {
    int64_t x, y;
    int u, v, cr, cg, cb;
    float q;
};

// x of the edge a->b on row y, 32.32 in 128 bits.
int64_t edge_at(const V &a, const V &b, int64_t y) {
    __int128 dx = b.x - a.x, dy = b.y - a.y;
    __int128 bias = dx > 0 ? dy - 1 : (dx < 0 ? 1 - dy : 0);
    __int128 num = dx * ((__int128)1 << 32) + bias;
    __int128 step = num / dy;   // C++ division truncates toward zero
    __int128 pos = (__int128)a.x * ((__int128)1 << 32) + 0xFFFFF800 + step * (y - a.y);
    __int128 q = pos >> 32;     // floor
    return (int64_t)q;
}

enum { K_FLAT, K_GOURAUD, K_TEX, K_STEX };

struct EdgeVals {
    int64_t x;
    int gi[3];
    float gf[3];
    float fu, fv, q, uq, vq;
};

EdgeVals edge_vals(const V &a, const V &b, int64_t y) {
    EdgeVals e;
    e.x = edge_at(a, b, y);
    float t = (float)(y - a.y) / (float)(b.y - a.y);
    int ca[3] = {a.cr, a.cg, a.cb}, cb[3] = {b.cr, b.cg, b.cb};
    for (int i = 0; i < 3; i++) {
        e.gi[i] = ca[i] + ftrunc((float)(cb[i] - ca[i]) * t);
        e.gf[i] = (float)(cb[i] - ca[i]) * t + (float)ca[i];
    }
    e.fu = (float)(b.u - a.u) * t + (float)a.u;
    e.fv = (float)(b.v - a.v) * t + (float)a.v;
    float uqa = (float)a.u * a.q, uqb = (float)b.u * b.q, vqa = (float)a.v * a.q, vqb = (float)b.v * b.q;
    e.q = (b.q - a.q) * t + a.q;
    e.uq = (uqb - uqa) * t + uqa;
    e.vq = (vqb - vqa) * t + vqa;
    return e;
}

struct TriArgs {
    int kind;
    uint16_t colour;
    int clut_x, clut_y, page, raw, persp;
};

void raster_tri(RefRaster &r, const Target &t, V v[3], const TriArgs &a) {
    // Order by y (stable).
    V s[3] = {v[0], v[1], v[2]};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j + 1 < 3 - i; j++)
            if (s[j + 1].y < s[j].y) std::swap(s[j], s[j + 1]);
    if (s[0].y == s[2].y) return;
    int64_t minx = std::min({s[0].x, s[1].x, s[2].x}) - 1, maxx = std::max({s[0].x, s[1].x, s[2].x}) + 1;
    int64_t y0 = std::max(s[0].y, std::max<int64_t>(t.cy1, 0)), y1 = std::min(s[2].y, std::min(t.cy2 + 1, t.h));
    int64_t x0 = std::max(minx, std::max<int64_t>(t.cx1, 0)), x1 = std::min(maxx, std::min(t.cx2 + 1, t.w));
    float off = filter_offset(t.s);
    for (int64_t y = y0; y < y1; y++) {
        EdgeVals el = edge_vals(s[0], s[2], y);
        EdgeVals es = y < s[1].y ? edge_vals(s[0], s[1], y) : edge_vals(s[1], s[2], y);
        EdgeVals L = el.x <= es.x ? el : es, R = el.x <= es.x ? es : el;
        for (int64_t x = x0; x < x1; x++) {
            if (x < L.x || x >= R.x) continue;   // the pixel's own coverage test
            if (a.kind == K_FLAT) {
                put_plain(r, t, x, y, a.colour);
                continue;
            }
            float sp = (float)(x - L.x) / (float)(R.x - L.x);
            if (a.kind == K_GOURAUD) {
                int c[3];
                for (int i = 0; i < 3; i++) c[i] = clamp31(L.gi[i] + ftrunc((float)(R.gi[i] - L.gi[i]) * sp));
                put_plain(r, t, x, y, (uint16_t)(c[0] | c[1] << 5 | c[2] << 10));
                continue;
            }
            float u = (R.fu - L.fu) * sp + L.fu, vv = (R.fv - L.fv) * sp + L.fv;
            if (a.persp) {
                float q = (R.q - L.q) * sp + L.q;
                if (q > 1e-12f) {
                    u = ((R.uq - L.uq) * sp + L.uq) / q;
                    vv = ((R.vq - L.vq) * sp + L.vq) / q;
                }
            }
            uint16_t tex = r.filter ? fetch_filtered(r, u + off, vv + off, a.page, a.clut_x, a.clut_y)
                                    : fetch(r, ftrunc(u) & 255, ftrunc(vv) & 255, a.page, a.clut_x, a.clut_y);
            if (!tex) continue;
            uint16_t c;
            if (a.raw) c = tex & 0x7FFF;
            else if (a.kind == K_TEX) c = modulate(tex, r.mod_r, r.mod_g, r.mod_b);
            else {
                int m[3];
                for (int i = 0; i < 3; i++) m[i] = clamp31(ftrunc((R.gf[i] - L.gf[i]) * sp + L.gf[i]));
                c = modulate(tex, m[0], m[1], m[2]);
            }
            put_texel(r, t, x, y, c, tex & 0x8000);
        }
    }
}

void tri_all(RefRaster &r, V v[3], const TriArgs &a) {
    Ctx c = make_ctx(r);
    for (size_t k = 0; k < c.targets.size(); k++) {
        const Target &t = c.targets[k];
        V m[3] = {v[0], v[1], v[2]};
        bool wide = k > 0 && t.px != r.hr.data();
        for (int i = 0; i < 3; i++) {
            if (k == 0) continue;
            int64_t sh = wide ? c.wide_shift : 0;
            if (r.precise_valid) {
                m[i].x = t.s * sh + round_precise(r.px[i], t.s);
                m[i].y = round_precise(r.py[i], t.s);
            } else {
                int64_t x = (wide && stretching(r)) ? stretch_x(r, v[i].x) : v[i].x;
                m[i].x = t.s * (x + sh);
                m[i].y = t.s * v[i].y;
            }
        }
        raster_tri(r, t, m, a);
    }
    r.precise_valid = 0;
    r.persp_valid = 0;
}

void tex_tri_limits(RefRaster &r, const V v[3]) {
    int e[2][3] = {{v[0].u, v[1].u, v[2].u}, {v[0].v, v[1].v, v[2].v}};
    int64_t cross = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    for (int a = 0; a < 2; a++) {
        int lo = std::min({e[a][0], e[a][1], e[a][2]}), hi = std::max({e[a][0], e[a][1], e[a][2]});
        if (!r.persp_valid && cross != 0) {
            int64_t nx = e[a][0] * (v[1].y - v[2].y) + e[a][1] * (v[2].y - v[0].y) + e[a][2] * (v[0].y - v[1].y);
            int64_t ny = e[a][0] * (v[2].x - v[1].x) + e[a][1] * (v[0].x - v[2].x) + e[a][2] * (v[1].x - v[0].x);
            if ((nx == 0) != (ny == 0) && lo < hi) {
                int64_t n = (nx ? nx : ny) * (cross < 0 ? -1 : 1);
                if (n > 0) hi--;
                if (n < 0) lo++;
            }
        }
        page_limits(lo, hi, &r.uv_lim[a], &r.uv_lim[a + 2]);
    }
}

}  // namespace

void RefRaster::flat_triangle(const int x[3], const int y[3], uint16_t c) {
    V v[3];
    for (int i = 0; i < 3; i++) v[i] = V{x[i], y[i], 0, 0, 0, 0, 0, 0};
    tri_all(*this, v, TriArgs{K_FLAT, c, 0, 0, 0, 0, 0});
}

void RefRaster::gouraud_triangle(const int x[3], const int y[3], const uint16_t c[3]) {
    V v[3];
    for (int i = 0; i < 3; i++) v[i] = V{x[i], y[i], 0, 0, c[i] & 31, (c[i] >> 5) & 31, (c[i] >> 10) & 31, 0};
    tri_all(*this, v, TriArgs{K_GOURAUD, 0, 0, 0, 0, 0, 0});
}

static bool collinear(const int x[3], const int y[3]) {
    return (int64_t)(y[2] - y[0]) * (x[1] - x[0]) == (int64_t)(x[2] - x[0]) * (y[1] - y[0]);
}

void RefRaster::textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3],
                                  int clut_x, int clut_y, int page) {
    V vv[3];
    for (int i = 0; i < 3; i++) vv[i] = V{x[i], y[i], u[i], v[i], 0, 0, 0, q[i]};
    if (collinear(x, y)) {
        precise_valid = persp_valid = 0;
        return;
    }
    if (filter) tex_tri_limits(*this, vv);
    tri_all(*this, vv, TriArgs{K_TEX, 0, clut_x, clut_y, page, raw, persp_valid});
}

void RefRaster::shaded_textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3],
                                         const uint32_t c[3], int clut_x, int clut_y, int page, int raw_arg) {
    V vv[3];
    for (int i = 0; i < 3; i++)
        vv[i] = V{x[i], y[i], u[i], v[i], (int)((c[i] >> 3) & 31), (int)((c[i] >> 11) & 31),
                  (int)((c[i] >> 19) & 31), q[i]};
    if (collinear(x, y)) {
        precise_valid = persp_valid = 0;
        return;
    }
    if (filter) tex_tri_limits(*this, vv);
    tri_all(*this, vv, TriArgs{K_STEX, 0, clut_x, clut_y, page, raw_arg, persp_valid});
}

// ---- rectangles -------------------------------------------------------------------------------

namespace {

// Destination rectangle of a primitive on each target; mode 0 flat, 1 textured, 2 scaled.
struct Placed {
    int64_t x, y, w, h;
    bool scaled;   // sample as a scaled rectangle
};

Placed place(const RefRaster &r, const Ctx &c, size_t k, int64_t x, int64_t y, int64_t w, int64_t h, int mode,
             bool *skip) {
    const Target &t = c.targets[k];
    *skip = false;
    bool wide = k > 0 && t.px != r.hr.data();
    if (!wide) return Placed{t.s * x, t.s * y, t.s * w, t.s * h, mode == 2};
    int64_t W = r.wide_w - 2 * r.wide_off;
    if (mode == 0 && W > 0 && x <= r.cur_base && x + w >= r.cur_base + W)
        return Placed{0, t.s * y, t.s * r.wide_w, t.s * h, false};
    if (stretching(r)) {
        int64_t xs = stretch_x(r, x), xe = stretch_x(r, x + w);
        if (mode == 1 && (xe - xs <= 0 || h <= 0)) *skip = true;
        return Placed{t.s * (c.wide_shift + xs), t.s * y, t.s * (xe - xs), t.s * h, mode != 0};
    }
    return Placed{t.s * (x + c.wide_shift), t.s * y, t.s * w, t.s * h, mode == 2};
}

void rect_common(RefRaster &r, int x, int y, int w, int h, int mode, uint16_t colour, int u0, int v0, int u1,
                 int v1, int cx, int cy, int page) {
    Ctx c = make_ctx(r);
    for (size_t k = 0; k < c.targets.size(); k++) {
        const Target &t = c.targets[k];
        bool skip;
        Placed p = place(r, c, k, x, y, w, h, mode, &skip);
        if (skip || (p.scaled && (p.w < 1 || p.h < 1))) continue;
        float off = filter_offset(t.s);
        for (int64_t i = 0; i < p.h; i++)
            for (int64_t j = 0; j < p.w; j++) {
                int64_t px = p.x + j, py = p.y + i;
                if (!inside(t, px, py)) continue;
                if (mode == 0) {
                    put_plain(r, t, px, py, colour);
                    continue;
                }
                uint16_t tex;
                if (!p.scaled) {
                    tex = r.filter ? fetch_filtered(r, (float)u0 + (float)j / (float)t.s + off,
                                                    (float)v0 + (float)i / (float)t.s + off, page, cx, cy)
                                   : fetch(r, (int)((u0 + j / t.s) & 255), (int)((v0 + i / t.s) & 255), page, cx, cy);
                } else {
                    int64_t du = u1 - u0, dv = v1 - v0;
                    tex = r.filter ? fetch_filtered(r, (float)du * (float)j / (float)p.w + (float)u0 + off,
                                                    (float)dv * (float)i / (float)p.h + (float)v0 + off, page, cx, cy)
                                   : fetch(r, (int)((u0 + j * du / p.w) & 255), (int)((v0 + i * dv / p.h) & 255),
                                           page, cx, cy);
                }
                if (!tex) continue;
                uint16_t col = r.raw ? tex & 0x7FFF : modulate(tex, r.mod_r, r.mod_g, r.mod_b);
                put_texel(r, t, px, py, col, tex & 0x8000);
            }
    }
}

}  // namespace

void RefRaster::flat_rect(int x, int y, int w, int h, uint16_t c) { rect_common(*this, x, y, w, h, 0, c, 0, 0, 0, 0, 0, 0, 0); }

void RefRaster::textured_rect(int x, int y, int w, int h, int u0, int v0, int cx, int cy, int page) {
    if (filter) rect_limits(*this, u0, u0 + w, v0, v0 + h);
    rect_common(*this, x, y, w, h, 1, 0, u0, v0, u0 + w, v0 + h, cx, cy, page);
}

void RefRaster::scaled_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int page) {
    if (w < 1 || h < 1) return;
    if (filter) rect_limits(*this, u0, u1, v0, v1);
    rect_common(*this, x, y, w, h, 2, 0, u0, v0, u1, v1, cx, cy, page);
}

// ---- lines, fill, copy ----------------------------------------------------------------------

void RefRaster::line(int x0, int y0, int x1, int y1, uint16_t c0, uint16_t c1, int shaded) {
    // Collect the Bresenham points first, then colour and plot them.
    std::vector<std::pair<int, int>> pts;
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), e = dx + dy, x = x0, y = y0;
    while (true) {
        pts.push_back({x, y});
        if (x == x1 && y == y1) break;
        int e2 = 2 * e;
        if (e2 >= dy) {
            e += dy;
            x += x0 < x1 ? 1 : -1;
        }
        if (e2 <= dx) {
            e += dx;
            y += y0 < y1 ? 1 : -1;
        }
    }
    int n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
    Ctx c = make_ctx(*this);
    for (size_t k = 0; k < pts.size(); k++) {
        uint16_t col = c0;
        if (shaded) {
            int out[3];
            for (int i = 0; i < 3; i++) {
                int a = comp(c0, i), b = comp(c1, i);
                out[i] = a + (int)((int64_t)k * (b - a) / n);
            }
            col = (uint16_t)(out[0] | out[1] << 5 | out[2] << 10);
        }
        for (size_t ti = 0; ti < c.targets.size(); ti++) {
            const Target &t = c.targets[ti];
            bool wide = ti > 0 && t.px != hr.data();
            int64_t bx = t.s * (pts[k].first + (wide ? c.wide_shift : 0)), by = t.s * pts[k].second;
            for (int64_t a = 0; a < t.s; a++)
                for (int64_t b = 0; b < t.s; b++) put_plain(*this, t, bx + b, by + a, col);
        }
    }
}

void RefRaster::fill(int x, int y, int w, int h, uint16_t c) {
    x &= 1023;
    y &= 511;
    if (w <= 0 || h <= 0) return;
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) vram[((y + i) % 512) * 1024 + (x + j) % 1024] = c;
    if (scale > 1) {
        int64_t W = 1024 * scale, H = 512 * scale;
        for (int64_t i = scale * y; i < scale * (y + h); i++)
            for (int64_t j = scale * x; j < scale * (x + w); j++) hr[(i % H) * W + (j % W)] = c;
    }
}

void RefRaster::copy(int sx, int sy, int dx, int dy, int w, int h) {
    if (w <= 0 || h <= 0) return;
    int64_t S = scale, W = 1024 * S, H = 512 * S;
    for (int i = 0; i < h; i++) {
        std::vector<uint16_t> row(w), blocks((size_t)(S * S * w));
        int srow = (sy + i) & 511, drow = (dy + i) & 511;
        for (int j = 0; j < w; j++) {
            int scol = (sx + j) & 1023;
            row[j] = vram[srow * 1024 + scol];
            if (S > 1)
                for (int a = 0; a < S; a++)
                    for (int b = 0; b < S; b++)
                        blocks[(a * S + b) * w + j] = hr[((S * srow + a) % H) * W + (S * scol + b) % W];
        }
        for (int j = 0; j < w; j++) {
            int dcol = (dx + j) & 1023;
            uint16_t &d = vram[drow * 1024 + dcol];
            if (mask_check && (d & 0x8000)) continue;
            d = row[j] | (mask_set ? 0x8000 : 0);
            if (S > 1)
                for (int a = 0; a < S; a++)
                    for (int b = 0; b < S; b++)
                        hr[((S * drow + a) % H) * W + (S * dcol + b) % W] =
                            blocks[(a * S + b) * w + j] | (mask_set ? 0x8000 : 0);
        }
    }
}
