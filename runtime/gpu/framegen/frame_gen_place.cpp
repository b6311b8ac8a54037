// Placement: every vertex of the fitted list moved to a fraction t of the camera motion (its
// object's own motion for an object), neighbours filled from the edges they lie on or the
// primitives they share, coincident vertices welded, and the margins the motion uncovers.
#include "frame_gen_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Only these two states get a displacement from their own 3D position; neighbours borrow theirs
// from placed vertices.
int is_placed(const FgMark &m) { return m.state == FG_MARK_CAMERA || m.state == FG_MARK_OBJECT; }

// Sums of displacements keyed by a position rounded to 1/16 pixel, open addressing.
struct PosTable {
    // dx and dy are running sums and n their count, so the reader divides to get the mean.
    struct Slot {
        int64_t kx, ky;
        double dx, dy;
        uint32_t n;
        uint8_t used;
    };
    std::vector<Slot> slots;
    uint32_t mask = 0;

    // The size is a power of two, as the mask needs, and at least twice the items: 100 items give
    // 256 slots. At least half the slots therefore stay empty, which is what ends the probing in
    // find, so items must not be less than the number of distinct keys inserted.
    explicit PosTable(size_t items) {
        size_t size = 64;
        while (size < 2 * items) size *= 2;
        slots.assign(size, Slot{});
        mask = (uint32_t)(size - 1);
    }
    Slot *find(int64_t kx, int64_t ky, int insert) {
        // The hash sees only the low 32 bits of each key; the full comparison below separates keys
        // that collide.
        uint32_t h = ((uint32_t)kx * 73856093u ^ (uint32_t)ky * 19349663u) & mask;
        for (;; h = (h + 1) & mask) {
            Slot &s = slots[h];
            if (!s.used) {
                if (!insert) return nullptr;
                s = Slot{kx, ky, 0, 0, 0, 1};
                return &s;
            }
            if (s.kx == kx && s.ky == ky) return &s;
        }
    }
};

// The position in 1/16 pixel, rounded half away from zero as lround rounds (inline: the library
// call was a fifth of placement).
int64_t key16(float v) {
    const double x = (double)v * 16.0;
    if (!(std::fabs(x) < 4.5e15)) return (int64_t)std::lround(x);   // huge or not finite
    const int64_t i = (int64_t)x;   // truncated; x - i is exact at this size
    const double f = x - (double)i;
    // For x = -2.5, i is -2 and f is -0.5, so the result is -3.
    return i + (f >= 0.5) - (f <= -0.5);
}

// Cells are 16 pixels wide, so 100 falls in cell 6. Positions outside the range share the border
// cells, which keeps the grid index within its 193 cells a side.
int cell_of(float v) { return std::clamp((int)std::floor(v / 16.0f), -64, 128); }

// r is the whole rotation of the view, rt and tt the part done at t. At t = 0 they are the
// identity and zero, at t = 1 the full motion.
void view_motion(const FgFitView &v, double t, double r[9], double rt[9], double tt[3]) {
    double qt[4];
    fg_q_to_m(v.q, r);
    fg_q_partial(v.q, t, qt);
    fg_q_to_m(qt, rt);
    for (int k = 0; k < 3; ++k) tt[k] = t * v.t[k];
}

