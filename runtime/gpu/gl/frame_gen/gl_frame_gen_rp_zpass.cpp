// Generation by reprojection, its classification: every triangle of a real frame's list becomes
// z-pass vertices of one class (static, warped with a depth and a view, kept, needle, far
// background), from the fit's vertex records and per-view estimates of each view's projection.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl_frame_gen_internal.h"
#include "gl_frame_gen_rp.h"
#include "gl_recorder.h"

namespace {

// One vertex array for both lists. Each build starts again at vertex 0 and overwrites the previous
// result, so that must be uploaded first.
float *s_rp_v;
uint32_t s_rp_vcap;   // floats
// A vertex of the newer list by its source key, with the state and view of its mark.
// rp_build_secondary sorts these to look up the other list's vertices.
struct RpKey {
    uint32_t key;
    uint8_t state;
    int8_t view;
};
RpKey *s_rp_vm;
uint32_t s_rp_vmcap;
// One flag per triangle of the newer list, set by fg_hud_match in rp_build_primary and kept for
// rp_needles.
uint8_t *s_rp_needle;
uint32_t s_rp_needle_cap, s_rp_needle_n;
uint8_t *s_rp_needle2;   // the other list's
uint32_t s_rp_needle2_cap;
// Scratch room for the ratios rp_pz_scale sorts.
float *s_rp_pzr;
uint32_t s_rp_pzr_cap;
float s_rp_pzs_last = 1.0f;

// Grows an array to at least want elements (only grows); 0 when it cannot.
template <class T> int grow(T *&a, uint32_t &cap, uint32_t want) {
    // Elements move by realloc, so T must be plain data. On failure the old array and its capacity
    // stay valid.
    if (want <= cap) return 1;
    void *p = std::realloc(a, sizeof(T) * want);
    if (!p) return 0;
    a = static_cast<T *>(p);
    cap = want;
    return 1;
}

int push(uint32_t *n, float x, float y, float iz, int cls, int view) {
    // Starts at 327680 floats, which is 65536 vertices of five, and doubles from there. Growing
    // can move the array, so rp_vertices should be asked for only after a build.
    if ((*n + 1) * RP_VERTEX_FLOATS > s_rp_vcap &&
        !grow(s_rp_v, s_rp_vcap, s_rp_vcap ? 2 * s_rp_vcap : 327680u))
        return 0;
    float *v = s_rp_v + (size_t)*n * RP_VERTEX_FLOATS;
    v[0] = x, v[1] = y, v[2] = iz, v[3] = (float)cls, v[4] = (float)view;
    ++*n;
    return 1;
}

// The triangle's three vertices (z-target pixels: twice the display-relative position, the x
// offset included), one class, view and per-vertex inverse depth.
int push_tri(uint32_t *n, const FgPrim &p, float shift, int cls, int view, const float iz[3]) {
    // With sx 10 and a shift of 4 the z-target x is 2 * (10 + 4) = 28. The shift goes to x only.
    for (int k = 0; k < 3; ++k)
        if (!push(n, 2 * (p.sx[k] + shift), 2 * p.sy[k], iz[k], cls, view)) return 0;
    return 1;
}

int push_flat(uint32_t *n, const FgPrim &p, float shift, int cls, int view) {
    // Far background gets a tiny but non-zero inverse depth, as if a million units away, and keeps
    // its view. The other classes get depth and view 0.
    const float far = cls == RP_FAR ? 1e-6f : 0.0f, iz[3] = {far, far, far};
    return push_tri(n, p, shift, cls, cls == RP_FAR ? view : 0, iz);
}

}  // namespace

int rp_push_quad(uint32_t *n, float x0, float y0, float x1, float y1) {
    // Two whole triangles sharing the diagonal from (x1, y0) to (x0, y1), because draw_z steps
    // through the array three vertices at a time.
    const float q[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto &c : q)
        if (!push(n, c[0], c[1], 0, RP_STATIC, 0)) return 0;
    return 1;
}

