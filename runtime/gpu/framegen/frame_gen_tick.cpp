// The tick: shows the generated frames of an armed run one by one at the display cadence, and
// the held real frame when the run ends.
#include <chrono>
#include <cstdlib>

#include "frame_gen_internal.h"
#include "render_thread.h"

namespace {

// The render thread has newer work or met backpressure: the run ends (a complete one without
// counting why) and the held real frame is shown.
uint64_t end_by_backlog(uint64_t bp, int new_bp) {
    g_fg.bp_seen = bp;
    if (!(g_fg.pending && g_fg.k > g_fg.n)) {
        if (new_bp)
            g_fg.end_bp++;
        else
            g_fg.end_ahead++;
    }
    if (g_fg.pending) fg_finish();
    return 0;
}

// 1 when a timer query was begun.
int query_begin(void) {
    if (g_fg.qok < 0) g_fg.qok = FG_OP(query_probe) ? 1 : 0;
    if (g_fg.qok != 1 || g_fg.qh - g_fg.qt >= 4) return 0;
    FG_OP_VOID(query_begin, (int)(g_fg.qh & 3));
    return 1;
}

}  // namespace

uint64_t fg_tick_body(uint64_t now) {
    const uint64_t bp = rt_backpressure_events();   // T1
    const int64_t ahead = rt_frames_ahead();
    if (!g_fg.force) {   // T2
        const int new_bp = bp != g_fg.bp_seen;
        if (ahead > 0) {
            const uint64_t last = g_fg.last_gen_ns.load();
            if (ahead > 1 && !new_bp && last && now - last <= 499999999ull) {
                g_fg.trip_behind++;
                fg_lower_ceiling();
            }
            return end_by_backlog(bp, new_bp);
        }
        if (new_bp) return end_by_backlog(bp, 1);
    }
    if (!g_fg.pending) return 0;
    if (now < g_fg.due) return g_fg.due;   // T3
    if (g_fg.k > g_fg.n) {                 // T4
        fg_finish();
        return 0;
    }
    double t = fg_clock_phase(now - g_fg.t0, g_fg.step_ns, g_fg.flip_ns);   // T5
    if (t <= 0) {   // counted flushed once, by the finish (frames remain)
        g_fg.end_phase++;
        fg_finish();
        return 0;
    }
    FG_OP_VOID(real_timing, 1);   // T6
    const FgList *a = fg_list(g_fg.pa), *b = fg_list(g_fg.pb);
    const int surfaces = b && FG_OP(surfaces_ensure, b->wide);   // T7
    const int timed = query_begin();                            // T8
    const int ready = surfaces && a && a->valid && b->valid && !FG_OP(hires_window);   // T10
    const auto cpu0 = std::chrono::steady_clock::now();
    const uint64_t swap0 = FG_OP(swap_ns_total);
    int drawn = 0;
    if (ready) {   // T11-T15: the renderer draws and presents from the lists
        const int src_older = g_fg.src_older;
        FgDrawJob job{src_older ? g_fg.pa : g_fg.pb, src_older ? g_fg.pb : g_fg.pa, src_older ? 1.0 - t : t,
                      g_fg.reproject.load(), g_fg.fit.ok ? &g_fg.fit : nullptr, g_fg.margins};
        drawn = FG_OP(draw, &job);
    }
    if (timed) {
        const int slot = (int)(g_fg.qh & 3);
        FG_OP_VOID(query_end, slot);
        const uint64_t elapsed =
            (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - cpu0).count();
        const uint64_t swapped = FG_OP(swap_ns_total) - swap0;
        g_fg.q_cpu[slot] = elapsed > swapped ? elapsed - swapped : 0;
        g_fg.last_gen_cpu_ms = (double)g_fg.q_cpu[slot] * 1e-6;
        g_fg.qh++;
    }
    if (drawn) {   // T16
        FG_OP_VOID(swap_generated);
        g_fg.generated.fetch_add(1, std::memory_order_relaxed);
        g_fg.last_gen_ns.exchange(now);
    }
    FG_OP_VOID(real_timing, 0);
    g_fg.k++;
    g_fg.due = fg_next_due(g_fg.due, now, g_fg.step_ns);
    return g_fg.due;
}

uint64_t fg_tick(void *, uint64_t now_ns) {
    if (!g_fg.pending) return 0;
    return fg_tick_body(now_ns);
}