void place(const FgPrimList *to, FgFit *fit, const FgMark *marks, double t, float *px, float *py, float *margins) {
    const uint32_t nv = 3 * to->count;
    double r[FG_MAX_VIEWS][9], rt[FG_MAX_VIEWS][9], tt[FG_MAX_VIEWS][3];
    for (uint32_t v = 0; v < fit->views; ++v) view_motion(fit->view[v], t, r[v], rt[v], tt[v]);
    std::vector<float> dx(nv, 0.0f), dy(nv, 0.0f);
    uint32_t clamped = 0, guessed = 0;
    for (uint32_t i = 0; i < nv; ++i) {
        const FgMark &m = marks[i];
        // A vertex skipped here keeps a displacement of zero.
        if (!is_placed(m) || m.view < 0 || (uint32_t)m.view >= fit->views) continue;
        const FgPrim &p = to->p[i / 3];
        const int k = (int)(i % 3);
        const double v[3] = {p.v[3 * k], p.v[3 * k + 1], p.v[3 * k + 2]};
        // The projection below divides by this depth.
        if (v[2] < 1) continue;
        double P[3];
        if (m.state == FG_MARK_CAMERA) {
            const double *R = r[m.view], *Rt = rt[m.view], *T = fit->view[m.view].t;
            double d[3] = {v[0] - T[0], v[1] - T[1], v[2] - T[2]}, back[3];
            // R is used transposed, which undoes the full motion; the partial motion is then
            // applied to the result. At t = 1 the vertex lands on itself, at t = 0 on its place
            // before the motion.
            for (int a = 0; a < 3; ++a) back[a] = R[a] * d[0] + R[3 + a] * d[1] + R[6 + a] * d[2];
            for (int a = 0; a < 3; ++a)
                P[a] = Rt[3 * a] * back[0] + Rt[3 * a + 1] * back[1] + Rt[3 * a + 2] * back[2] + tt[m.view][a];
        } else {
            // The mark holds the object vertex's other position, and t runs in a straight line
            // from there to the list's own.
            const double s[3] = {m.x, m.y, m.z};
            for (int a = 0; a < 3; ++a) P[a] = s[a] + (v[a] - s[a]) * t;
        }
        // The new depth may not fall under a quarter of the old one or under 16: an old depth of
        // 200 gives a floor of 50. Vertices that hit the floor are counted, and fit_lists rejects
        // the fit if there are any.
        const double h = p.h[k], near = 0.25 * v[2], zmin = near > 16.0 ? near : 16.0;   // fmax, inline
        if (P[2] < zmin) clamped++;
        const double z = std::fmax(zmin, P[2]);
        // Only the difference of two projections is kept, so the screen offset cancels. With h =
        // 256, x = 100 at depth 400 projects to 64; at depth 320 it projects to 80, a displacement
        // of 16.
        dx[i] = (float)(P[0] * h / z - v[0] * h / v[2]);
        dy[i] = (float)(P[1] * h / z - v[1] * h / v[2]);
    }

    // Neighbours on the edges between two placed vertices take the edge's interpolation.
    std::vector<uint32_t> nb;
    for (uint32_t i = 0; i < nv; ++i)
        if (marks[i].state == FG_MARK_NEIGHBOUR) nb.push_back(i);
    // Cells -64 to 128 make 193 a side, so this must change together with the clamp in cell_of.
    const int span = 193;
    static thread_local std::vector<int> head;   // kept from call to call: it is large
    // head holds the first entry of nb in a cell, next the one after it, and -1 ends the chain.
    // The grid outlives the call, so the old chains must be cleared here.
    head.assign((size_t)span * span, -1);
    std::vector<int> next(nb.size(), -1);
    for (size_t j = 0; j < nb.size(); ++j) {
        const FgPrim &p = to->p[nb[j] / 3];
        int cx = cell_of(p.sx[nb[j] % 3]) + 64, cy = cell_of(p.sy[nb[j] % 3]) + 64;
        next[j] = head[(size_t)cy * span + cx];
        head[(size_t)cy * span + cx] = (int)j;
    }
    // An edge counts only when it passes within 0.75 pixel of the vertex; each closer edge lowers
    // the limit, so the nearest one wins.
    std::vector<float> best(nb.size(), 0.75f);
    std::vector<uint8_t> on_edge(nb.size(), 0);
    for (uint32_t i = 0; i < to->count && !nb.empty(); ++i) {
        const FgPrim &p = to->p[i];
        for (int e = 0; e < 3; ++e) {
            const uint32_t a = 3 * i + e, b = 3 * i + (e + 1) % 3;
            if (!is_placed(marks[a]) || !is_placed(marks[b])) continue;
            const float ax = p.sx[e], ay = p.sy[e], bx = p.sx[(e + 1) % 3], by = p.sy[(e + 1) % 3];
            const float ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
            if (len2 < 1.0f) continue;
            const int x0 = cell_of(std::min(ax, bx)), x1 = cell_of(std::max(ax, bx));
            const int y0 = cell_of(std::min(ay, by)), y1 = cell_of(std::max(ay, by));
            // Edges spanning too many cells are left out to bound the walk: 64 by 64 cells still
            // pass, 65 by 65 do not.
            if ((int64_t)(x1 - x0 + 1) * (y1 - y0 + 1) > 4096) continue;
            const float len = std::sqrt(len2);
            for (int cy = y0; cy <= y1; ++cy)
                for (int cx = x0; cx <= x1; ++cx)
                    for (int j = head[(size_t)(cy + 64) * span + cx + 64]; j >= 0; j = next[j]) {
                        const FgPrim &q = to->p[nb[j] / 3];
                        const float vx = q.sx[nb[j] % 3] - ax, vy = q.sy[nb[j] % 3] - ay;
                        // u is the position along the edge. For an edge from (0, 0) to (10, 0) and
                        // a vertex at (4, 0.5), u is 0.4 and the distance 0.5, so the vertex takes
                        // a's motion plus 40% of the way to b's.
                        const float u = (vx * ex + vy * ey) / len2;
                        if (!(u > 0.0f && u < 1.0f)) continue;
                        const float dist = std::fabs(vx * ey - vy * ex) / len;
                        if (!(dist < best[j])) continue;
                        best[j] = dist;
                        on_edge[j] = 1;
                        dx[nb[j]] = dx[a] + (dx[b] - dx[a]) * u;
                        dy[nb[j]] = dy[a] + (dy[b] - dy[a]) * u;
                    }
        }
    }

    // The other neighbours: the mean motion of the primitives they belong to.
    size_t rest = 0;
    for (size_t j = 0; j < nb.size(); ++j) rest += !on_edge[j];
    if (rest) {
        std::vector<uint8_t> remaining(nv, 0);
        for (size_t j = 0; j < nb.size(); ++j)
            if (!on_edge[j]) remaining[nb[j]] = 1;
        // Only the remaining vertices insert keys, so rest is enough room.
        PosTable table(rest);
        for (uint32_t i = 0; i < to->count; ++i) {
            const uint32_t b = 3 * i;
            if (!remaining[b] && !remaining[b + 1] && !remaining[b + 2]) continue;
            double mx = 0, my = 0;
            int n = 0;
            for (int k = 0; k < 3; ++k)
                if (is_placed(marks[b + k])) {
                    mx += dx[b + k];
                    my += dy[b + k];
                    n++;
                }
            if (!n) continue;
            mx /= n;
            my /= n;
            int spread = 0;
            for (int k = 0; k < 3; ++k)
                if (is_placed(marks[b + k])) {
                    double ex = dx[b + k] - mx, ey = dy[b + k] - my;
                    spread |= ex * ex + ey * ey > 1.0;
                }
            guessed += (uint32_t)spread;
            for (int k = 0; k < 3; ++k) {
                if (!remaining[b + k]) continue;
                // Sums are kept by screen position, not by vertex, so a vertex whose own primitive
                // has no placed corner can still get a motion from another primitive that touches
                // the same point.
                PosTable::Slot *s = table.find(key16(to->p[i].sx[k]), key16(to->p[i].sy[k]), 1);
                s->dx += mx;
                s->dy += my;
                s->n++;
            }
        }
        // The means can be read only after every primitive has added its share. A position not
        // found keeps zero.
        for (uint32_t i = 0; i < nv; ++i) {
            if (!remaining[i]) continue;
            PosTable::Slot *s = table.find(key16(to->p[i / 3].sx[i % 3]), key16(to->p[i / 3].sy[i % 3]), 0);
            if (s && s->n) {
                dx[i] = (float)(s->dx / s->n);
                dy[i] = (float)(s->dy / s->n);
            }
        }
    }

    // Welding: one displacement per view and position, so shared corners stay shared.
    size_t marked = 0;
    for (uint32_t i = 0; i < nv; ++i) marked += marks[i].state != 0;
    if (marked) {
        PosTable table(marked);   // never grows: its slots stay where they are
        std::vector<PosTable::Slot *> slot_of(nv, nullptr);
        for (uint32_t i = 0; i < nv; ++i) {
            if (!marks[i].state) continue;
            // The view is mixed into the x key so that vertices at the same spot in different
            // views are not averaged together.
            const int64_t kx = key16(to->p[i / 3].sx[i % 3]) ^ ((int64_t)marks[i].view << 24);
            PosTable::Slot *s = slot_of[i] = table.find(kx, key16(to->p[i / 3].sy[i % 3]), 1);
            s->dx += dx[i];
            s->dy += dy[i];
            s->n++;
        }
        for (uint32_t i = 0; i < nv; ++i) {
            if (!slot_of[i]) continue;
            dx[i] = (float)(slot_of[i]->dx / slot_of[i]->n);
            dy[i] = (float)(slot_of[i]->dy / slot_of[i]->n);
        }
    }

    fit->clamped = clamped;
    fit->guessed = guessed;
    if (fit->method == 1) {   // reprojection: small views stay where they are
        float largest = 0;
        float area[FG_MAX_VIEWS];
        for (uint32_t v = 0; v < fit->views; ++v) {
            const FgFitView &w = fit->view[v];
            area[v] = (w.x2 - w.x1) * (w.y2 - w.y1);
            largest = std::max(largest, area[v]);
        }
        // Views under 15% of the largest area do not move: against 320 by 240 the limit is 11520,
        // so a 100 by 100 view stays. This comes after welding, which could otherwise average
        // motion back in.
        for (uint32_t i = 0; i < nv; ++i)
            if (marks[i].view >= 0 && (uint32_t)marks[i].view < fit->views && area[marks[i].view] < 0.15f * largest)
                dx[i] = dy[i] = 0;
    }
    for (uint32_t i = 0; i < nv; ++i) {
        const float ox = px[i], oy = py[i];
        px[i] += dx[i];
        py[i] += dy[i];
        const FgMark &m = marks[i];
        if (!margins || !m.state || m.view < 0 || (uint32_t)m.view >= fit->views) continue;
        if (!std::isfinite(dx[i]) || !std::isfinite(dy[i])) continue;
        const FgFitView &w = fit->view[m.view];
        float *mg = margins + 4 * m.view;
        // A vertex that began within a pixel of the view's border and moved inward uncovers a
        // strip there. The widest strip per side is kept, in the order left, top, right, bottom:
        // moving from 0 to 3 at x1 = 0 gives 3. Outward motion leaves the margin at zero.
        if (std::fabs(ox - w.x1) <= 1) mg[0] = std::max(mg[0], px[i] - w.x1);
        if (std::fabs(oy - w.y1) <= 1) mg[1] = std::max(mg[1], py[i] - w.y1);
        if (std::fabs(ox - w.x2) <= 1) mg[2] = std::max(mg[2], w.x2 - px[i]);
        if (std::fabs(oy - w.y2) <= 1) mg[3] = std::max(mg[3], w.y2 - py[i]);
    }
}

}  // namespace

