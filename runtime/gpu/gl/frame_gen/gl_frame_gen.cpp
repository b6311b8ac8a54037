// Frame generation in the OpenGL renderer: its switches and readers as renderer entries, the
// source records handed to the render thread, and the seam frame generation draws through
// (its surfaces, the held real frame, the timer queries).
#include <cstring>

#include "frame_gen.h"
#include "gl_frame_gen_internal.h"
#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_present_internal.h"
#include "gl_renderer.h"
#include "gl_renderer_frame_gen.h"
#include "gl_rth_internal.h"
#include "gl_swap.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "render_thread.h"

namespace {

struct GlFg {
    GlFgSurface hr, w;
    GLuint real_fbo, real_tex;
    int real_w, real_h, real_kept, capture_real;
    GLuint q[4];
    GlFgPresentFn replay_present;
    GlFgDrawFn draw;
};
GlFg s_gfg;

// Entries that change state borrow the render thread's context first.
void borrow(const char *reason) {
    if (rt_running() && !rt_on_render_thread() && !rt_held()) rth_borrow(reason);
}

void surface_delete(GlFgSurface &s) {
    if (s.fbo) g_gl.DeleteFramebuffers(1, &s.fbo);
    if (s.tex) g_gl.DeleteTextures(1, &s.tex);
    if (s.rb) g_gl.DeleteRenderbuffers(1, &s.rb);
    s = GlFgSurface{};
}

void surface_warm(GLuint fbo) {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.ClearDepth(1.0);
    g_gl.ClearStencil(0);
    g_gl.StencilMask(0xFF);
    g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.Flush();
}

void surfaces_free(void) {
    if (!g_glr.have_ctx) return;
    surface_delete(s_gfg.hr);
    surface_delete(s_gfg.w);
    if (s_gfg.real_fbo) g_gl.DeleteFramebuffers(1, &s_gfg.real_fbo);
    if (s_gfg.real_tex) g_gl.DeleteTextures(1, &s_gfg.real_tex);
    s_gfg.real_fbo = s_gfg.real_tex = 0;
    s_gfg.real_w = s_gfg.real_h = 0;
    s_gfg.real_kept = 0;
}

// The drawing state a list starts from: the draw state, the wide target and view, and the
// widescreen facts the replay last received.
void op_state_words(void *, int32_t out[FG_STATE_WORDS]) {
    const GlRenderer &r = g_glr;
    GlWideMirror m{};
    gl_wide_mirror(&m);
    int flat_bd = 0, vp_w = 0, bg_full = 0;
    rth_widescreen_facts(&flat_bd, &vp_w, &bg_full);
    const int32_t w[FG_STATE_WORDS] = {r.semi_en, r.semi_mode, r.mask_set, r.mask_check, r.tw_mask_x, r.tw_mask_y,
                                       r.tw_off_x, r.tw_off_y, r.mod_r, r.mod_g, r.mod_b, r.mod_raw, r.area_x1,
                                       r.area_y1, r.area_x2, r.area_y2, r.off_x, r.off_y, m.current,
                                       m.current_base, m.view_on, m.view_shift, m.pad_left, m.pad_right, flat_bd,
                                       vp_w, bg_full};
    std::memcpy(out, w, sizeof w);
}

void op_display_facts(void *, int *scale, int *wide_w, int *wide_off) {
    GlWideMirror m{};
    gl_wide_mirror(&m);
    *scale = g_glr.raster_ok ? g_glr.hr_scale : 0;
    *wide_w = m.width;
    *wide_off = m.offset;
}

int op_hires_window(void *) { return g_glr.hiw; }

// A surface of w x 512 native pixels at scale s, made again when either differs.
int surface_ensure(GlFgSurface &t, int w, int s) {
    if (t.fbo && t.scale == s && t.width == w) return 1;
    surface_delete(t);
    if (w < 1 || !make_colour_depth_target(w * s, 512 * s, &t.tex, &t.rb, &t.fbo)) {
        surface_delete(t);
        return 0;
    }
    t.scale = s;
    t.width = w;
    surface_warm(t.fbo);
    fg_cost_skip(2);
    return 1;
}

// The scaled surface at the scaled VRAM surface's scale; the wide one at the native-wide
// surfaces' width and scale.
int op_surfaces_ensure(void *, int want_wide) {
    if (!surface_ensure(s_gfg.hr, 1024, g_glr.hr_scale)) return 0;
    if (!want_wide) return 1;
    GlWideMirror m{};
    gl_wide_mirror(&m);
    return surface_ensure(s_gfg.w, m.width, g_glr.out_scale > 1 ? g_glr.out_scale : 1);
}

void op_present(void *, int type, const void *payload, uint32_t bytes, int hold) {
    if (!s_gfg.replay_present) return;
    s_gfg.capture_real = hold;
    s_gfg.replay_present(type, payload, bytes);
    s_gfg.capture_real = 0;
    if (fg_method() == 1) gl_fg_save_real(fg_newer_slot());   // what reprojection warps
}

int op_real_kept(void *) { return s_gfg.real_kept; }

void op_present_held(void *) {
    s_gfg.real_kept = 0;
    int w = 0, h = 0;
    GLuint win = 0;
    if (!gl_present_window(&win, &w, &h)) w = s_gfg.real_w, h = s_gfg.real_h;
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_gfg.real_fbo);
    gl_bind_fb_redirect(GL_DRAW_FRAMEBUFFER, win);
    g_gl.Disable(GL_SCISSOR_TEST);
    if (w != s_gfg.real_w || h != s_gfg.real_h) {
        g_gl.Viewport(0, 0, w, h);
        g_gl.ClearColor(0, 0, 0, 1);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    g_gl.BlitFramebuffer(0, 0, s_gfg.real_w, s_gfg.real_h, 0, 0, s_gfg.real_w, s_gfg.real_h, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl_bind_fb_redirect(GL_FRAMEBUFFER, win);
    // The host's draw callbacks and its shot of the window see the held frame as it is shown.
    const GlRendererHooks *hooks = gl_hooks();
    if (hooks && hooks->before_recorded_swap && rt_on_render_thread()) hooks->before_recorded_swap(w, h);
    gl_bind_fb_redirect(GL_DRAW_FRAMEBUFFER, 0);
    gl_swap_now();
}

// The four timer-query entry points, all or none.
int op_query_probe(void *) {
    if (!g_gl.GenQueries || !g_gl.BeginQuery || !g_gl.EndQuery || !g_gl.GetQueryObjectui64v) return 0;
    g_gl.GenQueries(4, s_gfg.q);
    return s_gfg.q[0] != 0;
}

void op_query_begin(void *, int slot) { g_gl.BeginQuery(GL_TIME_ELAPSED, s_gfg.q[slot & 3]); }
void op_query_end(void *, int) { g_gl.EndQuery(GL_TIME_ELAPSED); }

int op_query_result(void *, int slot, uint64_t *ns) {
    GLuint64 ready = 0;
    g_gl.GetQueryObjectui64v(s_gfg.q[slot & 3], GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return 0;
    GLuint64 v = 0;
    g_gl.GetQueryObjectui64v(s_gfg.q[slot & 3], GL_QUERY_RESULT, &v);
    *ns = v;
    return 1;
}

uint64_t op_swaps(void *) { return gl_swaps_total(); }
uint64_t op_swap_ns_total(void *) { return gl_swap_render_thread_ns(); }
void op_real_timing(void *, int paused) { rthf_pause(paused); }

void op_reproject_stats(void *, FgRpStats *out) { rp_stats(out); }

int op_draw(void *, const FgDrawJob *job) { return s_gfg.draw ? s_gfg.draw(job) : gl_fg_replay_frame(job); }

const FgGenOps kGlFgOps = {
    nullptr, op_state_words, op_display_facts, op_hires_window, op_surfaces_ensure, op_present,
    op_real_kept, op_present_held, op_query_probe, op_query_begin, op_query_end, op_query_result, op_real_timing,
    op_swap_ns_total, op_swaps, op_draw, nullptr, op_reproject_stats,
};

// The render thread's side: capture, planning at the presents, the tick.
void replayed_present(int type, const void *payload, uint32_t) { rth_present_payload(type, payload); }

// The present record's rectangle and presentation words: (x, y, w, h, smooth, 4:3) for the VRAM
// present, (base, y, h, smooth) for the wide one (its width is the wide surface's).
int hook_present(int type, const void *payload, uint32_t bytes) {
    RthPresentHead head;
    std::memcpy(&head, payload, sizeof head);
    const uint32_t *w = head.words;
    if (type == RTH_PRESENT_VRAM) {
        const int rect[4] = {(int)w[0], (int)w[1], (int)w[2], (int)w[3]};
        return fg_present(type, rect, w[4], w[5], payload, bytes);
    }
    const int rect[4] = {(int)w[0], (int)w[1], 0, (int)w[2]};
    return fg_present(type, rect, w[3], 0, payload, bytes);
}

void hook_started(void) {
    gl_frame_gen_set_replay_present(replayed_present);
    fg_reset_capture();
}

const RthFgHooks kRthHooks = {fg_enabled,   fg_capture,         hook_present,     fg_tick,
                              hook_started, fg_context_lent,    fg_note_real_cost, fg_pace_note_now};

}  // namespace

GlFgSurface *gl_fg_surface(void) { return &s_gfg.hr; }
GlFgSurface *gl_fg_wide_surface(void) { return &s_gfg.w; }

void gl_frame_gen_install(void) {
    fg_set_ops(&kGlFgOps);
    rth_set_fg_hooks(&kRthHooks);
}

void gl_frame_gen_set_replay_present(GlFgPresentFn present) { s_gfg.replay_present = present; }
void gl_frame_gen_set_draw(GlFgDrawFn draw) { s_gfg.draw = draw; }

int gl_frame_gen_capture_real(void) { return s_gfg.capture_real; }

int gl_frame_gen_holding(int *w, int *h) {
    int ww = 0, wh = 0;
    const int on = gl_frame_gen_capture_real() && g_glr.seam && g_glr.seam->drawable_size(&ww, &wh) && ww > 0 && wh > 0;
    if (w) *w = ww;
    if (h) *h = wh;
    return on;
}

int gl_frame_gen_hold_window(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    if (s_gfg.real_w != w || s_gfg.real_h != h || !s_gfg.real_fbo) {
        if (s_gfg.real_fbo) g_gl.DeleteFramebuffers(1, &s_gfg.real_fbo);
        if (s_gfg.real_tex) g_gl.DeleteTextures(1, &s_gfg.real_tex);
        s_gfg.real_fbo = s_gfg.real_tex = 0;
        g_gl.GenTextures(1, &s_gfg.real_tex);
        g_gl.BindTexture(GL_TEXTURE_2D, s_gfg.real_tex);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (!make_fbo(&s_gfg.real_fbo, s_gfg.real_tex, 0)) {
            if (s_gfg.real_fbo) g_gl.DeleteFramebuffers(1, &s_gfg.real_fbo);
            g_gl.DeleteTextures(1, &s_gfg.real_tex);
            s_gfg.real_fbo = s_gfg.real_tex = 0;
            s_gfg.real_w = s_gfg.real_h = 0;
            return 0;
        }
        s_gfg.real_w = w;
        s_gfg.real_h = h;
    }
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_gfg.real_fbo);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s_gfg.real_kept = 1;
    return 1;
}

void gl_renderer_set_frame_generation(int on) {
    borrow("frame_generation");
    if (!on) {
        surfaces_free();
        rp_free();
    }
    fg_set_enabled(on);
}

int gl_renderer_frame_generation(void) { return fg_enabled(); }

int gl_renderer_frame_generation_ready(void) {
    return fg_enabled() && rt_running() && gl_rth_on() && rth_fg_hooks() == &kRthHooks && g_glr.raster_ok;
}

void gl_renderer_set_frame_generation_method(int method) {
    borrow("frame_generation_method");
    if ((method == 1) != (fg_method() == 1)) rp_free();
    fg_set_method(method);
}

// Kept for the debug server's frame_gen command and the dynamic-resolution driver, with the
// hold, cost, share and status readers below.
int gl_renderer_frame_generation_method(void) { return fg_method(); }
int gl_renderer_frame_gen_presenting(uint64_t *flips) {
    if (flips) *flips = fg_flip_count();
    return g_glr.fg_drawing;
}

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) { fg_configure(refresh_hz, guest_hz); }
int gl_renderer_frame_gen_hold(int kind, double seconds) { return fg_hold(kind, seconds); }
void gl_renderer_frame_gen_counts(uint64_t *generated, uint64_t *real) { fg_counts(generated, real); }

// Kept for the dynamic-resolution driver's frame-generation counters.
void gl_renderer_frame_gen_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns) {
    fg_costs(generated, measured, cost_ns);
}

// Kept for the debug server's frame_gen command (the share and the status record).
double gl_renderer_frame_gen_real_share(void) { return fg_real_share(rth_record_mode()); }
int gl_renderer_frame_gen_json(char *buffer, int size) { return fg_json(buffer, size); }

void gl_renderer_fg_source(const uint32_t first_words[3], const float view[3][3], const float distance[3],
                           const int *xs, const int *ys) {
    if (!fg_enabled() || !rt_running() || rt_on_render_thread() || rt_held() || !rth_record_mode()) return;
    int32_t *p = static_cast<int32_t *>(rt_cmd_begin(FG_REC_SOURCE, 0, FG_SOURCE_BYTES));
    if (!p) return;
    for (int k = 0; k < 3; ++k) {
        p[k] = (int32_t)first_words[k];
        p[3 + 2 * k] = xs[k];
        p[4 + 2 * k] = ys[k];
        for (int a = 0; a < 3; ++a) p[9 + 3 * k + a] = (int32_t)view[k][a];
        p[18 + k] = (int32_t)distance[k];
    }
    rt_cmd_commit();
}
