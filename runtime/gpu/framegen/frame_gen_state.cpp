// Frame generation's switches, the calls other threads make (configure, hold, the pacing note,
// counts and costs), the protection records and the status report.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame_gen_internal.h"
#include "render_thread.h"

namespace {
// Owns the one FgState that capture, tick and report share, and the table of renderer operations.
// Switches, hold deadline and published counts are atomics, while breaker, cost model and ceiling
// are plain records set up on first use by the ensure functions. A trip feeds the breaker and then
// lowers the ceiling. fg_finish closes a pending run and shows the held real frame, and fg_json
// reads all of it without creating any record.
FgState s_fg;
const FgGenOps *s_fg_ops = nullptr;
}  // namespace

FgState &fg_state(void) { return s_fg; }
const FgGenOps *fg_ops(void) { return s_fg_ops; }

void fg_set_ops(const FgGenOps *ops) { s_fg_ops = ops; }

// The four arrays are raw malloc memory and must be freed before the object is rebuilt. Rebuilding
// in place gives every field its initial value, atomics included, which cannot be copy-assigned,
// and keeps the address that fg_state() hands out.
void fg_state_reset(void) {
    std::free(fg_state().real_p);
    std::free(fg_state().marks);
    std::free(fg_state().pos_x);
    std::free(fg_state().pos_y);
    fg_state().~FgState();
    new (&fg_state()) FgState();
    fg_capture_free();
}

double fg_now_s(void) { return (double)rt_now_ns() * 1e-9; }

// A rate of 1 or less counts as unset and gives 59.94, so callers can divide by the result.
static double guest_hz(void) {
    double hz = fg_state().guest_hz.load(std::memory_order_relaxed);
    return hz > 1 ? hz : 59.94;
}

// The environment is read again on each call, and the capture is reset even when the switch keeps
// its value.
void fg_set_enabled(int on) {
    const char *env = std::getenv("PSX_FRAME_GEN_FORCE");
    fg_state().force = env && env[0] == '1';
    fg_state().on.store(on != 0);
    fg_reset_capture();
}

int fg_enabled(void) { return fg_state().on.load(); }

void fg_set_method(int method) {
    int want = method == 1;
    // Setting the current method again returns here, so the capture survives; a real change drops
    // it.
    if (fg_state().reproject.load() == want) return;
    fg_state().reproject.store(want);
    fg_reset_capture();
}

int fg_method(void) { return fg_state().reproject.load(); }

// Unlike fg_set_method, this leaves the capture alone.
void fg_reproject_off(void) { fg_state().reproject.store(0); }

void fg_configure(double refresh_hz, double guest) {
    fg_state().refresh_hz.exchange(refresh_hz);
    // A guest rate of 1 or less keeps the earlier one, while the refresh rate is stored as given.
    if (guest > 1) fg_state().guest_hz.exchange(guest);
}

// Returns 1 when the hold was taken. With reprojection on, kind 1 is refused and other kinds last
// at most 50 ms, so a request for 0.3 s becomes 0.05 s.
int fg_hold(int kind, double seconds) {
    if (!fg_state().on.load()) return 0;
    const int reproject = fg_state().reproject.load();
    const char *reason = kind == 1 ? "dynres over budget" : "dynres stepped down";
    if (kind == 1 && reproject) return 0;
    if (seconds <= 0) seconds = 0.1;
    if (kind != 1 && reproject) seconds = std::fmin(seconds, 0.05);
    fg_state().hold_reason.exchange(reason);
    const uint64_t until = rt_now_ns() + (uint64_t)(seconds * 1e9);
    uint64_t old = fg_state().hold_until.load();
    // The deadline only moves later: a shorter hold cannot cut a longer one set by another thread.
    // A failed exchange reloads old, and the comparison runs again. The reason above is replaced
    // even when the deadline stays.
    while (until > old && !fg_state().hold_until.compare_exchange_weak(old, until)) {
    }
    return 1;
}