// Compares instead of subtracting: a difference cut down to int would make 0.4 and 0.9 equal.
int rp_float_cmp(const void *a, const void *b) {
    const float x = *static_cast<const float *>(a), y = *static_cast<const float *>(b);
    return x < y ? -1 : y < x ? 1 : 0;
}

// Only the key counts. Entries with the same key compare equal, so which of them a search returns
// is not defined.
int rp_vm_cmp(const void *a, const void *b) {
    const uint32_t x = static_cast<const RpKey *>(a)->key, y = static_cast<const RpKey *>(b)->key;
    return x < y ? -1 : y < x ? 1 : 0;
}

namespace {

// The range is tested before the view is used as an index, so a mark's negative view can be passed
// in directly.
int fit_ok(const RpPair &p, int v) { return v >= 0 && v < 4 && (uint32_t)v < p.fit->views && p.fit->view[v].ok; }
int est_ok(const RpPair &p, int v) { return v >= 0 && v < 4 && p.est[v][3] > 0; }

// The fit view whose key is the triangle's view key (valid fits only), -1 none.
int view_of_key(const RpPair &p, uint32_t key) {
    // Views past the fourth are ignored, as est and big have four entries.
    for (uint32_t v = 0; v < p.fit->views && v < 4; ++v)
        if (p.fit->view[v].ok && p.fit->view[v].id == key) return (int)v;
    return -1;
}

// Either side is enough, in guest pixels: a strip 97 wide and 10 high is large, a 96 x 64 triangle
// is not.
int large(const FgPrim &t) {
    const float w = std::max({t.sx[0], t.sx[1], t.sx[2]}) - std::min({t.sx[0], t.sx[1], t.sx[2]});
    const float h = std::max({t.sy[0], t.sy[1], t.sy[2]}) - std::min({t.sy[0], t.sy[1], t.sy[2]});
    return w > 96 || h > 64;
}

// Both sides must be within the limit. This is not the opposite of large: a triangle 120 x 40 is
// both.
int small_extent(const FgPrim &t) {
    const float w = std::max({t.sx[0], t.sx[1], t.sx[2]}) - std::min({t.sx[0], t.sx[1], t.sx[2]});
    const float h = std::max({t.sy[0], t.sy[1], t.sy[2]}) - std::min({t.sy[0], t.sy[1], t.sy[2]});
    return w <= 160 && h <= 120;
}

// True when at least one vertex has a source key; the other two may lack one.
int has_key(const FgPrim &t) { return t.src[0] || t.src[1] || t.src[2]; }
float draw_area(const FgPrim &t) { return (t.x2 - t.x1) * (t.y2 - t.y1); }

int is_triangle(int op) {
    return op == RTH_FLAT_TRIANGLE || op == RTH_GOURAUD_TRIANGLE || op == RTH_TEXTURED_TRIANGLE ||
           op == RTH_SHADED_TEXTURED_TRIANGLE || op == RTH_PROJECTED_TRIANGLE;
}
int is_rect(int op) { return op == RTH_FLAT_RECT || op == RTH_TEXTURED_RECT || op == RTH_TEXTURED_RECT_SCALED; }

uint16_t op_of(const FgList &l, uint32_t e, const int32_t **payload) {
    const uint8_t *rec = l.bytes + l.offsets[e];
    uint16_t op;
    // The op is the record's first two bytes, copied because the record may not be aligned. The
    // payload starts at byte 8 and points into the list, so it lasts only as long as the list's
    // bytes.
    std::memcpy(&op, rec, 2);
    *payload = reinterpret_cast<const int32_t *>(rec + 8);
    return op;
}

uint32_t prim_of(const FgList &l, uint32_t e) {
    // No map, an entry past its end or an index past the triangles all give 0xFFFFFFFF, and the
    // callers skip such an entry.
    const uint32_t pi = l.map && e < l.map_cap ? l.map[e] : 0xFFFFFFFFu;
    return pi < l.prims.count ? pi : 0xFFFFFFFFu;
}

// The rectangle record's quad, display-relative, in z-target pixels.
int push_rect(uint32_t *n, const FgList &l, const int32_t *a, float shift) {
    // The payload is x, y, width and height; taking off the list's own origin makes the position
    // display-relative.
    const float x = (float)(a[0] - l.x) + shift, y = (float)(a[1] - l.y);
    return rp_push_quad(n, 2 * x, 2 * y, 2 * (x + (float)a[2]), 2 * (y + (float)a[3]));
}

// One triangle of the newer list: its class, view and inverse depths.
void classify(const RpPair &p, uint32_t pi, float k, int *cls, int *view, float iz[3]) {
    // The cases run from the best evidence to the weakest, and the first that fits decides. k
    // turns dz into the units of the vertices' own z.
    const FgPrim &t = p.newer->prims.p[pi];
    const FgMark *m = p.marks + 3 * pi;
    const int needle = s_rp_needle[pi] != 0, flat = needle ? RP_NEEDLE : RP_STATIC;
    *view = 0;
    iz[0] = iz[1] = iz[2] = 0;
    const int car = rp_is_car(&p.newer->prims, p.marks, p.fit, pi);
    // -100 means no usable vertex yet, which keeps it apart from a usable vertex whose view is
    // negative.
    int usable[3], cand = -100, all = 1, common = 1;
    for (int j = 0; j < 3; ++j) {
        // State 2 counts as usable only when rp_is_car says no. A z of at least 1 keeps the
        // division below away from zero and the inverse depth at 1 or less.
        usable[j] = (m[j].state == 1 || (m[j].state == 2 && !car)) && t.v[3 * j + 2] >= 1;
        if (usable[j] && cand == -100) cand = m[j].view;
        all = all && usable[j];
        common = common && m[j].view == m[0].view;
    }
    const int v0 = m[0].view;
    // All three vertices are usable and agree on a fitted view, so their own depths are taken. A
    // view too small to be big is not warped and stays flat.
    if (all && common && est_ok(p, v0) && fit_ok(p, v0)) {   // b
        if (p.big[v0]) {
            *cls = RP_WARP, *view = v0;
            for (int j = 0; j < 3; ++j) iz[j] = 1.0f / t.v[3 * j + 2];
        } else {
            *cls = flat;
        }
        return;
    }
    // Without source keys only dz can give a depth, and the view comes from the triangle's view
    // key. With k = 4, a dz of 50 is a z of 200 and an inverse depth of 0.005.
    if (!has_key(t)) {   // c
        const int v = view_of_key(p, t.view);
        if (t.dz[0] >= 1 && t.dz[1] >= 1 && t.dz[2] >= 1 && v >= 0 && est_ok(p, v) && p.big[v]) {
            *cls = RP_WARP, *view = v;
            for (int j = 0; j < 3; ++j) iz[j] = 1.0f / (t.dz[j] * k);
        } else {
            *cls = flat;
        }
        return;
    }
    // Some vertices are usable, but not enough for a depth at each corner. A large triangle moves
    // with its view as far background; a smaller one is kept.
    if (cand >= 0 && cand < 4) {   // d
        if (!p.big[cand]) {
            *cls = flat;
        } else if (large(t) && fit_ok(p, cand) && est_ok(p, cand)) {
            *cls = RP_FAR, *view = cand;
        } else {
            *cls = RP_KEEP;
        }
        return;
    }
    *cls = RP_KEEP;   // e
    if (!large(t)) return;
    int v = -1;
    // No usable vertex pointed to a view, so the first one with a view at all is taken, whatever
    // its state.
    for (int j = 0; j < 3 && v < 0; ++j) v = m[j].view >= 0 ? m[j].view : -1;
    if (v >= 0 && v < 4 && fit_ok(p, v) && est_ok(p, v)) *cls = RP_FAR, *view = v;
}

// Rectangles up to 160 x 120 and small-area or small 2-D triangles of a list, as static quads
// and triangles over everything (the newer list's needles excepted).
int push_overlays(const RpPair &p, const FgList &l, float shift, int newer, uint32_t *n) {
    // An area under 15 percent of the largest view box counts as small: below 11520 for a box of
    // 320 x 240.
    const float small = 0.15f * p.largest;
    for (uint32_t e = 0; e < l.count; ++e) {
        const int32_t *a;
        const int op = op_of(l, e, &a);
        if (is_rect(op)) {
            // Larger rectangles are not repeated, or they would cover the scene drawn after them
            // in the list.
            if (a[2] <= 160 && a[3] <= 120 && !push_rect(n, l, a, shift)) return 0;
            continue;
        }
        const uint32_t pi = is_triangle(op) ? prim_of(l, e) : 0xFFFFFFFFu;
        if (pi == 0xFFFFFFFFu) continue;
        const FgPrim &t = l.prims.p[pi];
        const float area = draw_area(t);
        // An empty or inverted box has no positive area and does not count as tiny.
        const int tiny = area > 0 && area < small;
        // A triangle with source keys is repeated only if tiny, one without keys also if small in
        // extent. The needle exception applies to the second kind, and newer guards it because the
        // flags are indexed by the newer list's triangles.
        const int overlay = has_key(t) ? tiny : (tiny || small_extent(t)) && !(newer && s_rp_needle[pi]);
        if (overlay && !push_flat(n, t, shift, RP_STATIC, 0)) return 0;
    }
    return 1;
}

}  // namespace

