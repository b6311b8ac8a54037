// A change of internal scale while the game runs: all of VRAM is carried at 1x, the displayed
// area and the drawing area at their old scale, resampled exactly onto the new one; then every
// scale-dependent uniform follows. A surface that cannot be made larger refuses the change; one
// that cannot be made smaller is kept and drawn into at the new scale (its lower-left part).
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rth_internal.h"
#include "gl_renderer.h"
#include "gl_shader_sources.h"
#include "gpu.h"

namespace {

// Three fullscreen programs and a 1024x512 texture: tl writes VRAM at 1x into tl_tex, seed fills
// the new surface from it, and rs resamples a rectangle between two scales. ready is set last,
// once all of them exist.
struct DynObjects {
    GLuint tl_prog, seed_prog, rs_prog;
    int tl_hr, tl_s, seed_src, seed_s, rs_src, rs_old, rs_new, rs_off, rs_src_off;
    GLuint tl_tex, tl_fbo;
    int ready;
};
DynObjects s_dyn{};
// The clamped scale of a step that met an active pass, or 0 for none; a newer deferral replaces an
// older one.
int s_dyn_pending = 0;
// -1 until the first real step reads the environment variable, then 0 or 1 for the rest of the
// process.
int s_timing = -1;
int s_scratch_refused = 0;
// Written by whichever thread holds the context, read by the emulator thread: under the lock.
GlDynresStats s_dyn_stats{};
std::atomic<uint8_t> s_dyn_stats_lock{0};

// Runs change while holding a spin lock, so it must be short and must not enter stats_update or
// dyn_stats_copy, which would spin forever. The acquire and release pair makes the fields written
// by one thread visible to the next holder.
template <typename F>
void stats_update(F change) {
    while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire)) {
    }
    change(s_dyn_stats);
    s_dyn_stats_lock.store(0, std::memory_order_release);
}

// x, y, w and h are in native VRAM pixels, but scratch_x is in scaled scratch pixels.
struct KeptRect {
    int x, y, w, h;
    int scratch_x;
};

