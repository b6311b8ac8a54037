// The view fit: per view, pairs of source vertices with the same identity in both frames, a
// RANSAC search over triples of pairs for one rigid motion, two refinements over its inliers,
// and a verdict on the result; then the marks of every vertex of the target list.
#include "frame_gen_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct SrcEntry {
    uint32_t id;
    float x, y, z, h;
    uint32_t at;   // the vertex it came from, 3 x primitive + corner
};

bool src_less(const SrcEntry &a, const SrcEntry &b) {
    if (a.id != b.id) return a.id < b.id;
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

bool src_same(const SrcEntry &a, const SrcEntry &b) { return a.id == b.id && a.x == b.x && a.y == b.y && a.z == b.z; }

// The entries in src_less order: a stable radix sort on the identity (11 bits a pass, a pass
// skipped when every entry has the same digit), then each run of one identity by position.
// Entries equal in identity and position keep their order of gathering.
void sort_entries(std::vector<SrcEntry> &v, std::vector<SrcEntry> &tmp) {
    const size_t n = v.size();
    tmp.resize(n);
    for (int shift = 0; shift < 32; shift += 11) {
        uint32_t count[2048] = {};
        for (const SrcEntry &e : v) count[e.id >> shift & 2047]++;
        if (count[v[0].id >> shift & 2047] == n) continue;
        uint32_t at = 0;
        for (uint32_t &c : count) {
            const uint32_t k = c;
            c = at;
            at += k;
        }
        for (const SrcEntry &e : v) tmp[count[e.id >> shift & 2047]++] = e;
        v.swap(tmp);
    }
    for (size_t i = 1; i < n; ++i) {
        if (v[i].id != v[i - 1].id || !src_less(v[i], v[i - 1])) continue;
        const SrcEntry e = v[i];
        size_t j = i;
        for (; j > 0 && v[j - 1].id == e.id && src_less(e, v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = e;
    }
}

// With entry_of, each gathered vertex's kept entry is noted there (by its vertex index).
void gather(const FgPrimList *list, uint32_t view, std::vector<SrcEntry> &out, std::vector<SrcEntry> &tmp,
            std::vector<uint32_t> *entry_of) {
    out.clear();
    out.reserve(3 * (size_t)list->count);
    for (uint32_t i = 0; i < list->count; ++i) {
        const FgPrim &p = list->p[i];
        if (p.view != view) continue;
        for (int k = 0; k < 3; ++k)
            if (p.src[k]) out.push_back({p.src[k], p.v[3 * k], p.v[3 * k + 1], p.v[3 * k + 2], p.h[k], 3 * i + k});
    }
    if (out.empty()) return;
    sort_entries(out, tmp);
    if (entry_of) entry_of->resize(3 * (size_t)list->count);
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i && src_same(out[kept], out[i])) {
            if (entry_of) (*entry_of)[out[i].at] = (uint32_t)kept;
            continue;
        }
        if (i) out[++kept] = out[i];
        if (entry_of) (*entry_of)[out[kept].at] = (uint32_t)kept;
    }
    out.resize(kept + 1);
}

// One view's pairs and what the marks need of them.
struct ViewPairs {
    std::vector<SrcEntry> from, to, sort_tmp;
    std::vector<uint32_t> entry_of;   // per vertex of the to list: its entry in to
    std::vector<double> p, q;       // 3 per pair: the from and the to position
    std::vector<double> h;          // the to projection distance
    std::vector<double> tol2;       // the squared inlier tolerance in view space
    std::vector<int> pair_of_to;    // per to entry: its pair, -1 none
    std::vector<uint8_t> inlier;
    // Empty again for the next view, keeping what was allocated.
    void clear(void) {
        from.clear(), to.clear(), p.clear(), q.clear(), h.clear(), tol2.clear(), pair_of_to.clear(), inlier.clear();
    }
};

void make_pairs(ViewPairs &w, float inlier_px) {
    w.pair_of_to.assign(w.to.size(), -1);
    w.p.reserve(3 * w.to.size());
    w.q.reserve(3 * w.to.size());
    w.h.reserve(w.to.size());
    w.tol2.reserve(w.to.size());
    // Both lists are sorted by identity: the first from entry of each identity is found by
    // walking forward.
    auto first = w.from.begin();
    for (size_t i = 0; i < w.to.size(); ++i) {
        const SrcEntry &e = w.to[i];
        while (first != w.from.end() && first->id < e.id) ++first;
        auto it = first;
        double d1 = INFINITY, d2 = INFINITY;
        const SrcEntry *near = nullptr;
        for (; it != w.from.end() && it->id == e.id; ++it) {
            double dx = it->x - e.x, dy = it->y - e.y, dz = it->z - e.z;
            double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d < d1) {
                d2 = d1;
                d1 = d;
                near = &*it;
            } else if (d < d2) {
                d2 = d;
            }
        }
        if (!near || !(std::isinf(d2) || d1 <= 0.5 * d2)) continue;
        w.pair_of_to[i] = (int)(w.h.size());
        for (const double c : {(double)near->x, (double)near->y, (double)near->z}) w.p.push_back(c);
        for (const double c : {(double)e.x, (double)e.y, (double)e.z}) w.q.push_back(c);
        w.h.push_back(e.h);
        // inlier_px on screen, at this vertex's depth
        const double az = std::fabs((double)e.z), tol = inlier_px * (az > 1.0 ? az : 1.0) / (e.h > 1.0f ? e.h : 1.0);
        w.tol2.push_back(tol * tol);
    }
}