// px and py need room for three floats per primitive, margins for four per possible view, or null
// when not wanted. Without an accepted fit, the list's own positions come back with zero margins.
void fg_cam_place(const FgPrimList *to, FgFit *fit, const FgMark *marks, double t, float *px, float *py,
                  float *margins) {
    if (margins) std::memset(margins, 0, sizeof(float) * 4 * FG_MAX_VIEWS);
    for (uint32_t i = 0; i < to->count; ++i)
        for (int k = 0; k < 3; ++k) {
            px[3 * i + k] = to->p[i].sx[k];
            py[3 * i + k] = to->p[i].sy[k];
        }
    // t = 1 is the list's own pose, so nothing has to move; the negated test also catches NaN.
    if (!fit || !fit->ok || !(t < 1)) return;
    try {
        // place makes its allocations before it touches px, py, margins or the fit, so running out
        // of memory leaves no half-moved positions.
        place(to, fit, marks, t < 0 ? 0.0 : t, px, py, margins);
    } catch (const std::bad_alloc &) {
        // positions stay where they are
    }
}

// The map as a matrix and a translation, for drawing without per-vertex positions. With older set
// it starts from coordinates before the fitted motion, otherwise from those after it. A view out
// of range answers 0 and leaves m and tr unwritten.
static int view_affine(const FgFit *fit, int view, double t, float m[9], float tr[3], int older) {
    if (!fit || view < 0 || (uint32_t)view >= fit->views) return 0;
    double r[9], rt[9], tt[3];
    view_motion(fit->view[view], t, r, rt, tt);
    double mm[9];
    if (older) {
        std::memcpy(mm, rt, sizeof mm);
    } else {
        for (int a = 0; a < 3; ++a)   // R_t R^T
            for (int b = 0; b < 3; ++b) mm[3 * a + b] = rt[3 * a] * r[3 * b] + rt[3 * a + 1] * r[3 * b + 1] + rt[3 * a + 2] * r[3 * b + 2];
    }
    const double *T = fit->view[view].t;
    for (int a = 0; a < 3; ++a) {
        // From the later pose T must be removed before rotating, and that is folded into the
        // translation; from the earlier pose there is nothing to remove.
        double mt = older ? 0.0 : mm[3 * a] * T[0] + mm[3 * a + 1] * T[1] + mm[3 * a + 2] * T[2];
        tr[a] = (float)(tt[a] - mt);
    }
    for (int k = 0; k < 9; ++k) m[k] = (float)mm[k];
    return 1;
}

// Kept for generation by reprojection, which draws with the views' maps.
int fg_view_affine(const FgFit *fit, int view, double t, float m[9], float tr[3]) { return view_affine(fit, view, t, m, tr, 0); }

// Kept for generation by reprojection, with the older frame's maps.
int fg_view_affine_older(const FgFit *fit, int view, double t, float m[9], float tr[3]) {
    // At t = 0 this gives the identity and no translation, as the older frame is already in that
    // pose.
    return view_affine(fit, view, t, m, tr, 1);
}
