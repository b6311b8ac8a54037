// Temporal frame blending: each guest VBlank interval is shown as several presents blended
// between the last two captured guest frames at their due times, so the presenting thread paces
// the guest while blending is on.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_interpolation.h"
#include "gl_hold.h"
#include "gl_internal.h"
#include "gl_pass.h"
#include "gl_present_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "psx_openxr.h"
#include "render_pass_plan.h"
#include "render_thread.h"

namespace {

// Present code calls interp_hand_off, which captures the picture, updates the held frame and then
// runs interp_present_source_interval. That function asks the schedule for each due time, waits
// for it, and draws either a pass generation's frame or a blend of the two captured pictures. It
// returns when the guest interval ends, which is what slows the caller to the guest's rate. The
// setters change the shared s_blend, and changes of rate, suspension or XR state also drop the
// history, so no blend spans them.
struct BlendState {
    // linear_mode is passed to the shader as its blend mode, where 1 is the change-adaptive blend.
    // hold puts the full weight on the newest picture; the setters never leave both set.
    int enabled = 0, suspended = 0, linear_mode = 0, hold = 0, diag = 0;
    double source_hz = 0, target_hz = 0, host_hz = 0;
    FrameInterpolationSchedule schedule{};
    // The XR session state last seen (by the presenter and by the host's pacing): blending
    // stands aside while one runs.
    std::atomic<int> xr_seen{0};
    uint64_t swaps = 0;
    // What the presenter spent waiting for due times and drawing blended presents, in ticks.
    uint64_t idle_ticks = 0, present_ticks = 0;
    // Cadence diagnostics: where the last report's span began.
    uint64_t diag_at = 0, diag_captures = 0, diag_swaps = 0;
    GlBlendAccum accum{};
};
BlendState s_blend;
int (*s_xr_probe)(void) = nullptr;

// Unset, empty or starting with 0 means off; other values turn the cadence report on.
int diag_switch(void) {
    const char *v = std::getenv("PSX_GL_INTERP_DIAG");
    return v && v[0] && v[0] != '0' ? 1 : 0;
}

// Whether an XR session runs; a change restarts the history (the picture goes elsewhere).
int xr_running(void) {
    const int on = (s_xr_probe ? s_xr_probe() : psx_openxr_session_active()) ? 1 : 0;
    // The exchange reads and replaces the old state in one step, so of two callers that notice the
    // same change only one restarts the history.
    if (s_blend.xr_seen.exchange(on) != on) interp_reset_history();
    return on;
}

void wait_until(uint64_t deadline, uint64_t F) {
    const uint64_t waited = gl_clock_wait_until(deadline, F, F);
    s_blend.idle_ticks += waited;
    gl_ledger_add_interp_wait(waited);
}

}  // namespace

void interp_set_xr_probe(int (*probe)(void)) { s_xr_probe = probe; }

GlBlendTimes interp_blend_times(void) { return GlBlendTimes{s_blend.idle_ticks, s_blend.present_ticks, s_blend.swaps}; }

// The two are reset together, because a schedule begun before the drop belongs to pictures that
// are no longer held.
void interp_reset_history(void) {
    interp_drop_history();
    frame_interpolation_schedule_reset(&s_blend.schedule);
}

int interp_blending_enabled(void) { return s_blend.enabled; }

GlBlendAccum interp_blend_take_accum(void) {
    GlBlendAccum a = s_blend.accum;
    // present_avg is left alone: it is a running average that carries on across takes, while the
    // sums start again.
    s_blend.accum.idle = s_blend.accum.present = s_blend.accum.presents = 0;
    return a;
}

GlBlendFacts interp_blend_facts(void) {
    // The schedule is handed out as a pointer to the live one, so it changes as presents go on.
    return GlBlendFacts{s_blend.enabled, s_blend.suspended, s_blend.hold, s_blend.source_hz, &s_blend.schedule};
}

void gl_renderer_set_interpolation(int enabled, double host, double requested, double guest, int mode) {
    rth_borrow("set_interpolation");
    double target = requested > 0 ? requested : host;
    // Never fewer presents than guest frames: guest 60 with host 144 and no request gives 144,
    // while host 50 is raised to 60.
    if (target < guest) target = guest;
    // Each test must hold for blending to turn on, so a NaN rate fails them and leaves it off.
    const bool ok = guest >= 1 && guest <= 1000 && target >= guest && target <= 1000;
    const int on = enabled && ok ? 1 : 0;
    s_blend.diag = diag_switch();
    // Compared before the new rates are stored below. Turning blending off zeroes both rates, so
    // turning it on again always restarts the history.
    if (on && (guest != s_blend.source_hz || target != s_blend.target_hz)) interp_reset_history();
    s_blend.enabled = on;
    s_blend.host_hz = host;
    s_blend.linear_mode = mode == 1 ? 1 : 0;
    s_blend.hold = mode == 2 ? 1 : 0;
    if (on) {
        s_blend.target_hz = target;
        s_blend.source_hz = guest;
        const char *name = s_blend.hold ? "hold, in-between frames from render passes"
                           : s_blend.linear_mode ? "change-adaptive blend"
                                                 : "linear blend";
        std::printf("psxzorvek: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                    "render thread (%s; no motion vectors)\n",
                    target, guest, name);
    } else {
        s_blend.target_hz = s_blend.source_hz = 0;
        std::printf("psxzorvek: GL temporal frame blending disabled (host %.1f Hz)\n", host);
    }
}

