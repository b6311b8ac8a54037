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
    // Remembering the drop keeps fg_present from finding itself behind at the next plan, so a
    // backlog cannot drop two planned presents in a row. The answer is 0 for a dropped present.
    fg_state().prev_stale = behind;
    if (behind) return 0;
    FG_OP_VOID(present, type, payload, bytes, 0);
    return 1;
}

void set_noplan(const char *why) { std::snprintf(fg_state().noplan_why, sizeof fg_state().noplan_why, "%s", why); }

template <class T> int grow(T *&p, uint32_t &cap, uint32_t want) {
    if (want <= cap) return 1;
    // The buffer only grows, and realloc moves the contents bytewise, so T must be a plain type.
    // New elements are not initialised.
    void *n = std::realloc(p, (size_t)want * sizeof(T));
    if (!n) return 0;   // the old buffer stays
    p = static_cast<T *>(n);
    cap = want;
    return 1;
}

void drain_queries(void) {
    if (fg_state().qok != 1) return;
    fg_cost_ensure();
    // qh and qt only count up, and the low two bits pick one of four slots. Results are taken
    // oldest first, and the loop stops at the first one not ready.
    while (fg_state().qt != fg_state().qh) {
        const int slot = (int)(fg_state().qt & 3);
        uint64_t gpu_ns = 0;
        if (!FG_OP(query_result, slot, &gpu_ns)) break;
        // The slower side sets the cost: 1.2 ms of CPU and 2.0 ms of GPU count as 2.0 ms.
        const uint64_t cost_ns = std::max(fg_state().q_cpu[slot], gpu_ns);
        fg_state().cost.cap_outliers = (uint32_t)fg_state().reproject.load();
        fg_cost_add(&fg_state().cost, (double)cost_ns * 1e-9, fg_state().fit_s);
        fg_state().cost_ema_pub.exchange(fg_state().cost.ema);
        // The sum and the count belong together. A reader that sees the same even sequence number
        // before and after reading them has a matching pair.
        fg_state().gen_cost_seq.fetch_add(1, std::memory_order_acq_rel);   // odd while writing
        fg_state().gen_cost_ns.fetch_add(cost_ns, std::memory_order_relaxed);
        fg_state().gen_measured.fetch_add(1, std::memory_order_relaxed);
        fg_state().gen_cost_seq.fetch_add(1, std::memory_order_release);
        fg_state().gen_gpu_ms = (double)gpu_ns * 1e-6;
        fg_state().gen_cpu_ms = (double)fg_state().q_cpu[slot] * 1e-6;
        fg_state().qt++;
    }
}

