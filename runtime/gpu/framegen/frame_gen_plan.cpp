// Planning at a real present: flip tracking, the list pair, the protections (late guest,
// backpressure, breaker, holds, ceiling, cost), the view fit, holding the real frame back and
// arming a run of generated frames.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_gen_internal.h"
#include "render_thread.h"

namespace {

// The no-plan exit: the present goes out as it is, or is dropped when the renderer is behind.
int present_plain(int type, const void *payload, uint32_t bytes, int behind) {
    g_fg.prev_stale = behind;
    if (behind) return 0;
    FG_OP_VOID(present, type, payload, bytes, 0);
    return 1;
}

void set_noplan(const char *why) { std::snprintf(g_fg.noplan_why, sizeof g_fg.noplan_why, "%s", why); }

template <class T> int grow(T *&p, uint32_t &cap, uint32_t want) {
    if (want <= cap) return 1;
    void *n = std::realloc(p, (size_t)want * sizeof(T));
    if (!n) return 0;   // the old buffer stays
    p = static_cast<T *>(n);
    cap = want;
    return 1;
}

void drain_queries(void) {
    if (g_fg.qok != 1) return;
    fg_cost_ensure();
    while (g_fg.qt != g_fg.qh) {
        const int slot = (int)(g_fg.qt & 3);
        uint64_t gpu_ns = 0;
        if (!FG_OP(query_result, slot, &gpu_ns)) break;
        const uint64_t cost_ns = std::max(g_fg.q_cpu[slot], gpu_ns);
        g_fg.cost.cap_outliers = (uint32_t)g_fg.reproject.load();
        fg_cost_add(&g_fg.cost, (double)cost_ns * 1e-9, g_fg.fit_s);
        g_fg.cost_ema_pub.exchange(g_fg.cost.ema);
        g_fg.gen_cost_seq.fetch_add(1, std::memory_order_acq_rel);   // odd while writing
        g_fg.gen_cost_ns.fetch_add(cost_ns, std::memory_order_relaxed);
        g_fg.gen_measured.fetch_add(1, std::memory_order_relaxed);
        g_fg.gen_cost_seq.fetch_add(1, std::memory_order_release);
        g_fg.gen_gpu_ms = (double)gpu_ns * 1e-6;
        g_fg.gen_cpu_ms = (double)g_fg.q_cpu[slot] * 1e-6;
        g_fg.qt++;
    }
}

// P16: the view fit and the placement; 1 accepted.
int fit_lists(const FgList *older, const FgList *newer, int n) {
    const uint32_t most = std::max(older->prims.count, newer->prims.count);
    if (!grow(g_fg.marks, g_fg.marks_cap, 3 * most)) return -1;
    FgFitParams p;
    fg_cam_defaults(&p);
    const int method = g_fg.reproject.load();
    p.partial_ok = p.method = method;
    const auto start = std::chrono::steady_clock::now();
    int ok;
    if (method) {
        p.min_inlier_ratio = 0.3f;
        ok = fg_cam_fit(&older->prims, &newer->prims, &p, &g_fg.fit, g_fg.marks);
        g_fg.src_older = 0;
    } else {
        ok = fg_cam_fit(&newer->prims, &older->prims, &p, &g_fg.fit, g_fg.marks);
        int main_view = 0;
        for (uint32_t v = 1; v < g_fg.fit.views; ++v)
            if (g_fg.fit.view[v].targets > g_fg.fit.view[main_view].targets) main_view = (int)v;
        if (ok && g_fg.fit.view[main_view].t[2] > 0) {
            g_fg.src_older = 1;
        } else {
            ok = fg_cam_fit(&older->prims, &newer->prims, &p, &g_fg.fit, g_fg.marks);
            g_fg.src_older = 0;
        }
    }
    const FgList *src = g_fg.src_older ? older : newer;
    if (src->wide)
        for (uint32_t v = 0; v < g_fg.fit.views; ++v) {
            FgFitView &w = g_fg.fit.view[v];
            if (w.x1 <= 0 && w.x2 >= (float)(src->w - 1)) {
                w.x1 -= (float)src->wide_off;
                w.x2 += (float)src->wide_off;
            }
        }
    g_fg.last_match_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) return 0;
    const uint32_t nv = 3 * src->prims.count;
    if (!grow(g_fg.pos_x, g_fg.pos_cap_x, nv) || !grow(g_fg.pos_y, g_fg.pos_cap_y, nv)) return -1;
    fg_cam_place(&src->prims, &g_fg.fit, g_fg.marks, 1.0 / (n + 1), g_fg.pos_x, g_fg.pos_y, g_fg.margins);
    if (g_fg.fit.clamped) {
        g_fg.fit.ok = 0;
        g_fg.fit.reason = "camera passes through geometry";
        return 0;
    }
    return 1;
}

}  // namespace