void fg_pace_note_now(void) {
    const double hz = fg_state().guest_hz.load(std::memory_order_relaxed);
    // The raw rate is tested here, not the 59.94 fallback, so nothing is noted while the rate is 1
    // or less.
    if (!fg_state().on.load() || !(hz > 1)) return;
    if (fg_pace_note(&fg_state().pace, fg_now_s(), 1.0 / hz, 2.0 / hz)) fg_state().late.exchange(1);
}

void fg_counts(uint64_t *generated, uint64_t *real) {
    if (generated) *generated = fg_state().generated.load(std::memory_order_relaxed);
    if (real) *real = fg_state().real_presents.load(std::memory_order_relaxed);
}

void fg_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns) {
    uint64_t m, c;
    for (;;) {
        uint32_t seq = fg_state().gen_cost_seq.load(std::memory_order_acquire);
        // An odd sequence means an update is in progress. An even one that reads the same after
        // both loads proves that count and cost belong together; the fence keeps that second read
        // behind them.
        if (seq & 1) continue;
        m = fg_state().gen_measured.load(std::memory_order_acquire);
        c = fg_state().gen_cost_ns.load(std::memory_order_acquire);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (fg_state().gen_cost_seq.load(std::memory_order_relaxed) == seq) break;
    }
    // This count lies outside the sequence and may be slightly newer than the other two.
    if (generated) *generated = fg_state().generated.load(std::memory_order_relaxed);
    if (measured) *measured = m;
    if (cost_ns) *cost_ns = c;
}

double fg_real_share(int recording) {
    // 1.0 means the real frame may use its whole interval, which is the answer whenever no
    // generated frames need room.
    if (!fg_state().on.load() || !rt_running() || rt_on_render_thread() || rt_held() || !recording) return 1.0;
    const double interval = fg_state().flip_vb / guest_hz(), refresh = fg_state().refresh_hz.load();
    if (!(interval > 0) || !(refresh > 0) || fg_state().flip_vb <= 1) return 1.0;
    const int slots = fg_slots(interval, refresh);
    const double cost = fg_state().cost_ema_pub.load();
    if (cost <= 0 || slots <= 1) return 1.0;
    // Of 85% of the interval, each generated frame takes its cost plus a swap. With 33.3 ms, 2
    // slots, 4 ms cost and 1 ms swap: (28.3 - 5) / 33.3 = 0.70. Heavy costs can make this
    // negative, hence the floor of 0.35.
    double share = (0.85 * interval - (cost + fg_state().swap_ema) * (slots - 1)) / interval;
    return share < 0.35 ? 0.35 : std::fmin(share, 1.0);
}

void fg_breaker_ensure(void) {
    const int method = fg_state().reproject.load();
    // brk_init holds method + 1, with 0 for not made yet, so a change of method sets the breaker
    // up again with that method's values.
    if (fg_state().brk_init == method + 1) return;
    if (method)
        fg_breaker_init(&fg_state().brk, 0.1, 1.0, 1.0);
    else
        fg_breaker_init(&fg_state().brk, 0.5, 8.0, 2.0);
    fg_state().brk_init = method + 1;
}

void fg_cost_ensure(void) {
    if (fg_state().cost_init) return;
    fg_cost_init(&fg_state().cost, 2.0, 16.0);
    fg_state().cost_init = 1;
}

void fg_ceiling_ensure(void) {
    if (fg_state().ceil_init) return;
    fg_ceiling_init(&fg_state().ceil, 15, 2.0);
    fg_state().ceil_init = 1;
}

void fg_cost_skip(int n) {
    fg_cost_ensure();
    // Copied at each skip because the method can change after the model was initialised.
    fg_state().cost.cap_outliers = (uint32_t)fg_state().reproject.load();
    fg_cost_cold(&fg_state().cost, n);
}