double now_ms(void) {
    // GL calls return before the GPU has done the work, so with timing on each reading waits for
    // it. With timing off the figures cover little more than the time to issue the calls.
    if (s_timing > 0) g_gl.Finish();
    return (double)SDL_GetPerformanceCounter() * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

// Turns off the state that could clip or mix the output, as the pass must replace each pixel of
// its viewport. pass_end unbinds the objects but does not turn scissor, blending or stencil back
// on, so later drawing has to set what it needs.
void pass_begin(GLuint prog, GLuint fbo, int x, int y, int w, int h, GLuint tex) {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.Viewport(x, y, w, h);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.UseProgram(prog);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
    g_gl.BindVertexArray(g_glr.empty_vao);
}

void pass_end(void) {
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.BindVertexArray(0);
    g_gl.UseProgram(0);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The native rectangle (x, y, w, h) into fbo at scale to, read from tex at (sx, sy) at scale from.
void rescale_rect(GLuint tex, int sx, int sy, int from, GLuint fbo, int x, int y, int w, int h, int to) {
    // The viewport limits the fullscreen triangle to the target: the rectangle (64, 16, 320, 240)
    // at scale 3 covers 960x720 pixels from (192, 48). The same corner goes to u_off, while sx and
    // sy are already in source texture pixels.
    pass_begin(s_dyn.rs_prog, fbo, x * to, y * to, w * to, h * to, tex);
    g_gl.Uniform1i(s_dyn.rs_src, 0);
    g_gl.Uniform1i(s_dyn.rs_old, from);
    g_gl.Uniform1i(s_dyn.rs_new, to);
    g_gl.Uniform2i(s_dyn.rs_off, x * to, y * to);
    g_gl.Uniform2i(s_dyn.rs_src_off, sx, sy);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
}

}  // namespace

// Needs dyn_resources to have succeeded first, because the program is built there.
void dyn_rescale_rect(GLuint tex, int sx, int sy, int from, GLuint fbo, int x, int y, int w, int h, int to) {
    rescale_rect(tex, sx, sy, from, fbo, x, y, w, h, to);
}

namespace {
// The display, then the drawing area unless it lies inside it, clipped to VRAM.
int kept_rects(KeptRect out[2]) {
    const GlRenderer &r = g_glr;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    KeptRect cand[2];
    int n = 0;
    // The corners of the drawing area are inclusive, hence the + 1: x1 = 0 and x2 = 319 make a
    // width of 320. A reversed area comes out at zero or below and is left out.
    const int ax = r.area_x1, ay = r.area_y1, aw = r.area_x2 - r.area_x1 + 1, ah = r.area_y2 - r.area_y1 + 1;
    const bool area = aw > 0 && ah > 0;
    if (!info.disabled && info.width > 0 && info.visible_height > 0) {
        const KeptRect d{(int)info.x, (int)info.y, (int)info.width, (int)info.visible_height, 0};
        cand[n++] = d;
        if (area && !(ax >= d.x && ay >= d.y && ax + aw <= d.x + d.w && ay + ah <= d.y + d.h))
            cand[n++] = KeptRect{ax, ay, aw, ah, 0};
    } else if (area) {
        cand[n++] = KeptRect{ax, ay, aw, ah, 0};
    }
    int kept = 0;
    for (int i = 0; i < n; i++) {
        KeptRect k = cand[i];
        // The size shrinks before the corner moves to 0: x = -8 with w = 320 becomes x = 0 with w
        // = 312. In the other order the part cut off would be lost from the sum.
        if (k.x < 0) k.w += k.x, k.x = 0;
        if (k.y < 0) k.h += k.y, k.y = 0;
        if (k.x + k.w > 1024) k.w = 1024 - k.x;
        if (k.y + k.h > 512) k.h = 512 - k.y;
        // A rectangle wholly outside VRAM has no size left and is dropped, so the count can be 0,
        // 1 or 2.
        if (k.w > 0 && k.h > 0) out[kept++] = k;
    }
    return kept;
}

// Lays the rectangles side by side in the scratch at scale s and copies them there; the count
// carried (0 when the scratch cannot hold them).
int carry_rects(KeptRect rects[2], int n, int s) {
    GlRenderer &r = g_glr;
    const int lim = r.gl_max_dim;
    // A limit of 0 or below counts as no limit.
    auto too_big = [lim](int w, int h) { return lim > 0 && (w > lim || h > lim); };
    // If the first rectangle alone is too big, the second takes its place. If just the two
    // together are too big, the first, normally the display, is kept: widths 640 and 1024 at scale
    // 8 need 13312 pixels, over a limit of 8192, while 5120 fits.
    if (n == 2 && too_big(rects[0].w * s, rects[0].h * s)) {
        rects[0] = rects[1];
        n = 1;
    } else if (n == 2 && too_big((rects[0].w + rects[1].w) * s, (rects[0].h > rects[1].h ? rects[0].h : rects[1].h) * s)) {
        n = 1;
    }
    int width = 0, height = 0;
    for (int i = 0; i < n; i++) {
        // Widths of 320 and 256 at scale 2 start at 0 and 640, for a total width of 1152; the
        // height is that of the taller one.
        rects[i].scratch_x = width;
        width += rects[i].w * s;
        if (rects[i].h * s > height) height = rects[i].h * s;
    }
    if (!n || !stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, width, height, "copy/stencil scratch",
                              &s_scratch_refused))
        return 0;
    // This has to happen while hr_fbo still holds the old surface. Source and target sizes are
    // equal, so the nearest filter copies pixel for pixel; scissoring is off because it would clip
    // a blit too.
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.hr_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, r.scratch_fbo);
    g_gl.Disable(GL_SCISSOR_TEST);
    for (int i = 0; i < n; i++) {
        const KeptRect &k = rects[i];
        g_gl.BlitFramebuffer(k.x * s, k.y * s, (k.x + k.w) * s, (k.y + k.h) * s, k.scratch_x, 0, k.scratch_x + k.w * s,
                             k.h * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return n;
}

struct NewSurface {
    GLuint tex, rb, fbo;
};

// Builds a complete surface for scale t, 4096x2048 at t = 4, or leaves out zeroed and returns 0.
// The surface in use is not touched.
int alloc_surface(int t, NewSurface *out) {
    // Errors left by earlier calls would otherwise be taken for a failure of this allocation.
    drain_gl_errors();
    *out = NewSurface{};
    out->tex = rgba_texture(1024 * t, 512 * t);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.GenRenderbuffers(1, &out->rb);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, out->rb);
    g_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * t, 512 * t);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    if (g_gl.GetError() == GL_NO_ERROR && make_fbo(&out->fbo, out->tex, out->rb) && g_gl.GetError() == GL_NO_ERROR)
        return 1;
    if (out->fbo) g_gl.DeleteFramebuffers(1, &out->fbo);
    if (out->rb) g_gl.DeleteRenderbuffers(1, &out->rb);
    if (out->tex) g_gl.DeleteTextures(1, &out->tex);
    *out = NewSurface{};
    drain_gl_errors();
    return 0;
}