// P16: the view fit and the placement; 1 accepted.
int fit_lists(const FgList *older, const FgList *newer, int n) {
    // Either list may end up as the one placed, so the marks must hold three vertices per
    // primitive of the longer. Failed allocation answers -1, a rejected fit 0; a forced run goes
    // on after 0 but not after -1.
    const uint32_t most = std::max(older->prims.count, newer->prims.count);
    if (!grow(fg_state().marks, fg_state().marks_cap, 3 * most)) return -1;
    FgFitParams p;
    fg_cam_defaults(&p);
    const int method = fg_state().reproject.load();
    p.partial_ok = p.method = method;
    const auto start = std::chrono::steady_clock::now();
    int ok;
    if (method) {
        p.min_inlier_ratio = 0.3f;
        ok = fg_cam_fit(&older->prims, &newer->prims, &p, &fg_state().fit, fg_state().marks);
        fg_state().src_older = 0;
    } else {
        // This first fit runs backwards in time, so the older list is the one to be placed. It is
        // kept only if the view with the most targets has a positive z translation.
        ok = fg_cam_fit(&newer->prims, &older->prims, &p, &fg_state().fit, fg_state().marks);
        int main_view = 0;
        for (uint32_t v = 1; v < fg_state().fit.views; ++v)
            if (fg_state().fit.view[v].targets > fg_state().fit.view[main_view].targets) main_view = (int)v;
        if (ok && fg_state().fit.view[main_view].t[2] > 0) {
            fg_state().src_older = 1;
        } else {
            // The second fit overwrites both the fit and the marks, so src_older has to change
            // with it: the marks belong to the vertices of the list named there.
            ok = fg_cam_fit(&older->prims, &newer->prims, &p, &fg_state().fit, fg_state().marks);
            fg_state().src_older = 0;
        }
    }
    const FgList *src = fg_state().src_older ? older : newer;
    if (src->wide)
        for (uint32_t v = 0; v < fg_state().fit.views; ++v) {
            FgFitView &w = fg_state().fit.view[v];
            // A view as wide as the display is stretched over the wide borders: with w = 320 and
            // an offset of 53, 0..319 becomes -53..372. It must happen before placement, which
            // measures margins and areas from these edges.
            if (w.x1 <= 0 && w.x2 >= (float)(src->w - 1)) {
                w.x1 -= (float)src->wide_off;
                w.x2 += (float)src->wide_off;
            }
        }
    fg_state().last_match_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) return 0;
    const uint32_t nv = 3 * src->prims.count;
    if (!grow(fg_state().pos_x, fg_state().pos_cap_x, nv) || !grow(fg_state().pos_y, fg_state().pos_cap_y, nv)) return -1;
    // t = 1 is the source list's own pose, so 1 / (n + 1) is the step farthest from it, 0.25 for n
    // = 3. If geometry is clamped anywhere in the run, this is the likeliest step to show it.
    fg_cam_place(&src->prims, &fg_state().fit, fg_state().marks, 1.0 / (n + 1), fg_state().pos_x, fg_state().pos_y, fg_state().margins);
    if (fg_state().fit.clamped) {
        // With ok cleared, fg_cam_place leaves positions unmoved for this fit.
        fg_state().fit.ok = 0;
        fg_state().fit.reason = "camera passes through geometry";
        return 0;
    }
    return 1;
}

}  // namespace

