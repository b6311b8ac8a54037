// Stereo and local-view pairs: two transactions from one machine state, the second reusing the
// first eye's checkpoint, each eye staged by the renderer's pair store and the pair published
// when both eyes drew from the same state. Stereo pairs are shed while they cost more than the
// budget. Main thread.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "psx_clock.h"
#include "psx_loadstore.h"
#include "psx_video_timing.h"
#include "render_pass_internal.h"
#include "render_pass_trace.h"
#include "stereo_shed_policy.h"

namespace {
// Draws a left and a right picture by running the caller's callback in two transactions, and
// publishes them only when both succeeded from equal starting state. render_pair takes a request
// through validation, status, budget and shedding before it touches the renderer's stage, then
// draws the eyes in order. While they run, the pair_* functions fill s_stats and the baseline
// flags that decide reuse and the final verdict. The capture entry point runs the same two
// transactions but reads the pixels back instead of publishing. The state is file-level and
// unlocked; s_busy turns away calls nested inside a callback.
const RenderPairRenderer *s_pair_renderer = render_pair_soft_renderer();
RenderStereoStats fresh_stats(void) {
    RenderStereoStats s{};
    s.last_eye = -1;
    return s;
}
RenderStereoStats s_stats = fresh_stats();
StereoShedPolicy s_policy;
int s_policy_ready = 0;

struct Geometry {
    int valid;
    uint32_t period, w, h;
} s_geometry{};
double s_env_budget = -1;   // PSX_STEREO_SHED_BUDGET_MS, read once; 0 none
double s_vr_budget = 0;

int s_busy = 0;
int s_capture_only = 0, s_capture_pair = 0;
int s_baseline_ready = 0;
int s_baseline_enabled = -1;   // PSX_STEREO_BASELINE, read once per session
uint64_t s_traced_pair_ticks = 0;   // when the last traced pair began (0 none yet)

struct EyeContext {
    RenderPairCallback callback;
    void *user;
    int eye;
};

uint64_t now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000ull + (uint64_t)t.tv_nsec / 1000000ull;
}

int baseline_enabled(void) {
    // Reuse is on unless the variable starts with 0, so unset, empty and 1 all enable it. The
    // answer is kept until a session reset.
    if (s_baseline_enabled < 0) {
        const char *v = std::getenv("PSX_STEREO_BASELINE");
        s_baseline_enabled = !(v && v[0] == '0');
    }
    return s_baseline_enabled;
}

bool request_fits(const RenderPairRequest *r) {
    // The rectangle may touch the edge of the 1024 by 512 VRAM but not wrap: x 704 with w 320 ends
    // at 1024 and fits, x 705 does not.
    return r->struct_size >= sizeof *r && r->w && r->h && (uint32_t)r->x + r->w <= 1024 && (uint32_t)r->y + r->h <= 512;
}

int stereo_eye_draw(CPUState *cpu, void *eye_context, uint32_t) {
    const EyeContext *e = static_cast<const EyeContext *>(eye_context);
    return e->callback(cpu, e->user, e->eye);
}

void update_budget(const RenderPairRequest *r) {
    if (s_env_budget < 0) s_env_budget = stereo_shed_budget_of(std::getenv("PSX_STEREO_SHED_BUDGET_MS"));
    s_stats.budget_ms = stereo_shed_budget_ms(s_env_budget, s_vr_budget, r->period, g_psx_video.vblank_cycles,
                                              &s_stats.budget_source);
    if (!s_policy_ready) {
        stereo_shed_policy_init(&s_policy);
        stereo_shed_policy_configure_from_env(&s_policy);
        s_policy_ready = 1;
    }
    // Timings taken at another size or period do not apply to this one, so a change clears the
    // policy. The first geometry after a reset clears it too but is not counted in budget_resets.
    if (!s_geometry.valid || s_geometry.period != r->period || s_geometry.w != r->w || s_geometry.h != r->h) {
        if (s_geometry.valid) s_stats.budget_resets++;
        s_geometry = Geometry{1, r->period, r->w, r->h};
        stereo_shed_policy_reset(&s_policy);
    }
    stereo_shed_policy_set_budget(&s_policy, s_stats.budget_ms);
}

void note_policy(double pair_ms, uint64_t now, int rendered) {
    stereo_shed_policy_note_pair(&s_policy, pair_ms, now, rendered);
    s_stats.avg_pair_ms = stereo_shed_policy_avg_ms(&s_policy);
    s_stats.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_policy, now);
    s_stats.shedding = s_policy.shedding;
}