// The inliers of (q, t); without flags the count stops once it cannot exceed beat.
int count_inliers(const ViewPairs &w, const double q[4], const double t[3], uint8_t *flags, int beat = -1) {
    double m[9];
    fg_q_to_m(q, m);
    // The motion in locals: the flags' stores could otherwise alias it and force reloads.
    const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];
    const double t0 = t[0], t1 = t[1], t2 = t[2];
    int n = 0;
    const int pairs = (int)w.h.size();
    const double *p = w.p.data(), *r = w.q.data(), *tol2 = w.tol2.data();
    for (int i = 0; i < pairs; ++i, p += 3, r += 3) {
        const double x = p[0], y = p[1], z = p[2];
        const double e0 = m0 * x + m1 * y + m2 * z + t0 - r[0];
        const double e1 = m3 * x + m4 * y + m5 * z + t1 - r[1];
        const double ez = m6 * x + m7 * y + m8 * z + t2 - r[2];
        double e2 = 0.0;
        e2 += e0 * e0;
        e2 += e1 * e1;
        e2 += ez * ez;
        const int in = e2 < tol2[i];
        if (flags)
            flags[i] = (uint8_t)in;
        else if (n + in + (pairs - 1 - i) <= beat)
            return n + in;
        n += in;
    }
    return n;
}

double median_depth(const std::vector<SrcEntry> &to) {
    if (to.empty()) return 0.0;
    float lo = to[0].z, hi = to[0].z;
    for (const SrcEntry &e : to) {
        lo = std::min(lo, e.z);
        hi = std::max(hi, e.z);
    }
    if (hi <= lo) return lo;
    int bins[64] = {};
    for (const SrcEntry &e : to) bins[(int)((e.z - lo) / (hi - lo) * 63.999)]++;
    int run = 0, b = 0;
    for (; b < 64; ++b) {
        run += bins[b];
        if (2 * run >= (int)to.size()) break;
    }
    return lo + (b + 0.5) * (hi - lo) / 64.0;
}