void fg_lower_ceiling(void) {
    fg_ceiling_ensure();
    // Outside a pending run, the length of the last one is what gets reported to the ceiling.
    fg_ceiling_trip(&fg_state().ceil, fg_state().pending ? fg_state().n : fg_state().last_n, fg_now_s());
}

void fg_trip(const char *reason) {
    fg_breaker_ensure();
    // Only the first letter sorts the trip: 'g' counts as late, anything else as backed up. The
    // reason must not be null, and the breaker is given the pointer.
    if (reason[0] == 'g')
        fg_state().trip_late++;
    else
        fg_state().trip_bp++;
    fg_breaker_trip(&fg_state().brk, fg_now_s(), reason);
    fg_lower_ceiling();
}

void fg_finish(void) {
    // Counts runs, not frames: with n = 3 and k = 2, two frames go unshown but flushed rises by
    // one.
    if (fg_state().k <= fg_state().n) fg_state().flushed++;
    fg_state().pending = 0;
    if (FG_OP(real_kept)) {
        FG_OP_VOID(present_held);
        fg_state().real_presents.fetch_add(1, std::memory_order_relaxed);
        fg_state().due = fg_next_due(fg_state().due, rt_now_ns(), fg_state().step_ns);
    }
}

// The render thread lends its context away (a borrow): a pending run is settled while the
// context is still current (the held real frame shown), and this frame's capture is not trusted.
void fg_context_lent(void) {
    if (!fg_state().on.load()) return;
    if (fg_state().pending) fg_finish();
    fg_capture_broken();
}

void fg_note_real_cost(double cpu_s, double gpu_s) {
    FgState &s = fg_state();
    // The first sample seeds the average, then each new one weighs a tenth: 10 ms followed by 20
    // ms gives 11 ms. A negative GPU time means no measurement and leaves that average alone.
    s.real_ema = s.real_ema > 0 ? 0.9 * s.real_ema + 0.1 * cpu_s : cpu_s;
    if (gpu_s >= 0) s.real_gpu_ema = s.real_gpu_ema > 0 ? 0.9 * s.real_gpu_ema + 0.1 * gpu_s : gpu_s;
}

void fg_note_swap(double seconds) {
    FgState &s = fg_state();
    s.swap_ema = s.swap_ema > 0 ? 0.9 * s.swap_ema + 0.1 * seconds : seconds;
}