double ms_since(uint64_t t0) { return (double)(render_pass_ticks() - t0) * 1000.0 / kRenderPassTicksPerSecond; }
// Zero and negative times give 0, since casting a negative double to an unsigned type is
// undefined; 1.5 ms gives 1500.
uint64_t us_of(double ms) { return ms > 0 ? (uint64_t)(ms * 1000.0) : 0; }

// A trace record for this pair, with the host time since the previous traced pair.
void trace_pair_open(uint64_t attempt) {
    const RenderPassTraceHooks *t = render_pass_trace();
    // With no trace open the stored start time stays as it was, so the next interval runs from the
    // last pair that was traced.
    if (!t->open()) return;
    const uint64_t now = render_pass_ticks();
    if (s_traced_pair_ticks)
        t->add(RENDER_TRACE_GUEST_SIM, us_of((double)(now - s_traced_pair_ticks) * 1000.0 / kRenderPassTicksPerSecond));
    s_traced_pair_ticks = now;
    t->attempt(attempt, 0, 0);
}

void trace_pair_done(double pair_ms, int presented, uint64_t pair_id, int eye, const char *reason) {
    const RenderPassTraceHooks *t = render_pass_trace();
    t->add(RENDER_TRACE_PAIR_TOTAL, us_of(pair_ms));
    t->result(presented, pair_id, eye, reason);
    t->commit();
}
}  // namespace

void render_pair_set_renderer(const RenderPairRenderer *renderer) {
    s_pair_renderer = renderer ? renderer : render_pair_soft_renderer();
}
const RenderPairRenderer *render_pair_renderer(void) { return s_pair_renderer; }

int pair_baseline_usable(void) {
    return s_baseline_ready && baseline_enabled() && (!s_capture_only || s_capture_pair);
}
void pair_baseline_set_ready(int ok) { s_baseline_ready = ok && (!s_capture_only || s_capture_pair); }
// A mismatch counts against reuse only when a checkpoint was in fact reused. Reuse then stays off
// until render_pair_reset_session has the environment read again.
void pair_baseline_verify_failed(int reused) {
    if (!reused || !baseline_enabled()) return;
    s_baseline_enabled = 0;
    std::fprintf(stderr, "psxzorvek: pair baseline reuse disabled after a restore-verify mismatch\n");
}
int pair_capture_only(void) { return s_capture_only; }

void pair_note_checkpoint(int reused, uint32_t ram_bytes) {
    if (reused) {
        s_stats.checkpoint_reuses++;
    } else {
        s_stats.checkpoint_saves++;
        s_stats.checkpoint_ram_bytes += ram_bytes;
    }
}
void pair_note_eye_start(int eye, uint64_t cycle, uint64_t hash) {
    s_stats.eye_cycles[eye] = cycle;
    s_stats.eye_hashes[eye] = hash;
}
void pair_note_eye_view(int eye) { gte_render_view_get(s_stats.eye_view[eye]); }
void pair_note_failure(const char *reason) { s_stats.last_failure = reason; }