// Runs once per real present. It answers 0 only when the frame was dropped, and 1 when it went out
// or is held behind generated frames.
int fg_present(int type, const int rect[4], uint32_t word0, uint32_t word1, const void *payload, uint32_t bytes) {
    const uint64_t t_present = rt_now_ns();
    const double now = (double)t_present * 1e-9;
    const int behind = rt_frames_ahead() > 1 && !fg_state().prev_stale;
    const int x = rect[0], y = rect[1], h = rect[3];
    int w = rect[2];
    int scale = 0, wide_w = 0, wide_off = 0;
    FG_OP_VOID(display_facts, &scale, &wide_w, &wide_off);
    if (type == 32) {   // P1: the wide present shows the wide surface's visible width
        w = wide_w - 2 * wide_off;
        // The width is also zero when the renderer has no display_facts entry, as the locals then
        // keep their zeros.
        if (w <= 0) w = 320;
    }
    fg_capture_check_broken();   // P2
    fg_buffers_note(x, y, w, h);   // P3

    // P4: flips and duplicates.
    fg_state().vblanks++;
    // There is no earlier present to measure against, so this counts as a flip lasting one vblank.
    if (!fg_state().have_last) {
        if (fg_state().pending) fg_finish();
        fg_state().flips++;
        fg_state().flip_vb = 1;
        fg_state().vblanks = 0;
    } else if (x == fg_state().last_dx && y == fg_state().last_dy) {
        // The same origin again means no new picture, so neither the lists nor the plan are
        // touched.
        fg_state().dups++;
        if (fg_state().pending) return 1;   // the generated frames are on screen, the real one is held
        return present_plain(type, payload, bytes, behind);
    } else {
        // The old run has to be ended before its state is reused for the next one.
        if (fg_state().pending) fg_finish();
        fg_state().flips++;
        // vblanks counts the presents since the last flip, this one included: flip, duplicate,
        // flip gives 2, about 33 ms at 59.94 Hz.
        fg_state().flip_vb = std::min(fg_state().vblanks, 4);
        fg_state().vblanks = 0;
    }
    fg_state().have_last = 1;
    fg_state().last_dx = x;
    fg_state().last_dy = y;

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
    // An invalid newer list passes here so that the check further down can report it as invalid
    // rather than as another buffer.
    const int pair = !newer->valid || (newer->x == x && newer->y == y);
    if (pair) {
        newer->wide = type == 32;
        newer->word[0] = word0;
        newer->word[1] = type == 32 ? 0 : word1;
    }

    // P7-P10: the guest's pace and the render thread's backlog.
    const uint64_t last_gen = fg_state().last_gen_ns.load();
    const int recent = last_gen && t_present - last_gen <= 499999999ull;
    const int reproject = fg_state().reproject.load();
    // The exchange clears the flag, so one late report acts once. It is only counted when nothing
    // was generated in the last half second, or when reprojection took under 3 ms of CPU, since
    // generation is then an unlikely cause.
    if (fg_state().late.exchange(0)) {
        if ((reproject && fg_state().last_gen_cpu_ms < 3.0) || !recent)
            fg_state().ignored_late++;
        else
            fg_trip("guest late");
    }
    if (const char *why = fg_state().hold_reason.exchange(nullptr)) fg_state().hold_why = why;
    const uint64_t now2 = rt_now_ns(), hold_until = fg_state().hold_until.load();
    fg_state().bp_seen = rt_backpressure_events();
    const double ghz = fg_state().guest_hz.load() > 1 ? fg_state().guest_hz.load() : 59.94;
    RtStats st;
    rt_get_stats(&st);
    const uint64_t bp_ns = st.backpressure_ns + st.ring_full_ns;
    // A counter that went backwards counts as no growth.
    const double growth = bp_ns > fg_state().bp_ns_seen ? (double)(bp_ns - fg_state().bp_ns_seen) * 1e-9 : 0.0;
    fg_state().bp_ns_seen = bp_ns;
    // The limit is a quarter of the flip interval, about 8.3 ms for two vblanks at 59.94 Hz.
    if (growth > fg_state().flip_vb * 0.25 / ghz) {
        if (recent)
            fg_trip("queue backed up");
        else
            fg_state().ignored_bp++;
    } else if (growth > 0) {
        fg_state().ignored_bp++;
    }
    if (recent && behind) {
        fg_state().trip_behind++;
        fg_lower_ceiling();
    }
    fg_breaker_ensure();   // P11

    // P12-P13: the budget and the cost samples.
    const double interval = fg_state().flip_vb / ghz, refresh = fg_state().refresh_hz.load();
    fg_state().last_slots = fg_slots(interval, refresh);
    const double overhead = fg_state().flip_vb * fg_state().real_ema + fg_state().swap_ema;
    // What is left for generated frames. With two vblanks, 2 ms per real frame and 1 ms per swap,
    // 85% of 33.4 ms is 28.4, the overhead is 5, and one more swap leaves 22.4 ms.
    fg_state().fit_s = 0.85 * interval - overhead - fg_state().swap_ema;
    // The samples are weighed against fit_s, so this must follow the line above and precede the
    // estimate below.
    drain_queries();

    // P14: the lists must agree.
    if (!pair)
        set_noplan("newer list is another buffer");
    else if (!older->valid)
        set_noplan("older list invalid");
    else if (!newer->valid)
        set_noplan("newer list invalid");
    else if (older->w != newer->w || older->h != newer->h)
        std::snprintf(fg_state().noplan_why, sizeof fg_state().noplan_why, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d",
                      older->w, older->h, older->x, older->y, newer->w, newer->h, newer->x, newer->y);
    else if (older->wide_w != newer->wide_w)
        set_noplan("wide width changed");
    else
        set_noplan(older->scale > 0 ? "" : "no scale");
    // These are the conditions of the chain above once more; one added there must be added here
    // too, or the reason is noted and the run goes on regardless.
    if (!pair || !older->valid || !newer->valid || older->w != newer->w || older->h != newer->h ||
        older->wide_w != newer->wide_w || older->scale <= 0) {
        fg_state().last_n = 0;
        return present_plain(type, payload, bytes, behind);
    }

    // P15: how many.
    if (!FG_OP(hires_window)) FG_OP(surfaces_ensure, newer->wide);
    int n;
    if (fg_state().force) {
        // A forced run skips cost, ceiling, breaker and holds, and makes at least one frame: 1
        // slot gives 1, 4 slots give 3.
        n = std::max(fg_state().last_slots, 2) - 1;
    } else {
        fg_cost_ensure();
        fg_ceiling_ensure();
        fg_state().cost.cap_outliers = (uint32_t)reproject;
        const double est = fg_cost_estimate(&fg_state().cost, now, fg_state().fit_s);
        // An estimate of zero is passed on as zero, without the swap time, so it is not mistaken
        // for a small real cost.
        const double cost = est > 0 ? est + fg_state().swap_ema : 0.0;
        const int ceiling = fg_ceiling_get(&fg_state().ceil, now);
        const int open = fg_breaker_open(&fg_state().brk, now);
        n = open && now2 >= hold_until && !behind
                ? fg_plan(interval, fg_plan_hz(interval, refresh), overhead, cost, 0.85, ceiling)
                : 0;
        if (n <= 0) {
            fg_state().skipped_plan++;
            // Only the first matching cause is counted, so the four counters add up to
            // skipped_plan.
            if (!open)
                fg_state().np_brk++;
            else if (behind)
                fg_state().np_stale++;
            else if (now2 < hold_until)
                fg_state().np_held++;
            else
                fg_state().np_room++;
            fg_state().last_n = 0;
            return present_plain(type, payload, bytes, behind);
        }
    }
    fg_state().last_n = n;

    // P16: the fit.
    const int fitted = fit_lists(older, newer, n);
    if (fitted < 0) {
        fg_state().last_n = 0;
        return present_plain(type, payload, bytes, behind);
    }
    if (!fitted && !fg_state().force) {
        fg_state().rejected++;
        fg_state().reject_why = fg_state().fit.reason;
        fg_state().last_n = 0;
        return present_plain(type, payload, bytes, behind);
    }

    // P17: hold the real frame back.
    if (bytes > fg_state().real_cap) {
        void *p = std::realloc(fg_state().real_p, bytes);
        // Nothing is armed yet, so leaving here needs no undoing.
        if (!p) {   // the old copy stays; this present goes out as it is
            fg_state().last_n = 0;
            return present_plain(type, payload, bytes, behind);
        }
        fg_state().real_p = static_cast<uint8_t *>(p);
        fg_state().real_cap = bytes;
    }
    // The run outlives this call and the payload is the caller's, so the frame is copied.
    if (bytes) std::memcpy(fg_state().real_p, payload, bytes);
    fg_state().real_bytes = bytes;
    fg_state().present_type = type;
    // The last argument is 1 for a held frame, where present_plain passes 0.
    FG_OP_VOID(present, type, payload, bytes, 1);
    fg_state().prev_stale = 0;

    // P18: arm the run and show its first frame when due.
    fg_state().k = 1;
    fg_state().pa = od;
    fg_state().pb = nw;
    fg_state().n = n;
    fg_state().t0 = t_present;
    fg_state().flip_ns = (uint64_t)(interval * 1e9);
    fg_state().step_ns = (uint64_t)(fg_step_s(interval, refresh, n) * 1e9);
    // A due time within one step after this present is kept, so the cadence carries over between
    // runs. With a step of 8 ms, 5 ms ahead is kept, while 12 ms ahead or any time already past
    // restarts at t0.
    if (!(fg_state().t0 <= fg_state().due && fg_state().due <= fg_state().t0 + fg_state().step_ns)) fg_state().due = fg_state().t0;
    fg_state().pending = 1;
    fg_state().bp_seen = rt_backpressure_events();
    // The run's fields must all be set by now, because this tick already works from them.
    const uint64_t next = fg_tick_body(rt_now_ns());
    fg_state().next_due.store(next);
    // Zero means that no further tick is due, so none is asked for.
    if (next) rt_tick_at(next);
    return 1;
}