int fit_view(const FgPrimList *from, const FgPrimList *to, const FgFitParams *params, FgFitView *view, ViewPairs &w) {
    gather(from, view->id, w.from, w.sort_tmp, nullptr);
    gather(to, view->id, w.to, w.sort_tmp, &w.entry_of);
    view->targets = (uint32_t)w.to.size();
    make_pairs(w, params->inlier_px);
    const int pairs = (int)w.h.size();
    view->pairs = (uint32_t)pairs;
    w.inlier.assign(pairs, 0);
    if (pairs < params->min_count) {
        view->reason = "few pairs";
        return 0;
    }
    const double (*p)[3] = reinterpret_cast<const double (*)[3]>(w.p.data());
    const double (*r)[3] = reinterpret_cast<const double (*)[3]>(w.q.data());
    uint32_t state = (uint32_t)pairs ^ 0x9E3779B9u;
    double best_q[4] = {1, 0, 0, 0}, best_t[3] = {0, 0, 0};
    int best = -1;
    for (int it = 0; it < params->iterations; ++it) {
        int idx[3];
        for (int k = 0; k < 3; ++k) {
            state = state * 1664525u + 1013904223u;
            idx[k] = (int)((state >> 8) % (uint32_t)pairs);
        }
        if (idx[0] == idx[1] || idx[0] == idx[2] || idx[1] == idx[2]) continue;
        double q[4], t[3];
        if (!fg_orient(p, r, idx, 3, q, t)) continue;
        int n = count_inliers(w, q, t, nullptr, best);
        if (n > best) {
            best = n;
            std::memcpy(best_q, q, sizeof q);
            std::memcpy(best_t, t, sizeof t);
        }
    }
    if (best <= 2) {
        view->reason = "no consistent camera";
        return 0;
    }
    std::vector<int> idx;
    for (int pass = 0; pass < 2; ++pass) {
        count_inliers(w, best_q, best_t, w.inlier.data());
        idx.clear();
        for (int i = 0; i < pairs; ++i)
            if (w.inlier[i]) idx.push_back(i);
        double q[4], t[3];
        if (idx.size() > 2 && fg_orient(p, r, idx.data(), (int)idx.size(), q, t)) {
            std::memcpy(best_q, q, sizeof q);
            std::memcpy(best_t, t, sizeof t);
        }
    }
    int inliers = count_inliers(w, best_q, best_t, w.inlier.data());
    std::memcpy(view->q, best_q, sizeof best_q);
    std::memcpy(view->t, best_t, sizeof best_t);
    view->inliers = (uint32_t)inliers;
    double depth = median_depth(w.to);
    double shift = std::sqrt(best_t[0] * best_t[0] + best_t[1] * best_t[1] + best_t[2] * best_t[2]);
    if (inliers < pairs * params->min_inlier_ratio || inliers < params->min_count) {
        view->reason = "few inliers";
    } else if ((float)fg_q_angle(best_q) > params->max_angle) {   // in the limit's own precision
        view->reason = "camera turned too far";
    } else if (depth > 0 && shift > depth * params->max_shift) {
        view->reason = "camera moved too far";
    } else {
        view->ok = 1;
        view->reason = "";
        return 1;
    }
    return 0;
}

// Marks the vertices of a fitted view: camera, matched, and objects among the outliers that
// stayed close to where they were.
void mark_view(const FgPrimList *to, const FgFitParams *params, int vi, uint32_t id, const ViewPairs &w,
               FgMark *marks) {
    for (uint32_t i = 0; i < to->count; ++i) {
        const FgPrim &pr = to->p[i];
        if (pr.view != id) continue;
        for (int k = 0; k < 3; ++k) {
            if (!pr.src[k]) continue;
            FgMark &m = marks[3 * i + k];
            m.state = FG_MARK_CAMERA;
            m.view = (int8_t)vi;
            const SrcEntry key = {pr.src[k], pr.v[3 * k], pr.v[3 * k + 1], pr.v[3 * k + 2], 0, 0};
            const uint32_t entry = w.entry_of[3 * i + k];
            if (!src_same(w.to[entry], key)) continue;
            int pair = w.pair_of_to[entry];
            if (pair < 0) continue;
            m.matched = 1;
            if (w.inlier[pair]) continue;
            const double *fp = &w.p[3 * pair];
            double dx = fp[0] - key.x, dy = fp[1] - key.y, dz = fp[2] - key.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) <= std::fabs(key.z) * params->object_tol + 1) {
                m.state = FG_MARK_OBJECT;
                m.x = (float)fp[0];
                m.y = (float)fp[1];
                m.z = (float)fp[2];
            }
        }
    }
}

void clear_marks(FgMark *marks, uint32_t n, int only_view) {
    for (uint32_t i = 0; i < n; ++i)
        if (only_view < 0 || marks[i].view == only_view) marks[i] = FgMark{FG_MARK_UNPLACED, -1, 0, 0, 0, 0};
}