// The scratch back to its size for scale t where it grew past it.
void trim_scratch(int t) {
    GlRenderer &r = g_glr;
    // Scales 1 and 2 get 1024 * t by 512 * t; from 3 on the width is 2048 and the height stops at
    // 2048, so t = 3 gives 2048x1536 and t = 4 gives 2048x2048.
    const int w = t < 3 ? 1024 * t : 2048, h = t < 3 ? 512 * t : (512 * t <= 2048 ? 512 * t : 2048);
    if (r.scratch_w <= w && r.scratch_h <= h) return;
    g_gl.BindTexture(GL_TEXTURE_2D, r.scratch_tex);
    // Throws away the scratch contents, so it may run only after the carried rectangles are back
    // in the surface.
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    r.scratch_w = w;
    r.scratch_h = h;
}

GLuint step_program(const char *fs) { return build_program_ex(glsl_fullscreen_vert, fs, 0); }

}  // namespace

// Must succeed before dyn_apply accepts a step; once it has, further calls return 1 without work.
int dyn_resources(void) {
    if (s_dyn.ready) return 1;
    DynObjects &d = s_dyn;
    d.tl_prog = step_program(glsl_dyn_tl_frag);
    // Each program is tried only if the one before it was built, so the test of rs_prog below
    // covers all three.
    d.seed_prog = d.tl_prog ? step_program(glsl_dyn_seed_frag) : 0;
    d.rs_prog = d.seed_prog ? step_program(glsl_dyn_rs_frag) : 0;
    if (!d.rs_prog) return 0;
    d.tl_hr = g_gl.GetUniformLocation(d.tl_prog, "u_hr");
    d.tl_s = g_gl.GetUniformLocation(d.tl_prog, "u_s");
    d.seed_src = g_gl.GetUniformLocation(d.seed_prog, "u_src");
    d.seed_s = g_gl.GetUniformLocation(d.seed_prog, "u_s");
    d.rs_src = g_gl.GetUniformLocation(d.rs_prog, "u_src");
    d.rs_old = g_gl.GetUniformLocation(d.rs_prog, "u_old");
    d.rs_new = g_gl.GetUniformLocation(d.rs_prog, "u_new");
    d.rs_off = g_gl.GetUniformLocation(d.rs_prog, "u_off");
    d.rs_src_off = g_gl.GetUniformLocation(d.rs_prog, "u_src_off");
    drain_gl_errors();
    d.tl_tex = rgba_texture(1024, 512);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    if (g_gl.GetError() != GL_NO_ERROR || !make_fbo(&d.tl_fbo, d.tl_tex, 0)) {
        if (d.tl_fbo) g_gl.DeleteFramebuffers(1, &d.tl_fbo);
        if (d.tl_tex) g_gl.DeleteTextures(1, &d.tl_tex);
        d.tl_fbo = d.tl_tex = 0;
        return 0;
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, d.tl_fbo);
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    d.ready = 1;
    return 1;
}

// Zeroes the names without deleting the GL objects. Until dyn_resources runs again dyn_apply
// refuses each step; the statistics and the timing switch are kept.
void dyn_forget(void) {
    s_dyn = DynObjects{};
    s_dyn_pending = 0;
    s_scratch_refused = 0;
}