int fg_present(int type, const int rect[4], uint32_t word0, uint32_t word1, const void *payload, uint32_t bytes) {
    const uint64_t t_present = rt_now_ns();
    const double now = (double)t_present * 1e-9;
    const int behind = rt_frames_ahead() > 1 && !g_fg.prev_stale;
    const int x = rect[0], y = rect[1], h = rect[3];
    int w = rect[2];
    int scale = 0, wide_w = 0, wide_off = 0;
    FG_OP_VOID(display_facts, &scale, &wide_w, &wide_off);
    if (type == 32) {   // P1: the wide present shows the wide surface's visible width
        w = wide_w - 2 * wide_off;
        if (w <= 0) w = 320;
    }
    fg_capture_check_broken();   // P2
    fg_buffers_note(x, y, w, h);   // P3

    // P4: flips and duplicates.
    g_fg.vblanks++;
    if (!g_fg.have_last) {
        if (g_fg.pending) fg_finish();
        g_fg.flips++;
        g_fg.flip_vb = 1;
        g_fg.vblanks = 0;
    } else if (x == g_fg.last_dx && y == g_fg.last_dy) {
        g_fg.dups++;
        if (g_fg.pending) return 1;   // the generated frames are on screen, the real one is held
        return present_plain(type, payload, bytes, behind);
    } else {
        if (g_fg.pending) fg_finish();
        g_fg.flips++;
        g_fg.flip_vb = std::min(g_fg.vblanks, 4);
        g_fg.vblanks = 0;
    }
    g_fg.have_last = 1;
    g_fg.last_dx = x;
    g_fg.last_dy = y;

    // P5. The buffer is forgotten too: the next drawing opens a fresh list instead of closing
    // the few state records captured since this present as a frame of its own.
    if (fg_capturing_buffer(x, y)) {
        fg_rotate();
        fg_forget_buffer();
    }

    // P6: the pair.
    const int nw = fg_newer_slot(), od = fg_older_slot();
    FgList *newer = const_cast<FgList *>(fg_list(nw));
    const FgList *older = fg_list(od);
    const int pair = !newer->valid || (newer->x == x && newer->y == y);
    if (pair) {
        newer->wide = type == 32;
        newer->word[0] = word0;
        newer->word[1] = type == 32 ? 0 : word1;
    }

    // P7-P10: the guest's pace and the render thread's backlog.
    const uint64_t last_gen = g_fg.last_gen_ns.load();
    const int recent = last_gen && t_present - last_gen <= 499999999ull;
    const int reproject = g_fg.reproject.load();
    if (g_fg.late.exchange(0)) {
        if ((reproject && g_fg.last_gen_cpu_ms < 3.0) || !recent)
            g_fg.ignored_late++;
        else
            fg_trip("guest late");
    }
    if (const char *why = g_fg.hold_reason.exchange(nullptr)) g_fg.hold_why = why;
    const uint64_t now2 = rt_now_ns(), hold_until = g_fg.hold_until.load();
    g_fg.bp_seen = rt_backpressure_events();
    const double ghz = g_fg.guest_hz.load() > 1 ? g_fg.guest_hz.load() : 59.94;
    RtStats st;
    rt_get_stats(&st);
    const uint64_t bp_ns = st.backpressure_ns + st.ring_full_ns;
    const double growth = bp_ns > g_fg.bp_ns_seen ? (double)(bp_ns - g_fg.bp_ns_seen) * 1e-9 : 0.0;
    g_fg.bp_ns_seen = bp_ns;
    if (growth > g_fg.flip_vb * 0.25 / ghz) {
        if (recent)
            fg_trip("queue backed up");
        else
            g_fg.ignored_bp++;
    } else if (growth > 0) {
        g_fg.ignored_bp++;
    }
    if (recent && behind) {
        g_fg.trip_behind++;
        fg_lower_ceiling();
    }
    fg_breaker_ensure();   // P11

    // P12-P13: the budget and the cost samples.
    const double interval = g_fg.flip_vb / ghz, refresh = g_fg.refresh_hz.load();
    g_fg.last_slots = fg_slots(interval, refresh);
    const double overhead = g_fg.flip_vb * g_fg.real_ema + g_fg.swap_ema;
    g_fg.fit_s = 0.85 * interval - overhead - g_fg.swap_ema;
    drain_queries();

    // P14: the lists must agree.
    if (!pair)
        set_noplan("newer list is another buffer");
    else if (!older->valid)
        set_noplan("older list invalid");
    else if (!newer->valid)
        set_noplan("newer list invalid");
    else if (older->w != newer->w || older->h != newer->h)
        std::snprintf(g_fg.noplan_why, sizeof g_fg.noplan_why, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d",
                      older->w, older->h, older->x, older->y, newer->w, newer->h, newer->x, newer->y);
    else if (older->wide_w != newer->wide_w)
        set_noplan("wide width changed");
    else
        set_noplan(older->scale > 0 ? "" : "no scale");
    if (!pair || !older->valid || !newer->valid || older->w != newer->w || older->h != newer->h ||
        older->wide_w != newer->wide_w || older->scale <= 0) {
        g_fg.last_n = 0;
        return present_plain(type, payload, bytes, behind);
    }

    // P15: how many.
    if (!FG_OP(hires_window)) FG_OP(surfaces_ensure, newer->wide);
    int n;
    if (g_fg.force) {
        n = std::max(g_fg.last_slots, 2) - 1;
    } else {
        fg_cost_ensure();
        fg_ceiling_ensure();
        g_fg.cost.cap_outliers = (uint32_t)reproject;
        const double est = fg_cost_estimate(&g_fg.cost, now, g_fg.fit_s);
        const double cost = est > 0 ? est + g_fg.swap_ema : 0.0;
        const int ceiling = fg_ceiling_get(&g_fg.ceil, now);
        const int open = fg_breaker_open(&g_fg.brk, now);
        n = open && now2 >= hold_until && !behind
                ? fg_plan(interval, fg_plan_hz(interval, refresh), overhead, cost, 0.85, ceiling)
                : 0;
        if (n <= 0) {
            g_fg.skipped_plan++;
            if (!open)
                g_fg.np_brk++;
            else if (behind)
                g_fg.np_stale++;
            else if (now2 < hold_until)
                g_fg.np_held++;
            else
                g_fg.np_room++;
            g_fg.last_n = 0;
            return present_plain(type, payload, bytes, behind);
        }
    }
    g_fg.last_n = n;

    // P16: the fit.
    const int fitted = fit_lists(older, newer, n);
    if (fitted < 0) {
        g_fg.last_n = 0;
        return present_plain(type, payload, bytes, behind);
    }
    if (!fitted && !g_fg.force) {
        g_fg.rejected++;
        g_fg.reject_why = g_fg.fit.reason;
        g_fg.last_n = 0;
        return present_plain(type, payload, bytes, behind);
    }

    // P17: hold the real frame back.
    if (bytes > g_fg.real_cap) {
        void *p = std::realloc(g_fg.real_p, bytes);
        if (!p) {   // the old copy stays; this present goes out as it is
            g_fg.last_n = 0;
            return present_plain(type, payload, bytes, behind);
        }
        g_fg.real_p = static_cast<uint8_t *>(p);
        g_fg.real_cap = bytes;
    }
    if (bytes) std::memcpy(g_fg.real_p, payload, bytes);
    g_fg.real_bytes = bytes;
    FG_OP_VOID(present, type, payload, bytes, 1);
    g_fg.prev_stale = 0;

    // P18: arm the run and show its first frame when due.
    g_fg.k = 1;
    g_fg.pa = od;
    g_fg.pb = nw;
    g_fg.n = n;
    g_fg.t0 = t_present;
    g_fg.flip_ns = (uint64_t)(interval * 1e9);
    g_fg.step_ns = (uint64_t)(fg_step_s(interval, refresh, n) * 1e9);
    if (!(g_fg.t0 <= g_fg.due && g_fg.due <= g_fg.t0 + g_fg.step_ns)) g_fg.due = g_fg.t0;
    g_fg.pending = 1;
    g_fg.bp_seen = rt_backpressure_events();
    const uint64_t next = fg_tick_body(rt_now_ns());
    if (next) rt_tick_at(next);
    return 1;
}