int has_source(const FgPrim &p) { return p.src[0] || p.src[1] || p.src[2]; }

}  // namespace

void fg_cam_defaults(FgFitParams *p) {
    *p = FgFitParams{64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f, 0, 0};
}

int fg_cam_fit(const FgPrimList *from, const FgPrimList *to, const FgFitParams *params, FgFit *out, FgMark *marks) {
    std::memset(out, 0, sizeof *out);
    out->method = params->method;
    out->prims = to->count;
    out->reason = "";
    const uint32_t nmarks = 3 * to->count;
    clear_marks(marks, nmarks, -1);
    uint32_t counts[FG_MAX_VIEWS] = {};
    uint32_t first[FG_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < to->count; ++i) {
        const FgPrim &p = to->p[i];
        if (!has_source(p)) continue;
        uint32_t v = 0;
        while (v < out->views && out->view[v].id != p.view) ++v;
        if (v == out->views) {
            if (out->views == FG_MAX_VIEWS) {
                out->reason = "too many views";
                return 0;
            }
            out->view[v].id = p.view;
            first[v] = i;
            out->views++;
        }
        counts[v]++;
    }
    if (!out->views) {
        out->reason = "no projections";
        return 0;
    }
    out->ok = 1;
    int fitted = 0;
    try {
        // One thread's pairs keep their buffers from fit to fit (lists of thousands of
        // primitives would otherwise map and unmap pages each time).
        static thread_local ViewPairs w;
        for (uint32_t v = 0; v < out->views; ++v) {
            FgFitView &view = out->view[v];
            const FgPrim &f = to->p[first[v]];
            view.x1 = f.x1;
            view.y1 = f.y1;
            view.x2 = f.x2;
            view.y2 = f.y2;
            view.reason = "";
            w.clear();
            if (fit_view(from, to, params, &view, w)) {
                fitted++;
                mark_view(to, params, (int)v, view.id, w, marks);
            } else if (counts[v] >= (uint32_t)params->min_count && out->ok) {
                out->ok = 0;
                out->reason = view.reason;
            }
        }
    } catch (const std::bad_alloc &) {
        out->ok = 0;
        out->reason = "out of memory";
        fitted = 0;
    }
    if (!out->ok) {
        if (!(params->partial_ok && fitted)) {
            clear_marks(marks, nmarks, -1);
            return 0;
        }
        for (uint32_t v = 0; v < out->views; ++v)
            if (!out->view[v].ok) clear_marks(marks, nmarks, (int)v);
        out->ok = 1;
    }
    for (uint32_t i = 0; i < to->count; ++i) {   // cameras beside an object follow its neighbours
        FgMark *m = &marks[3 * i];
        if (m[0].state != FG_MARK_OBJECT && m[1].state != FG_MARK_OBJECT && m[2].state != FG_MARK_OBJECT) continue;
        for (int k = 0; k < 3; ++k)
            if (m[k].state == FG_MARK_CAMERA && !m[k].matched) m[k].state = FG_MARK_NEIGHBOUR;
    }
    for (uint32_t i = 0; i < to->count; ++i) {   // sourceless corners of a marked primitive
        FgMark *m = &marks[3 * i];
        int marked = (m[0].state != 0) + (m[1].state != 0) + (m[2].state != 0);
        if (marked < 1 || marked > 2) continue;
        int8_t view = m[2].view >= 0 ? m[2].view : m[1].view >= 0 ? m[1].view : m[0].view;
        for (int k = 0; k < 3; ++k)
            if (!m[k].state && !to->p[i].src[k]) {
                m[k].state = FG_MARK_NEIGHBOUR;
                m[k].view = view;
            }
    }
    for (uint32_t i = 0; i < nmarks; ++i) {
        switch (marks[i].state) {
        case FG_MARK_CAMERA: out->place_camera++; break;
        case FG_MARK_OBJECT: out->place_object++; break;
        case FG_MARK_NEIGHBOUR: out->place_neighbour++; break;
        default: out->place_unchanged++; break;
        }
    }
    return 1;
}