int gl_renderer_set_interpolation_blend(int mode) {
    rth_borrow("set_interpolation_blend");
    // Only the look changes here, so the history and schedule are kept and the next present uses
    // the new mode.
    s_blend.linear_mode = mode == 1 ? 1 : 0;
    s_blend.hold = mode == 2 ? 1 : 0;
    return s_blend.hold;
}

void gl_renderer_set_interpolation_suspended(int suspended) {
    const int flag = suspended ? 1 : 0;
    // Recorded, so that it takes effect between the presents queued before and after it.
    if (rth_recording()) {
        // When the command is queued, nothing is changed here; the flag is applied later, in its
        // place among the presents.
        if (void *p = rt_cmd_begin(RTH_INTERPOLATION_SUSPENDED, 0, 4)) {
            const uint32_t word = (uint32_t)flag;
            std::memcpy(p, &word, 4);
            rt_cmd_commit();
            return;
        }
        rth_borrow("ring_refused");   // a full ring: applied here once the queue is replayed
    }
    if (flag != s_blend.suspended) interp_reset_history();
    s_blend.suspended = flag;
}

// While this answers 1, present_wanted_by_host does too, so an unchanged display is not skipped
// and still reaches the hand-off. The XR check can restart the history as a side effect.
int gl_renderer_interpolation_owns_cadence(void) {
    if (!g_glr.have_ctx || !s_blend.enabled) return 0;
    return !xr_running() && !s_blend.suspended ? 1 : 0;
}

// The debug server's gl_interp row.
void gl_renderer_interpolation_source_diag(int *source, int *period, uint64_t *captures, uint64_t *duplicates) {
    rth_borrow("interpolation_source_diag");
    const GlInterpHistory h = interp_history();
    if (source) *source = interp_source();
    if (period) *period = interp_flip_period();
    if (captures) *captures = h.captures;
    if (duplicates) *duplicates = h.duplicates;
}

void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *history, double *host_hz, double *target_hz,
                                    uint64_t *swaps) {
    rth_borrow("interpolation_diag");
    if (enabled) *enabled = s_blend.enabled;
    if (suspended) *suspended = s_blend.suspended;
    if (history) *history = interp_history().valid;
    if (host_hz) *host_hz = s_blend.host_hz;
    if (target_hz) *target_hz = s_blend.target_hz;
    if (swaps) *swaps = s_blend.swaps;
}