// Must run before either build, which read est, big and largest. It uses the newer list and its
// marks alone.
void rp_estimates(RpPair &p) {
    double sum[4][4] = {};
    const FgPrimList &pl = p.newer->prims;
    for (uint32_t i = 0; i < pl.count; ++i)
        for (int k = 0; k < 3; ++k) {
            const FgMark &m = p.marks[3 * i + k];
            const FgPrim &t = pl.p[i];
            const double X = t.v[3 * k], Y = t.v[3 * k + 1], Z = t.v[3 * k + 2], h = t.h[k];
            if (m.state != 1 || m.view < 0 || m.view > 3 || !(Z >= 1) || !(h > 0)) continue;
            double *s = sum[m.view];
            // The projection is sx = centre + X * h / Z, so each vertex gives a centre: X 100, Z
            // 500, h 300 and sx 220 give 220 - 60 = 160. The sums are averaged below.
            s[0] += t.sx[k] - X * h / Z, s[1] += t.sy[k] - Y * h / Z, s[2] += h, s[3] += 1;
        }
    for (int v = 0; v < 4; ++v) {
        const double *s = sum[v];
        // A view without a single sample gets centre 0, scale 1 and valid 0, and est_ok then turns
        // it down.
        p.est[v][0] = s[3] ? (float)(s[0] / s[3]) : 0.0f;
        p.est[v][1] = s[3] ? (float)(s[1] / s[3]) : 0.0f;
        p.est[v][2] = s[3] ? (float)(s[2] / s[3]) : 1.0f;
        p.est[v][3] = s[3] ? 1.0f : 0.0f;
    }
    p.largest = 0;
    float area[4] = {};
    for (uint32_t v = 0; v < p.fit->views && v < 4; ++v) {
        const FgFitView &f = p.fit->view[v];
        area[v] = (f.x2 - f.x1) * (f.y2 - f.y1);
        p.largest = std::max(p.largest, area[v]);
    }
    // The test for a positive area matters when no view has a box: largest is then 0, and 0 >= 0
    // would make them all big.
    for (int v = 0; v < 4; ++v) p.big[v] = area[v] > 0 && area[v] >= 0.15f * p.largest;
}