int render_pair(CPUState *cpu, const RenderPairRequest *request, RenderPairCallback callback, void *user, int local) {
    // The attempt number is also the pair's id, and refused or shed attempts use one up: if
    // attempt 1 publishes, 2 is shed and 3 publishes, the published ids are 1 and 3.
    s_stats.attempts++;
    s_stats.last_eye = -1;
    if (!cpu || !request || !callback || !request_fits(request) || request->period < 1 || request->period > 8) {
        s_stats.refused++;
        s_stats.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(local ? RENDER_PASS_KIND_PAIR : RENDER_PASS_KIND_EYE)) {
        s_stats.refused++;
        s_stats.last_failure = "status";
        return 0;
    }
    trace_pair_open(s_stats.attempts);
    const uint64_t now = now_ms();
    update_budget(request);
    // Only stereo pairs are shed. Nothing is staged and s_busy is still 0 at this point, so
    // leaving needs no clean-up.
    if (!local && stereo_shed_policy_should_shed(&s_policy, now)) {
        s_stats.shed++;
        s_stats.stale_frames++;
        s_stats.shed_streak = stereo_shed_policy_streak_sheds(&s_policy);
        if (s_stats.shed_streak > s_stats.shed_streak_max) s_stats.shed_streak_max = s_stats.shed_streak;
        s_stats.shed_streak_ms = stereo_shed_policy_streak_ms(&s_policy, now);
        s_stats.shedding = 1;
        const RenderPassTraceHooks *t = render_pass_trace();
        t->attempt(s_stats.attempts, (uint32_t)s_stats.shed_streak, s_stats.shed_streak_ms);
        t->flag(RENDER_TRACE_STALE | RENDER_TRACE_SHED);
        t->commit();
        return 0;
    }
    // shedding still holds the state left by an earlier attempt here, so it must be tested before
    // it is refreshed from the policy.
    if (s_stats.shedding)
        std::fprintf(stderr, "psxzorvek: stereo shed streak ended after %llu skipped, %u ms\n",
                     (unsigned long long)s_stats.shed_streak, s_stats.shed_streak_ms);
    s_stats.shedding = s_policy.shedding;

    // Runs before the counters are sampled: cycles added between the eyes would look like a
    // changed machine state and fail the pair.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    const uint64_t start_cycle = psx_cycle_count, start_stores = g_guest_store_count;
    for (int e = 0; e < 2; e++) s_stats.eye_cycles[e] = s_stats.eye_hashes[e] = 0;
    s_stats.last_failure = nullptr;
    RenderPassStats before;
    render_pass_get_stats(&before);
    s_pair_renderer->stage_reset();
    render_pass_next_plan_serial();
    const RenderPassRequest eye_request = {sizeof(RenderPassRequest), 0, request->x, request->y, request->w, request->h};
    s_busy = 1;
    // Without this the first eye could take up a checkpoint left by an earlier pair, made from
    // another machine state.
    s_baseline_ready = 0;
    const uint64_t t0 = render_pass_ticks();

    int eyes_ok = 1;
    for (int eye = 0; eye < 2 && eyes_ok; eye++) {
        s_stats.last_eye = eye;
        // Each transaction has to leave the machine as it found it. If the first eye moved the
        // cycle or store count, the second would show another moment, so the pair is given up.
        if (psx_cycle_count != start_cycle || g_guest_store_count != start_stores) {
            s_stats.last_failure = "checkpoint_changed";
            eyes_ok = 0;
            break;
        }
        EyeContext context{callback, user, eye};
        // The last argument numbers the views: 0 and 1 for the stereo eyes, 2 and 3 for the local
        // pair.
        if (!render_transaction(cpu, &eye_request, stereo_eye_draw, &context, eye + 2 * (local ? 1 : 0))) {
            RenderPassStats now_stats;
            render_pass_get_stats(&now_stats);
            // A reason already noted through pair_note_failure is kept as the more exact one;
            // otherwise the abort count tells an abort from a refusal.
            if (!s_stats.last_failure)
                s_stats.last_failure =
                    now_stats.aborted != before.aborted ? "eye_abort" : "eye_refused_or_discarded";
            eyes_ok = 0;
        }
    }
    RenderPassStats after;
    render_pass_get_stats(&after);
    // Two successful draws are not enough: the verify count must not have risen and both eyes must
    // have started at the same cycle, with equal hashes too when verification is on.
    int good = eyes_ok && after.verify_mismatch == before.verify_mismatch &&
               s_stats.eye_cycles[0] == s_stats.eye_cycles[1] &&
               (!render_pass_verification_enabled() || s_stats.eye_hashes[0] == s_stats.eye_hashes[1]);
    if (!good && !s_stats.last_failure) s_stats.last_failure = "eye_checkpoint_mismatch";
    // Taken before publishing, so the cost given to the policy covers drawing the eyes and not the
    // publish call.
    s_stats.last_pair_ms = ms_since(t0);

    if (good && !s_pair_renderer->publish(s_stats.attempts, start_cycle, s_stats.eye_view)) {
        s_stats.last_failure = "pair_publish";
        good = 0;
    }
    if (good) {
        s_stats.pairs++;
        s_stats.last_pair_id = s_stats.attempts;
        s_stats.last_guest_cycle = start_cycle;
        note_policy(s_stats.last_pair_ms, now, 1);
        trace_pair_done(s_stats.last_pair_ms, 1, s_stats.attempts, -1, nullptr);
        s_busy = 0;
        return 1;
    }
    // last_failure is cleared by the next pair that gets as far as drawing, so the details are
    // copied to fields that outlast it. retained_pair_id is the last published pair, 0 if there
    // was none.
    s_stats.last_failed_reason = s_stats.last_failure;
    s_stats.last_failed_attempt = s_stats.attempts;
    s_stats.retained_pair_id = s_stats.last_pair_id;
    s_stats.last_failed_eye = s_stats.last_eye;
    s_stats.failed++;
    // The first eye may already be staged when the second fails, and it must not be joined with an
    // eye of a later pair.
    s_pair_renderer->stage_reset();
    note_policy(s_stats.last_pair_ms, now, 0);
    s_stats.stale_frames++;
    trace_pair_done(s_stats.last_pair_ms, 0, s_stats.retained_pair_id, s_stats.last_failed_eye,
                    s_stats.last_failed_reason);
    s_busy = 0;
    return 0;
}