// Draws one blended picture and swaps it. Without a context or window size it returns early, and
// neither swaps nor the timings move.
int interp_present_pair(GLuint prev, GLuint curr, float weight, int mode) {
    const uint64_t t0 = gl_clock_now();
    const GlInterpHistory h = interp_history();
    GlFit d{};
    if (!gl_present_interp_begin(h.force_4_3, &d)) return 1;
    const GLuint prog = g_glr.interp_prog;
    // Looked up by name at each draw. A uniform the linker dropped gives location -1, which GL
    // ignores when it is set.
    auto at = [&](const char *name) { return g_gl.GetUniformLocation(prog, name); };
    g_gl.UseProgram(prog);
    g_gl.BindVertexArray(g_glr.present_vao);
    const GLuint tex[2] = {prev, curr};
    // The filter is the one asked for at the newest capture and is set on both textures, so the
    // two pictures are sampled alike.
    const GLint filter = h.linear ? GL_LINEAR : GL_NEAREST;
    for (int i = 0; i < 2; i++) {
        g_gl.ActiveTexture(GL_TEXTURE0 + i);
        g_gl.BindTexture(GL_TEXTURE_2D, tex[i]);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    g_gl.Uniform1i(at("u_prev"), 0);
    g_gl.Uniform1i(at("u_curr"), 1);
    g_gl.Uniform1f(at("u_alpha"), weight);
    g_gl.Uniform1i(at("u_blend_mode"), mode);
    g_gl.Uniform1f(at("u_gamma"), gl_renderer_get_post_gamma());
    g_gl.Uniform4f(at("u_uv_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
    float strength = 0;
    const int scan = gl_renderer_get_scanlines(&strength) && h.src_h > 0;
    g_gl.Uniform1i(at("u_scanline"), scan);
    g_gl.Uniform1f(at("u_scanline_strength"), strength);
    g_gl.Uniform1f(at("u_scanline_lines"), (float)h.src_h);
    // Output pixels per source line: a picture 1080 high from src_h 480 gives 2.25. The fallback
    // of 1 avoids dividing by zero before a capture.
    g_gl.Uniform1f(at("u_scanline_scale"), h.src_h > 0 ? (float)d.h / (float)h.src_h : 1.0f);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    // The loop leaves unit 1 active, so it is unbound first and unit 0 is made active again for
    // later code.
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.BindVertexArray(0);
    g_gl.UseProgram(0);
    gl_present_interp_end(h.w, h.h, d);
    s_blend.swaps++;
    // Measured after the swap in gl_present_interp_end, so time spent blocked there counts as
    // drawing cost.
    const uint64_t cost = gl_clock_now() - t0;
    s_blend.present_ticks += cost;
    gl_ledger_add_interp_present(cost);
    return 1;
}

void interp_present_source_interval(void) {
    BlendState &s = s_blend;
    const uint64_t F = gl_clock_frequency();
    const GlInterpHistory h0 = interp_history();
    // The phase bounds limit the presents to a part of the interval. If the schedule does not
    // begin, the function returns without waiting or drawing.
    if (!frame_interpolation_schedule_begin_phase(&s.schedule, gl_clock_now(), (double)F, s.source_hz, s.target_hz,
                                                  h0.phase_lo, h0.phase_hi))
        return;
    uint64_t due = 0;
    float blend = 0;
    // Promotion needs the phase start and length that the schedule has just set, and must come
    // before the first present that could use the generation.
    pass_gen_promote(s.schedule.phase_start, s.schedule.phase_end - s.schedule.phase_start);
    while (frame_interpolation_schedule_next(&s.schedule, gl_clock_now(), &due, &blend)) {
        const uint64_t t0 = gl_clock_now();
        wait_until(due, F);
        gl_latency_mark(2);
        const uint64_t t1 = gl_clock_now();
        s.accum.idle += t1 - t0;
        // Tested again after each wait, since an XR session may have started meanwhile. That check
        // can empty the history, so the snapshot is taken after it.
        if (g_glr.have_ctx && s.enabled && !xr_running() && !s.suspended) {
            const GlInterpHistory h = interp_history();
            if (h.valid > 0) {
                if (!pass_gen_present((double)due)) {
                    const float weight = s.hold ? 1.0f : blend;
                    // With a single picture held, both inputs are that picture, so any weight
                    // shows it unchanged.
                    interp_present_pair(h.tex[h.valid > 1 ? h.prev : h.cur], h.tex[h.cur], weight, s.linear_mode);
                }
                const uint64_t t2 = gl_clock_now();
                s.accum.present += t2 - t1;
                s.accum.presents++;
                s.accum.present_avg = render_pass_ema(s.accum.present_avg, (double)(t2 - t1));
            }
        }
        gl_latency_mark(3);
    }
    // The rest of the interval is waited out even when nothing was drawn; returning sooner would
    // let the guest run ahead.
    wait_until(frame_interpolation_schedule_end(&s.schedule), F);
    const uint64_t now = gl_clock_now(), captures = interp_history().captures;
    // The first call only marks where the span begins. Later ones report once five seconds have
    // passed: 300 captures in 5 s print as 60.00 captures/s.
    if (!s.diag_at) {
        s.diag_at = now;
    } else if (s.diag && now - s.diag_at >= 5 * F) {
        const double span = (double)(now - s.diag_at) / (double)F;
        std::printf("psxzorvek: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                    (double)(captures - s.diag_captures) / span, (double)(s.swaps - s.diag_swaps) / span);
        std::fflush(stdout);
        s.diag_at = now;
    } else {
        // Mid-span, the starting counts below must stay as they are, or the next report would
        // cover only its last interval.
        return;
    }
    s.diag_captures = captures;
    s.diag_swaps = s.swaps;
}

int interp_hand_off(GLuint fbo, int x, int y, int w, int h, int smooth, int force_4_3, int path, int origin_x,
                    int origin_y, int changed) {
    // A 0 tells the caller to draw and swap the picture itself; a 1 means the whole interval has
    // been presented here.
    if (!s_blend.enabled || xr_running() || s_blend.suspended) return 0;
    // With no framebuffer, as when no tile holds the display, nothing is captured but the interval
    // still runs on the pictures already held.
    if (fbo && w > 0 && h > 0) {
        // A new frame is held as its capture; a repeat (or no capture) is copied.
        if (interp_capture(fbo, x, y, w, h, smooth, force_4_3, path, origin_x, origin_y, changed) == 2) {
            const GlInterpHistory c = interp_history();
            // The hold points at the capture texture itself, which saves a copy. The next capture
            // of the same layout writes the other texture, so the held picture stays intact until
            // it is replaced.
            hold_publish_blend_capture(c.tex[c.cur], c.w, c.h, force_4_3, smooth);
        } else {
            hold_capture_native_fbo(fbo, x, y, w, h, force_4_3, smooth);
        }
    }
    interp_present_source_interval();
    return 1;
}