// The factor from dz to the vertices' z, taken from vertices that have both: z 400 with dz 100
// gives 4. The median keeps a few odd ratios from shifting it.
float rp_pz_scale(const FgList &l) {
    uint32_t n = 0;
    if (!grow(s_rp_pzr, s_rp_pzr_cap, 3 * l.prims.count)) return 1.0f;
    for (uint32_t i = 0; i < l.prims.count; ++i) {
        const FgPrim &t = l.prims.p[i];
        for (int k = 0; k < 3; ++k)
            if (t.src[k] && t.v[3 * k + 2] >= 1 && t.dz[k] >= 1) s_rp_pzr[n++] = t.v[3 * k + 2] / t.dz[k];
    }
    // Fewer than 16 samples are too few to rely on, so dz is used as it is.
    if (n <= 15) return 1.0f;
    std::qsort(s_rp_pzr, n, sizeof(float), rp_float_cmp);
    return s_rp_pzr[n / 2];
}

// The needles and the scale come first because classify reads both. *count is written only on
// success.
int rp_build_primary(RpPair &p, uint32_t *count) {
    const FgList &l = *p.newer;
    uint32_t n = 0;
    // Asks for one element even when the list is empty, so that the array exists when fg_hud_match
    // receives its address.
    if (!grow(s_rp_needle, s_rp_needle_cap, l.prims.count ? l.prims.count : 1)) return 0;
    fg_hud_match(&l.prims, p.other ? &p.other->prims : nullptr, 24.0f, s_rp_needle);
    s_rp_needle_n = l.prims.count;
    const float k = s_rp_pzs_last = rp_pz_scale(l);
    for (uint32_t e = 0; e < l.count; ++e) {
        const int32_t *a;
        const int op = op_of(l, e, &a);
        if (is_rect(op)) {
            // Rectangles of any size go in at their place in the list, so later triangles can
            // still cover them; push_overlays repeats the small ones at the end.
            if (!push_rect(&n, l, a, p.x_off)) return 0;
            continue;
        }
        const uint32_t pi = is_triangle(op) ? prim_of(l, e) : 0xFFFFFFFFu;
        if (pi == 0xFFFFFFFFu) continue;
        int cls, view;
        float iz[3];
        classify(p, pi, k, &cls, &view, iz);
        // Only RP_WARP carries a depth per vertex; push_flat gives the other classes one constant.
        if (cls == RP_WARP ? !push_tri(&n, l.prims.p[pi], p.x_off, cls, view, iz) : !push_flat(&n, l.prims.p[pi], p.x_off, cls, view))
            return 0;
    }
    // Comes after the whole list, because draw_z lets later static triangles cover everything
    // before them.
    if (!push_overlays(p, l, p.x_off, 1, &n)) return 0;
    if (p.other && p.other->valid &&
        !push_overlays(p, *p.other, p.x_off + (float)(p.other->wide_off - l.wide_off), 0, &n))
        return 0;
    *count = n;
    return 1;
}