int psx_mod_render_stereo(CPUState *cpu, const RenderPairRequest *request, RenderPairCallback callback, void *user) {
    return s_busy ? 0 : render_pair(cpu, request, callback, user, 0);
}

int psx_mod_render_local_pair(CPUState *cpu, const RenderPairRequest *request, RenderPairCallback callback,
                              void *user) {
    return s_busy ? 0 : render_pair(cpu, request, callback, user, 1);
}

// Leaves the attempt count and the shed policy alone, and gives each eye its own user pointer. The
// buffer needs 8 bytes for each pixel position, 4 for each eye: 320 by 240 takes 614400 bytes.
int psx_mod_render_capture_rgba_pair(CPUState *cpu, const RenderPairRequest *request, RenderPairCallback callback,
                                     void *user_left, void *user_right, uint8_t *out, uint64_t out_bytes) {
    if (s_busy || !cpu || !request || !callback || !out || !request_fits(request) ||
        out_bytes < (uint64_t)request->w * request->h * 8)
        return 0;
    if (transaction_status(RENDER_PASS_KIND_EYE)) return 0;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    render_pass_next_plan_serial();
    s_busy = 1;
    s_pair_renderer->stage_reset();
    s_capture_only = s_capture_pair = 1;
    s_baseline_ready = 0;
    const uint64_t cycle = psx_cycle_count, stores = g_guest_store_count;
    const uint64_t t0 = render_pass_ticks();
    const RenderPassRequest eye_request = {sizeof(RenderPassRequest), 0, request->x, request->y, request->w, request->h};
    EyeContext left{callback, user_left, 0}, right{callback, user_right, 1};
    int ok = render_transaction(cpu, &eye_request, stereo_eye_draw, &left, 0);
    // Unlike in render_pair, a moved counter does not end the capture; it withdraws the baseline,
    // so the second eye cannot reuse the first one's checkpoint.
    if (psx_cycle_count != cycle || g_guest_store_count != stores) s_baseline_ready = 0;
    if (ok) ok = render_transaction(cpu, &eye_request, stereo_eye_draw, &right, 1);
    s_capture_only = s_capture_pair = 0;
    s_baseline_ready = 0;
    const RenderPassTraceHooks *t = render_pass_trace();
    const uint64_t t1 = render_pass_ticks();
    t->add(RENDER_TRACE_CAPTURE_RENDER, us_of(ms_since(t0)));
    const int result = ok && s_pair_renderer->readback_pair(request->w, request->h, out);
    t->add(RENDER_TRACE_CAPTURE_READBACK, us_of(ms_since(t1)));
    s_pair_renderer->stage_reset();
    s_busy = 0;
    t->add(RENDER_TRACE_CAPTURE_TOTAL, us_of(ms_since(t0)));
    return result;
}

int psx_mod_render_stereo_status(void) { return s_busy ? RENDER_PASS_BUSY : transaction_status(RENDER_PASS_KIND_EYE); }

int psx_mod_set_stereo_presentation(uint32_t mode) {
    return mode > 1 ? 0 : s_pair_renderer->set_presentation((int)mode);
}
int psx_mod_set_local_pair_presentation(int on) { return s_pair_renderer->set_local_presentation(on); }

// Zero, negative, NaN and values from 1000 ms up all become 0, no budget from this source. The
// return value is what was kept.
double psx_mod_stereo_set_budget_ms(double ms) { return s_vr_budget = ms > 0 && ms < 1000 ? ms : 0; }

void psx_mod_stereo_reset_budget(void) {
    stereo_shed_policy_reset(&s_policy);
    s_stats.budget_resets++;
    s_geometry = Geometry{};
    s_vr_budget = 0;
}

void render_stereo_get_stats(RenderStereoStats *out) {
    if (out) *out = s_stats;
}

// The policy is configured here at once, hence s_policy_ready is 1 and update_budget will not do
// it again. The chosen renderer stays selected.
void render_pair_reset_session(void) {
    s_stats = fresh_stats();
    s_busy = 0;
    stereo_shed_policy_init(&s_policy);
    stereo_shed_policy_configure_from_env(&s_policy);
    stereo_shed_policy_reset(&s_policy);
    s_policy_ready = 1;
    s_geometry = Geometry{};
    s_baseline_ready = 0;
    s_baseline_enabled = -1;
    s_capture_only = s_capture_pair = 0;
    s_traced_pair_ticks = 0;
    s_pair_renderer->reset();
}