// Needs the GL context on the calling thread. Returns 1 when the scale is now the clamped request,
// including when it already was, and 0 when the step was refused or put off.
int dyn_apply(int scale) {
    GlRenderer &r = g_glr;
    if (!r.alloc_scale || !r.raster_ok || !r.have_ctx || r.hiw || !s_dyn.ready) {
        stats_update([](GlDynresStats &st) { st.refused++; });
        return 0;
    }
    // With alloc_scale 4, a request for 0 becomes 1 and one for 7 becomes 4.
    const int t = scale < 1 ? 1 : scale > r.alloc_scale ? r.alloc_scale : scale;
    const int s = r.hr_scale;
    if (t == s) return 1;
    // The surface cannot be replaced in the middle of a pass, so the step waits for
    // dyn_apply_pending.
    if (r.pass_active) {
        stats_update([](GlDynresStats &st) { st.deferred++; });
        s_dyn_pending = t;
        return 0;
    }
    if (s_timing < 0) {
        const char *v = std::getenv("PSX_DYNRES_TIMING");
        s_timing = v && *v && std::strcmp(v, "0") != 0 ? 1 : 0;
    }
    const double t0 = now_ms();
    // Batched drawing and uploads belong to the old scale and must reach the old surface before it
    // is read below.
    flush_batches(SITE_DYNRES);
    flush_uploads_if_any();
    if (r.pack_dirty.valid && !r.fg_drawing) pack_flush();
    const double t1 = now_ms();

    pass_begin(s_dyn.tl_prog, s_dyn.tl_fbo, 0, 0, 1024, 512, r.hr_tex);
    g_gl.Uniform1i(s_dyn.tl_hr, 0);
    g_gl.Uniform1i(s_dyn.tl_s, s);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
    KeptRect rects[2];
    // kept_rects fills the array while the arguments are evaluated, before carry_rects starts.
    // With 0 kept the step still goes on, and all of VRAM then comes from the 1x copy.
    const int kept = carry_rects(rects, kept_rects(rects), s);

    NewSurface fresh{};
    // The old surface is deleted only once the new one is complete, so a failure loses no picture;
    // for a moment both take up memory.
    if (alloc_surface(t, &fresh)) {
        g_gl.DeleteFramebuffers(1, &r.hr_fbo);
        g_gl.DeleteTextures(1, &r.hr_tex);
        g_gl.DeleteRenderbuffers(1, &r.hr_rb);
        r.hr_fbo = fresh.fbo;
        r.hr_tex = fresh.tex;
        r.hr_rb = fresh.rb;
        r.hr_alloc = t;
        stats_update([](GlDynresStats &st) { st.hr_reallocs++; });
        depth_forget();
    } else if (r.hr_alloc < t) {
        // hr_scale has not been changed yet, so the renderer goes on at the old scale. A failed
        // step down does not come here: with hr_alloc 4 and t = 2 the old 4096x2048 surface stays
        // and 2048x1024 of it is used.
        stats_update([](GlDynresStats &st) { st.refused++; });
        std::printf("psxzorvek: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", s, t);
        return 0;
    }
    const double t2 = now_ms();
    // The reseed covers all of VRAM, so it must come before the rectangles, whose finer pixels
    // then replace the 1x ones.
    pass_begin(s_dyn.seed_prog, r.hr_fbo, 0, 0, 1024 * t, 512 * t, s_dyn.tl_tex);
    g_gl.Uniform1i(s_dyn.seed_src, 0);
    g_gl.Uniform1i(s_dyn.seed_s, t);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
    const double t3 = now_ms();
    for (int i = 0; i < kept; i++)
        rescale_rect(r.scratch_tex, rects[i].scratch_x, 0, s, r.hr_fbo, rects[i].x, rects[i].y, rects[i].w, rects[i].h, t);
    const double t4 = now_ms();

    trim_scratch(t);
    // Set before the uniforms and the wide surfaces are brought up to date, so that code reading
    // the scale from the renderer state finds the new one.
    r.out_scale = r.hr_scale = t;
    set_fixed_uniforms();
    const double tw = now_ms();
    const int wide_remade = wide_rescale(t);
    const double tw1 = now_ms();
    // The stencil no longer matches the surface, so all of VRAM, with inclusive corners (0, 0) to
    // (1023, 511), is marked stale. It is rebuilt at once only if the mask check is on.
    r.stencil_valid = 0;
    dirty_grow(&r.stencil_stale, 0, 0, 1023, 511);
    if (r.mask_check) rebuild_mask_stencils();
    present_dirty_all();
    const double t5 = now_ms();

    stats_update([&](GlDynresStats &st) {
        st.steps++;
        st.last_from = s;
        st.last_to = t;
        st.last_ms = t5 - t0;
        st.last_prep_ms = t1 - t0;
        // Spans the 1x copy, the carry, the allocation and the reseed together; the printed line
        // splits this at t2.
        st.last_seed_ms = t3 - t1;
        st.last_rects_ms = t4 - t3;
        st.last_wide_ms = tw1 - tw;
        st.last_rects = kept;
        st.wide_reallocs += (uint64_t)wide_remade;
    });
    if (s_timing > 0)
        std::printf("psxzorvek: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects "
                    "back %.2f, wide %.2f)\n",
                    s, t, t5 - t0, t1 - t0, t2 - t1, t3 - t2, t4 - t3, tw1 - tw);
    return 1;
}

// The borrow comes first, because the step reads and replaces GL objects that the render thread
// may otherwise be using.
int gl_renderer_dyn_apply(int scale) {
    rth_borrow("dyn_step");
    return dyn_apply(scale);
}

int dyn_pending(void) { return s_dyn_pending; }

void dyn_apply_pending(void) {
    const int level = s_dyn_pending;
    if (!level) return;
    // Cleared before the attempt, since dyn_apply stores the level again if a pass is still
    // active; clearing afterwards would lose it.
    s_dyn_pending = 0;
    dyn_apply(level);
}
// Stores the level as given; dyn_apply clamps it when the step runs, and 0 cancels a waiting step.
void dyn_set_pending(int level) { s_dyn_pending = level; }

void dyn_stats_copy(GlDynresStats *out) {
    // Takes the same lock as stats_update, so the copy never mixes the fields of two steps.
    while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire)) {
    }
    *out = s_dyn_stats;
    s_dyn_stats_lock.store(0, std::memory_order_release);
}
