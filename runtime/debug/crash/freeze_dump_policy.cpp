/*
 * Sorts a window of heartbeat samples into a wedge kind and decides whether it earns an automatic
 * dump. The observe step groups bad samples into episodes and sets a pending kind when it returns
 * 1; the caller must then try the dump and pass the outcome to the record step. Hard freezes and
 * the other kinds have one successful dump each. All state lives in the caller's records.
 */
#include "freeze_dump_policy.h"

const char *freeze_wedge_kind_name(unsigned kind) {
    static const char *const names[] = {"unknown", "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze"};
    return kind >= 1 && kind <= 5 ? names[kind] : "unknown";
}

unsigned freeze_wedge_classify(const WedgeSample *w, unsigned count, int diversity, int (*mdec_recent)(unsigned)) {
    if (!w || count <= 1) return 0;
    const WedgeSample &first = w[0], &last = w[count - 1];
    if (last.frame < first.frame) return 1;
    const uint64_t delta = last.frame - first.frame;
    if (delta == 0) return 1;
    // The first comparison prevents an unsigned wrap. Over 3 frames, 75000 re-entries make 25000
    // per frame, which gives kind 2.
    if (last.exc_re >= first.exc_re && (last.exc_re - first.exc_re) / delta > 20000) return 2;
    if (delta <= 9) return 3;
    for (unsigned i = 1; i < count; i++)
        if (w[i].cur_fn != first.cur_fn || w[i].store_pc != first.store_pc || w[i].dirty_insns != first.dirty_insns) return 0;
    // A diversity of 9 or more rules out a spin, while -1, for unknown, does not.
    if (diversity >= 9 || diversity <= -2) return 0;
    if (mdec_recent && mdec_recent(delta + 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)(delta + 1))) return 0;
    return 5;
}

int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest, int (*sample_fn)(uint64_t, int *, int *)) {
    uint64_t start = first > oldest ? first : oldest;
    if (start >= end || !sample_fn) return -1;
    int seen[8];
    int n = 0;
    bool any = false;
    for (uint64_t seq = start; seq < end; seq++) {
        int fn = 0, in_exc = 0;
        if (!sample_fn(seq, &fn, &in_exc) || in_exc) continue;
        any = true;
        int i = 0;
        while (i < n && seen[i] != fn) i++;
        if (i < n) continue;
        // Stands for more than eight distinct functions, so the scan can stop.
        if (n == 8) return 9;
        seen[n++] = fn;
    }
    return any ? n : -1;
}

int freeze_distinct_add(FreezeDistinctSet *set, int value) {
    if (set->count > 8) return 1;
    for (uint32_t i = 0; i < set->count; i++)
        if (set->values[i] == (uint32_t)value) return 0;
    set->values[set->count++] = (uint32_t)value;
    // Reports the ninth distinct value; after that the guard above answers 1 and the array is not
    // written again.
    return set->count == 9;
}

namespace {
void close_episode(FreezeDumpPolicy *p) {
    p->quiet_samples = 0;
    p->episode_kind = 0;
    p->episode_active = 0;
}

int hard_rule(FreezeDumpPolicy *p) {
    if (p->hard_done) {
        p->events_suppressed++;
        return 0;
    }
    p->pending_kind = 1;
    return 1;
}
}  // namespace

int freeze_dump_policy_observe(FreezeDumpPolicy *p, unsigned kind, int fatal_present) {
    if (!p || fatal_present) return 0;
    if (kind == 1 || kind == 2 || kind == 3 || kind == 5) {
        p->quiet_samples = 0;
        if (p->episode_active) {
            // An episode that turns into a hard freeze may still ask for the hard dump.
            if (kind == 1 && p->episode_kind != 1) {
                p->episode_kind = 1;
                return hard_rule(p);
            }
            return 0;
        }
        p->episode_active = 1;
        p->episode_kind = kind;
        if (kind == 1) return hard_rule(p);
        if (p->other_done) {
            p->events_suppressed++;
            return 0;
        }
        p->pending_kind = kind;
        return 1;
    }
    if (kind == 0 && p->episode_active && ++p->quiet_samples >= 20) close_episode(p);
    return 0;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy *p, int ok) {
    if (!p || !p->pending_kind) return;
    const bool hard = p->pending_kind == 1;
    if (ok) {
        (hard ? p->hard_done : p->other_done) = 1;
        p->dumps_written++;
        p->pending_kind = 0;
        return;
    }
    p->dumps_failed++;
    uint32_t &fails = hard ? p->hard_failures : p->other_failures;
    // The third failure uses up the allowance. Before that, closing the episode lets the next bad
    // sample try again.
    if (++fails >= 3) (hard ? p->hard_done : p->other_done) = 1;
    close_episode(p);
    p->pending_kind = 0;
}