// p.other must not be null. The other list has no marks of its own, so its triangles borrow states
// and views from the newer list by source key.
int rp_build_secondary(RpPair &p, uint32_t *count) {
    const FgList &nl = *p.newer, &ol = *p.other;
    if (!ol.map) return 0;
    // The other frame's own needles: where its picture is the source, they come from the newer
    // frame and are drawn again by the objects' replay (kept static, they would show twice).
    if (!grow(s_rp_needle2, s_rp_needle2_cap, ol.prims.count ? ol.prims.count : 1)) return 0;
    fg_hud_match(&ol.prims, &nl.prims, 24.0f, s_rp_needle2);
    uint32_t keys = 0;
    // Three entries per triangle is the most the loop below can write, since vertices without a
    // key are left out.
    if (!grow(s_rp_vm, s_rp_vmcap, nl.prims.count ? 3 * nl.prims.count : 1)) return 0;
    for (uint32_t i = 0; i < nl.prims.count; ++i)
        for (int k = 0; k < 3; ++k)
            if (nl.prims.p[i].src[k])
                s_rp_vm[keys++] = RpKey{nl.prims.p[i].src[k], p.marks[3 * i + k].state, p.marks[3 * i + k].view};
    std::qsort(s_rp_vm, keys, sizeof(RpKey), rp_vm_cmp);
    // Measured anew, because the factor belongs to the list whose dz it scales.
    const float k2 = rp_pz_scale(ol);
    uint32_t n = 0;
    for (uint32_t e = 0; e < ol.count; ++e) {
        const int32_t *a;
        const int op = op_of(ol, e, &a);
        if (is_rect(op)) {
            // No wide_off correction is needed, as fg_reproject calls this only when both lists
            // have the same one.
            if (!push_rect(&n, ol, a, p.x_off)) return 0;
            continue;
        }
        const uint32_t pi = is_triangle(op) ? prim_of(ol, e) : 0xFFFFFFFFu;
        if (pi == 0xFFFFFFFFu) continue;
        const FgPrim &t = ol.prims.p[pi];
        const int fv = view_of_key(p, t.view);
        float iz[3] = {0, 0, 0};
        int cls = RP_STATIC, view = 0;
        const int pz_all = t.dz[0] >= 1 && t.dz[1] >= 1 && t.dz[2] >= 1;
        if (s_rp_needle2[pi]) {
            cls = RP_NEEDLE;
        } else if (has_key(t) || !pz_all || !p.fit->views) {
            // Here the view is found vertex by vertex. If ok drops to 0, or the views disagree,
            // the triangle remains static.
            int views[3], decided = 0, ok = 1;
            for (int j = 0; j < 3 && ok && !decided; ++j) {
                if (!t.src[j] || !(t.v[3 * j + 2] >= 1)) {
                    ok = 0;
                    break;
                }
                const RpKey want{t.src[j], 0, 0};
                const RpKey *f = static_cast<const RpKey *>(std::bsearch(&want, s_rp_vm, keys, sizeof(RpKey), rp_vm_cmp));
                if (!f) {
                    // The key does not occur in the newer list, so the triangle's own view key
                    // stands in. It may be -1, which fails the test below.
                    views[j] = fv;
                } else if (f->state == 2) {
                    // One vertex of state 2 settles the whole triangle and ends the search: far
                    // background if it is large and its view is known, kept otherwise.
                    decided = 1;
                    if (large(t) && fv >= 0)
                        cls = RP_FAR, view = fv;
                    else
                        cls = RP_KEEP;
                } else {
                    views[j] = f->view;
                }
            }
            if (ok && !decided) {
                const int v = views[0];
                if (v == views[1] && v == views[2] && v >= 0 && v < 4 && fit_ok(p, v) && p.big[v]) {
                    cls = RP_WARP, view = v;
                    // The depths are the other frame's own; only the view came from the newer
                    // list.
                    for (int j = 0; j < 3; ++j) iz[j] = 1.0f / t.v[3 * j + 2];
                }
            }
        } else if (fv >= 0 && p.big[fv]) {
            // No source keys, but a dz at each corner: with k2 = 4, a dz of 25 gives an inverse
            // depth of 0.01.
            cls = RP_WARP, view = fv;
            for (int j = 0; j < 3; ++j) iz[j] = 1.0f / (t.dz[j] * k2);
        }
        if (cls == RP_WARP ? !push_tri(&n, t, p.x_off, cls, view, iz) : !push_flat(&n, t, p.x_off, cls, view)) return 0;
    }
    *count = n;
    return 1;
}