// Writes the members without enclosing braces, so the caller supplies the object around them.
int fg_json(char *buf, int size) {
    const FgState &s = fg_state();
    const double now = fg_now_s();
    // Reading creates nothing: records not made yet report their initial values.
    FgCeiling ceil = s.ceil;
    // These starting values must match those in fg_ceiling_ensure, and the cost values below those
    // in fg_cost_ensure, or the report would differ from the records made later.
    if (!s.ceil_init) fg_ceiling_init(&ceil, 15, 2.0);
    FgCostModel cost = s.cost;
    if (!s.cost_init) fg_cost_init(&cost, 2.0, 16.0);
    const int level = fg_ceiling_get(&ceil, now);
    // Open means that generation may run; a breaker not made yet counts as open. The remaining
    // wait is reported only while it is not.
    const int open = !s.brk_init || fg_breaker_open(&s.brk, now);
    const double breaker_s = s.brk_init && !open ? s.brk.open_until - now : 0.0;
    const uint64_t hold = s.hold_until.load(), now_ns = rt_now_ns();
    const double held_s = hold > now_ns ? (double)(hold - now_ns) * 1e-9 : 0.0;
    double shift = 0, angle = 0;
    if (s.fit.views) {
        const double *q = s.fit.view[0].q, *t = s.fit.view[0].t;
        // The rotation angle of a unit quaternion, in degrees: a first term of 0.99985 gives about
        // 2. The absolute value treats q and -q as the same rotation, and the clamp keeps rounding
        // above 1 from making acos return NaN.
        angle = 2 * std::acos(std::fmin(std::fabs(q[0]), 1.0)) * 57.29578;
        shift = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    }
    uint32_t pairs = 0, inliers = 0;
    // Pairs and inliers are summed over the views, whereas angle and shift describe the first view
    // alone.
    for (uint32_t v = 0; v < s.fit.views; ++v) {
        pairs += s.fit.view[v].pairs;
        inliers += s.fit.view[v].inliers;
    }
    uint64_t generated, real;
    fg_counts(&generated, &real);
    const uint64_t swaps = FG_OP(swaps);
    // Starting values give the report defined numbers for whatever the call below does not fill
    // in.
    FgRpStats rp{0, 0, 0, 0, 0, 1.0f, 0.0, 0.0};
    FG_OP_VOID(reproject_stats, &rp);
    const int n = std::snprintf(
        buf, size > 0 ? (size_t)size : 0,
        "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,"
        "\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.1f,"
        "\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,"
        "\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%llu,\"breaker_s\":%.2f,"
        "\"trips\":%u,\"last_trip\":\"%s\",\"held_s\":%.2f,\"last_hold\":\"%s\",\"swaps\":%llu,\"gen_samples\":%u,"
        "\"gen_cold\":%u,\"gen_probes\":%u,\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,"
        "\"real_gpu_ms\":%.3f,\"ceiling\":%d,\"trips_late\":%u,\"trips_backed_up\":%u,\"trips_behind\":%u,"
        "\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,\"skip_unplaced\":%llu,"
        "\"rp_older\":%d,\"pz_scale\":%.4f,\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,\"clamped\":%u,\"guessed\":%u,"
        "\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\",\"noplan_why\":\"%s\","
        "\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%d,\"reprojected\":%d,\"reproject_fallback\":%d,\"reproject\":%d,"
        "\"np\":[%llu,%llu,%llu,%llu],\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu",
        s.on.load(), s.on.load() && open && rt_running(), s.force, (unsigned long long)generated,
        (unsigned long long)real, (unsigned long long)s.flips, (unsigned long long)s.dups,
        (unsigned long long)s.flushed, (unsigned long long)s.skipped_plan, s.last_n, s.last_slots, s.flip_vb,
        s.refresh_hz.load(), s.real_ema * 1000, cost.ema * 1000, s.gen_cpu_ms, s.gen_gpu_ms, s.swap_ema * 1000,
        s.last_match_ms, s.fit.prims, s.fit.views, pairs, inliers, (unsigned long long)s.src_seen, breaker_s,
        s.brk.trips, s.brk.last_reason ? s.brk.last_reason : "", held_s, s.hold_why, (unsigned long long)swaps,
        cost.samples, cost.cold_skipped, cost.probes, (unsigned long long)s.ignored_late,
        (unsigned long long)s.ignored_bp, s.real_ema * 1000, s.real_gpu_ema * 1000, level, s.trip_late, s.trip_bp,
        s.trip_behind, s.fit.place_camera, s.fit.place_object, s.fit.place_neighbour, s.fit.place_unchanged,
        (unsigned long long)s.skip_unplaced, rp.older, (double)rp.pz_scale, angle, shift, s.fit.clamped, s.fit.guessed, s.fit.ok,
        (unsigned long long)s.rejected, s.reject_why, s.noplan_why, rp.z_ms, rp.warp_ms, rp.z_ms + rp.warp_ms, rp.zn, rp.frames, rp.fallback,
        s.reproject.load(),
        (unsigned long long)s.np_brk, (unsigned long long)s.np_stale, (unsigned long long)s.np_held,
        (unsigned long long)s.np_room, (unsigned long long)s.end_ahead, (unsigned long long)s.end_bp,
        (unsigned long long)s.end_phase);
    // The full length is still returned, so a result of size or more tells the caller to retry
    // with n + 1 bytes.
    if (n >= size && size > 0) buf[0] = '\0';   // never a cut object
    return n;
}
