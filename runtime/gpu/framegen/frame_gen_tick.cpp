// The tick: shows the generated frames of an armed run one by one at the display cadence, and
// the held real frame when the run ends.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "frame_gen_internal.h"
#include "render_thread.h"

namespace {

// The render thread has newer work or met backpressure: the run ends (a complete one without
// counting why) and the held real frame is shown.
uint64_t end_by_backlog(uint64_t bp, int new_bp) {
    fg_state().bp_seen = bp;
    if (!(fg_state().pending && fg_state().k > fg_state().n)) {
        if (new_bp)
            fg_state().end_bp++;
        else
            fg_state().end_ahead++;
    }
    if (fg_state().pending) fg_finish();
    return 0;
}

// 1 when a timer query was begun.
int query_begin(void) {
    if (fg_state().qok < 0) fg_state().qok = FG_OP(query_probe) ? 1 : 0;
    if (fg_state().qok != 1 || fg_state().qh - fg_state().qt >= 4) return 0;
    FG_OP_VOID(query_begin, (int)(fg_state().qh & 3));
    return 1;
}

// The source list's vertices at the job's t, then the HUD moved toward the other list's (match
// radius 24 pixels): in full replay from the fitted camera's placement, in objects-only replay
// from the recorded positions, and then only when there is a needle flag for every primitive.
void place(FgDrawJob &job) {
    FgState &s = fg_state();
    const FgList *src = fg_list(job.source), *other = fg_list(job.other);
    std::memset(s.margins, 0, sizeof s.margins);
    if (!src || !other || s.pos_cap_x < 3 * src->prims.count || s.pos_cap_y < 3 * src->prims.count) return;
    if (job.objects_only) {
        if (!job.needle || job.needle_n != src->prims.count) return;
        for (uint32_t i = 0; i < src->prims.count; ++i)
            for (int k = 0; k < 3; ++k) {
                s.pos_x[3 * i + k] = src->prims.p[i].sx[k];
                s.pos_y[3 * i + k] = src->prims.p[i].sy[k];
            }
    } else {
        if (!job.fit) return;
        fg_cam_place(&src->prims, &s.fit, s.marks, job.t, s.pos_x, s.pos_y, s.margins);
    }
    fg_hud_lerp(&src->prims, &other->prims, 1.0 - job.t, s.pos_x, s.pos_y, 24.0f);
    job.px = s.pos_x;
    job.py = s.pos_y;
}

// Both lists whole, no high-resolution window, and a wide list still at its wide width.
int preconditions(const FgList *a, const FgList *b) {
    if (!a || !b || !a->valid || !b->valid || FG_OP(hires_window)) return 0;
    if (!b->wide) return 1;
    int scale = 0, wide_w = 0, wide_off = 0;
    FG_OP_VOID(display_facts, &scale, &wide_w, &wide_off);
    return wide_w == b->wide_w;
}

// With reprojection and an accepted fit, too much of the view without 3-D source is not drawn.
int placed_enough(const FgList *newer) {
    FgState &s = fg_state();
    if (!s.reproject.load() || !s.fit.ok) return 1;
    if (fg_unplaced_fraction(newer, &s.fit) <= fg_unplaced_threshold()) return 1;
    s.skip_unplaced++;
    return 0;
}

}  // namespace

uint64_t fg_tick_body(uint64_t now) {
    const uint64_t bp = rt_backpressure_events();   // T1
    const int64_t ahead = rt_frames_ahead();
    if (!fg_state().force) {   // T2
        const int new_bp = bp != fg_state().bp_seen;
        if (ahead > 0) {
            const uint64_t last = fg_state().last_gen_ns.load();
            if (ahead > 1 && !new_bp && last && now - last <= 499999999ull) {
                fg_state().trip_behind++;
                fg_lower_ceiling();
            }
            return end_by_backlog(bp, new_bp);
        }
        if (new_bp) return end_by_backlog(bp, 1);
    }
    if (!fg_state().pending) return 0;
    if (now < fg_state().due) return fg_state().due;   // T3
    if (fg_state().k > fg_state().n) {                 // T4
        fg_finish();
        return 0;
    }
    double t = fg_clock_phase(now - fg_state().t0, fg_state().step_ns, fg_state().flip_ns);   // T5
    if (t <= 0) {   // counted flushed once, by the finish (frames remain)
        fg_state().end_phase++;
        fg_finish();
        return 0;
    }
    FG_OP_VOID(real_timing, 1);   // T6
    const FgList *a = fg_list(fg_state().pa), *b = fg_list(fg_state().pb);
    const int surfaces = b && FG_OP(surfaces_ensure, b->wide);   // T7
    const int timed = query_begin();                            // T8
    const int ready = surfaces && preconditions(a, b) && placed_enough(b);   // T10
    const auto cpu0 = std::chrono::steady_clock::now();
    const uint64_t swap0 = FG_OP(swap_ns_total);
    int drawn = 0;
    if (ready) {   // T11-T15: the renderer draws and presents from the lists
        const int src_older = fg_state().src_older;
        FgDrawJob job{src_older ? fg_state().pa : fg_state().pb, src_older ? fg_state().pb : fg_state().pa, src_older ? 1.0 - t : t,
                      fg_state().reproject.load(), fg_state().fit.ok ? &fg_state().fit : nullptr, fg_state().margins,
                      nullptr, nullptr, 0, nullptr, 0, fg_state().marks, fg_state().present_type, fg_state().real_p,
                      fg_state().real_bytes, src_older};
        place(job);
        drawn = FG_OP(draw, &job);
    }
    if (timed) {
        const int slot = (int)(fg_state().qh & 3);
        FG_OP_VOID(query_end, slot);
        const uint64_t elapsed =
            (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - cpu0).count();
        const uint64_t swapped = FG_OP(swap_ns_total) - swap0;
        fg_state().q_cpu[slot] = elapsed > swapped ? elapsed - swapped : 0;
        fg_state().last_gen_cpu_ms = (double)fg_state().q_cpu[slot] * 1e-6;
        fg_state().qh++;
    }
    if (drawn) {   // T16
        FG_OP_VOID(swap_generated);
        fg_state().generated.fetch_add(1, std::memory_order_relaxed);
        fg_state().last_gen_ns.exchange(now);
    }
    FG_OP_VOID(real_timing, 0);
    fg_state().k++;
    fg_state().due = fg_next_due(fg_state().due, now, fg_state().step_ns);
    return fg_state().due;
}

uint64_t fg_tick(void *, uint64_t now_ns) {
    const uint64_t next = fg_state().pending ? fg_tick_body(now_ns) : 0;
    fg_state().next_due.store(next);
    return next;
}

uint64_t fg_next_due_ns(void) { return fg_state().next_due.load(); }

uint64_t fg_flip_count(void) { return fg_state().flips; }