// The vertices of the latest build. The pointer holds until the next build or rp_zpass_free.
const float *rp_vertices(void) { return s_rp_v; }

// Flags in the order of the newer list's triangles, from the last rp_build_primary. Before the
// first one, and after rp_zpass_free, the count is 0 and the pointer null.
const uint8_t *rp_needles(uint32_t *count) {
    *count = s_rp_needle_n;
    return s_rp_needle;
}

// The newer list's scale; the one rp_build_secondary measures is not recorded.
float rp_last_pz_scale(void) { return s_rp_pzs_last; }

void rp_zpass_free(void) {
    std::free(s_rp_v);
    std::free(s_rp_vm);
    std::free(s_rp_needle);
    std::free(s_rp_needle2);
    s_rp_needle2 = nullptr;
    s_rp_needle2_cap = 0;
    std::free(s_rp_pzr);
    s_rp_v = nullptr, s_rp_vm = nullptr, s_rp_needle = nullptr, s_rp_pzr = nullptr;
    // The capacities must go to 0 together with the pointers: grow looks only at the capacity, and
    // an old value would make it report room in a null array.
    s_rp_vcap = s_rp_vmcap = s_rp_needle_cap = s_rp_needle_n = s_rp_pzr_cap = 0;
    s_rp_pzs_last = 1.0f;
}
