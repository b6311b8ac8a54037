// Triangle rasterisers: one edge walker for flat, Gouraud, textured and shaded textured kinds.
//
// Edges are walked in signed 32.32 fixed point; the span covers [left, right) of the two edge
// positions, rows [top, bottom), so triangles sharing an edge never draw a pixel twice.
// Attributes are interpolated in single precision, every step rounded, in a fixed order.
#include <utility>

#include "sw_pixel.h"
#include "sw_renderer.h"
#include "sw_state.h"
#include "sw_texel.h"

namespace {

// Used as a template argument, so each kind gets its own walker and the tests on K are constants
// inside it.
enum TriKind { TRI_FLAT, TRI_GOURAUD, TRI_TEXTURED, TRI_SHADED_TEXTURED };

struct TriVertex {
    int x, y;
    int u, v;
    int r, g, b;      // 5-bit components
    float q, uq, vq;  // perspective weight and u*q, v*q
};

// One triangle for all targets. fan_out rewrites only x and y between passes; texture coordinates,
// colours and weights stay the same at every scale.
struct TriPrim {
    TriVertex v[3];
    uint16_t colour;  // flat kind
    int clut_x, clut_y, texpage;
    int raw;          // write texels unmodulated
    int perspective;
};

// Values of one edge on one row.
struct EdgeAt {
    int x;
    int ir, ig, ib;          // Gouraud: truncated on the edge
    float fu, fv, fr, fg, fb;
    float q, uq, vq;
};

// Column change per row in 32.32, rounded away from zero by the bias: dx = 1 over dy = 3 gives
// (4294967296 + 2) / 3 = 1431655766, and dx = -1 its negative. dy must be positive, so a lies
// above b.
inline int64_t edge_step(const TriVertex &a, const TriVertex &b) {
    int64_t dy = (int64_t)b.y - a.y, dx = (int64_t)b.x - a.x;
    int64_t bias = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
    return (dx * 4294967296ll + bias) / dy;
}

// Adding just under one before the shift rounds up: 5.25 gives 6, while exactly 5 stays 5. The
// 0x800 held back absorbs the small excess that the rounded step gathers over the rows. The sum is
// unsigned so that overflow wraps instead of being undefined.
inline int edge_x(const TriVertex &a, int64_t step, int y) {
    uint64_t pos = (uint64_t)((int64_t)a.x * 4294967296ll) + 0xFFFFF800ull +
                   (uint64_t)step * (uint64_t)((int64_t)y - a.y);
    return (int)((int64_t)pos >> 32);
}

inline float lerp_int(int a, int b, float t) { return (float)(b - a) * t + (float)a; }
inline float lerp_float(float a, float b, float t) { return (b - a) * t + a; }
inline int clamp31(int c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

// Requires a.y < b.y unless the kind is flat, as t divides by the height. Only the fields the kind
// needs are set, and q, uq and vq only with perspective; the rest stay uninitialised and must not
// be read.
template <int K>
inline void edge_values(EdgeAt *e, const TriVertex &a, const TriVertex &b, int64_t step, int y,
                        int perspective) {
    e->x = edge_x(a, step, y);
    if (K == TRI_FLAT) return;
    float t = (float)(y - a.y) / (float)(b.y - a.y);
    if (K == TRI_GOURAUD) {
        // The difference is truncated, not the sum: from 10 to 5 at t = 0.5, -2.5 becomes -2 and
        // gives 8, where truncating 7.5 would give 7.
        e->ir = a.r + sw_trunc((float)(b.r - a.r) * t);
        e->ig = a.g + sw_trunc((float)(b.g - a.g) * t);
        e->ib = a.b + sw_trunc((float)(b.b - a.b) * t);
        return;
    }
    e->fu = lerp_int(a.u, b.u, t);
    e->fv = lerp_int(a.v, b.v, t);
    if (perspective) {
        e->q = lerp_float(a.q, b.q, t);
        e->uq = lerp_float(a.uq, b.uq, t);
        e->vq = lerp_float(a.vq, b.vq, t);
    }
    if (K == TRI_SHADED_TEXTURED) {
        e->fr = lerp_int(a.r, b.r, t);
        e->fg = lerp_int(a.g, b.g, t);
        e->fb = lerp_int(a.b, b.b, t);
    }
}

template <int K>
void raster_triangle(const SwSurface &t, const TriPrim &p) {
    const TriVertex *top = &p.v[0], *mid = &p.v[1], *bot = &p.v[2];
    // Three compare-and-swap steps sort the corners by y. The long edge then runs from top to bot,
    // and mid splits the other side in two.
    if (mid->y < top->y) std::swap(top, mid);
    if (bot->y < mid->y) std::swap(mid, bot);
    if (mid->y < top->y) std::swap(top, mid);
    if (top->y == bot->y) return;

    SwBounds bb = sw_bounds(t);
    // Clipping only narrows the loop. Each row computes its edges from y itself, so skipped rows
    // do not change the values of those drawn.
    int y_begin = top->y > bb.y1 ? top->y : bb.y1;
    int y_end = bot->y < bb.y2 ? bot->y : bb.y2;
    if (y_begin >= y_end || bb.x1 >= bb.x2) return;

    int64_t step_long = edge_step(*top, *bot);
    // A half without height gets step 0 because edge_step would divide by zero; the row loop does
    // not reach that half.
    int64_t step_upper = mid->y != top->y ? edge_step(*top, *mid) : 0;
    int64_t step_lower = bot->y != mid->y ? edge_step(*mid, *bot) : 0;
    const int persp = p.perspective;
    const int filter = (K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED) && g_sw.texture_filter;
    const float off = sw_filter_offset(t.scale);
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;

    for (int y = y_begin; y < y_end; y++) {
        EdgeAt el, es;
        edge_values<K>(&el, *top, *bot, step_long, y, persp);
        // Below mid->y the upper edge has height, and from mid->y on the lower one has, since y <
        // bot->y. So edge_values does not divide by zero here.
        if (y < mid->y) edge_values<K>(&es, *top, *mid, step_upper, y, persp);
        else edge_values<K>(&es, *mid, *bot, step_lower, y, persp);
        const EdgeAt *L = &el, *R = &es;
        // The long edge may lie on either side, so left and right are settled by position. Equal
        // columns make an empty row, and skipping them keeps span above zero.
        if (R->x < L->x) std::swap(L, R);
        if (L->x == R->x) continue;
        int x_begin = L->x > bb.x1 ? L->x : bb.x1;
        int x_end = R->x < bb.x2 ? R->x : bb.x2;
        if (x_begin >= x_end) continue;
        uint16_t *row = t.pixels + (size_t)y * t.width;
        const float span = (float)(R->x - L->x);
        int wrote = 0;
        for (int x = x_begin; x < x_end; x++) {
            if (K == TRI_FLAT) {
                wrote |= sw_put_plain(row + x, p.colour);
                continue;
            }
            // Measured from the unclipped left edge, so clipping does not shift the gradient: an
            // edge at -10 with span 40 starts at s = 0.25 in column 0.
            float s = (float)(x - L->x) / span;
            if (K == TRI_GOURAUD) {
                int r = clamp31(L->ir + sw_trunc((float)(R->ir - L->ir) * s));
                int g = clamp31(L->ig + sw_trunc((float)(R->ig - L->ig) * s));
                int b = clamp31(L->ib + sw_trunc((float)(R->ib - L->ib) * s));
                wrote |= sw_put_plain(row + x, (uint16_t)(r | g << 5 | b << 10));
                continue;
            }
            float u = lerp_float(L->fu, R->fu, s), v = lerp_float(L->fv, R->fv, s);
            if (persp) {
                // Dividing the interpolated u*q by the interpolated q corrects for depth: between
                // u = 0, q = 1 and u = 100, q = 0.5, halfway gives 25 / 0.75 = 33.3 instead of 50.
                // A q near zero or negative keeps the linear u and v.
                float q = lerp_float(L->q, R->q, s);
                if (q > 1e-12f) {
                    u = lerp_float(L->uq, R->uq, s) / q;
                    v = lerp_float(L->vq, R->vq, s) / q;
                }
            }
            // The unfiltered path wraps coordinates to 0..255, so a truncated -1 reads 255. The
            // filtered path passes fractions on, moved by the offset for this scale.
            uint16_t texel = filter ? texel_fetch_bilinear(u + off, v + off, p.texpage, p.clut_x, p.clut_y)
                                    : texel_fetch(sw_trunc(u) & 255, sw_trunc(v) & 255, p.texpage,
                                                  p.clut_x, p.clut_y);
            // Only the full value 0 is transparent; 0x8000, black with bit 15 set, is still drawn.
            if (texel == 0) continue;
            uint16_t c;
            if (p.raw) {
                c = texel & 0x7FFF;
            } else if (K == TRI_TEXTURED) {
                c = sw_modulate(texel, mr, mg, mb);
            } else {
                c = sw_modulate(texel, clamp31(sw_trunc(lerp_float(L->fr, R->fr, s))),
                                clamp31(sw_trunc(lerp_float(L->fg, R->fg, s))),
                                clamp31(sw_trunc(lerp_float(L->fb, R->fb, s))));
            }
            // The texel's own bit 15 is passed separately, since the raw path has masked it out of
            // c.
            wrote |= sw_put_texel(row + x, c, texel & 0x8000);
        }
        if (wrote) sw_note_row_written(t, y);
    }
}

// Draws into VRAM first with the integer corners, then into the scaled and wide targets where
// there are any. Both later passes start from the saved base, because the hires pass has already
// overwritten the corners in p.
template <int K>
void fan_out(TriPrim &p) {
    raster_triangle<K>(sw_target_vram(), p);
    SwSurface t;
    const int s = g_sw.scale;
    const TriPrim base = p;
    if (sw_target_hires(&t)) {
        for (int i = 0; i < 3; i++) {
            if (g_sw.precise_valid) {
                p.v[i].x = sw_precise_scaled(g_sw.precise_x16[i], s);
                p.v[i].y = sw_precise_scaled(g_sw.precise_y16[i], s);
            } else {
                p.v[i].x = base.v[i].x * s;
                p.v[i].y = base.v[i].y * s;
            }
        }
        raster_triangle<K>(t, p);
    }
    if (sw_target_wide(&t)) {
        const int sh = sw_wide_shift();
        // Stretching moves integer corners only; precise positions take the other branch and are
        // not stretched.
        const int stretch = !g_sw.precise_valid && sw_backdrop_stretch_applies();
        for (int i = 0; i < 3; i++) {
            if (g_sw.precise_valid) {
                p.v[i].x = s * sh + sw_precise_scaled(g_sw.precise_x16[i], s);
                p.v[i].y = sw_precise_scaled(g_sw.precise_y16[i], s);
            } else {
                int x = stretch ? sw_backdrop_stretch_x(base.v[i].x) : base.v[i].x;
                // With scale 2, shift 40 and x = 100 the corner lands on column 280.
                p.v[i].x = s * (sh + x);
                p.v[i].y = s * base.v[i].y;
            }
        }
        raster_triangle<K>(t, p);
    }
}

// Precise positions and perspective weights hold for a single triangle. Each draw call ends here,
// even when nothing was drawn, or the next triangle would pick up stale values.
void end_triangle(void) {
    g_sw.precise_valid = 0;
    g_sw.perspective_valid = 0;
}

inline void set_xy(TriPrim *p, int x0, int y0, int x1, int y1, int x2, int y2) {
    p->v[0].x = x0;
    p->v[0].y = y0;
    p->v[1].x = x1;
    p->v[1].y = y1;
    p->v[2].x = x2;
    p->v[2].y = y2;
}

// Shared preparation of both textured kinds; 0 when nothing is to be drawn.
int prepare_textured(TriPrim *p, const int us[3], const int vs[3]) {
    const TriVertex *v = p->v;
    // The two products are equal when the corners lie on one line, so such triangles are dropped.
    // The test uses the unscaled integer corners and therefore decides for all targets, even when
    // precise positions are present.
    int64_t a = (int64_t)(v[2].y - v[0].y) * (v[1].x - v[0].x);
    int64_t b = (int64_t)(v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (a == b) return 0;
    if (g_sw.texture_filter) {
        int xs[3] = {v[0].x, v[1].x, v[2].x}, ys[3] = {v[0].y, v[1].y, v[2].y};
        sw_tri_uv_limits(xs, ys, us, vs);
    }
    p->perspective = g_sw.perspective_valid;
    for (int i = 0; i < 3; i++) {
        p->v[i].u = us[i];
        p->v[i].v = vs[i];
        // Copied even without valid perspective; edge_values and the span loop look at the flag
        // before using the weights.
        p->v[i].q = g_sw.perspective_q[i];
        p->v[i].uq = (float)us[i] * p->v[i].q;
        p->v[i].vq = (float)vs[i] * p->v[i].q;
    }
    return 1;
}

}  // namespace

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c15) {
    TriPrim p{};
    set_xy(&p, x0, y0, x1, y1, x2, y2);
    p.colour = c15;
    fan_out<TRI_FLAT>(p);
    end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1,
                              int x2, int y2, uint16_t c2) {
    TriPrim p{};
    set_xy(&p, x0, y0, x1, y1, x2, y2);
    const uint16_t cs[3] = {c0, c1, c2};
    for (int i = 0; i < 3; i++) {
        p.v[i].r = cs[i] & 31;
        p.v[i].g = (cs[i] >> 5) & 31;
        p.v[i].b = (cs[i] >> 10) & 31;
    }
    fan_out<TRI_GOURAUD>(p);
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage) {
    TriPrim p{};
    set_xy(&p, x0, y0, x1, y1, x2, y2);
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (prepare_textured(&p, us, vs)) {
        p.clut_x = clut_x;
        p.clut_y = clut_y;
        p.texpage = texpage;
        // Here raw comes from the renderer state, while the shaded kind takes it as an argument.
        p.raw = g_sw.raw_texture;
        fan_out<TRI_TEXTURED>(p);
    }
    end_triangle();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0,
                                      int x1, int y1, int u1, int v1, uint32_t c1,
                                      int x2, int y2, int u2, int v2, uint32_t c2,
                                      int clut_x, int clut_y, int texpage, int raw) {
    TriPrim p{};
    set_xy(&p, x0, y0, x1, y1, x2, y2);
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (prepare_textured(&p, us, vs)) {
        const uint32_t cs[3] = {c0, c1, c2};
        for (int i = 0; i < 3; i++) {
            // Keeps the top five bits of each byte, red lowest: 0x804020 gives r = 4, g = 8, b =
            // 16.
            p.v[i].r = (cs[i] >> 3) & 31;
            p.v[i].g = (cs[i] >> 11) & 31;
            p.v[i].b = (cs[i] >> 19) & 31;
        }
        p.clut_x = clut_x;
        p.clut_y = clut_y;
        p.texpage = texpage;
        p.raw = raw;
        fan_out<TRI_SHADED_TEXTURED>(p);
    }
    end_triangle();
}
