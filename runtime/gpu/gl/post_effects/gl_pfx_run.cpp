// The post-effect chain over a present's picture in the window: bloom, the user preset and post
// anti-aliasing, each a chain of full-screen passes drawn on the thread that holds the context.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gl_internal.h"
#include "gl_pfx.h"
#include "gl_present_internal.h"
#include "gl_shader_sources.h"
#include "gte_projection.h"

namespace {

// Draws the wanted effect chains over the window picture, one slot after another, and keeps their
// GL objects between presents. postfx_present clips the area, loads a slot on first use, prepares
// the mask or depth map its chain needs and lets run_slot draw the passes. Inner passes draw into
// their own targets and the last one into the window, so a later slot sees the result of the
// earlier ones. The window copy and the maps are shared through s_run, without locking. Work that
// touches GL needs the context current.
struct Target {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
};
// GL side of the PfxPass with the same index. A location of -1 means the linked program does not
// use that name.
struct PassGl {
    GLuint prog = 0;
    int rcp = -1, size = -1, org = -1, uv_rect = -1, time = -1, proj = -1;
    int sampler[kPfxMaxInputs] = {-1, -1, -1, -1};
    int uniform[kPfxMaxUniforms] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // out stays empty for the last pass, which draws into the window. down is kept per pass
    // because it has that pass's output size.
    Target out, down, history;
    int keeps_history = 0;
};
// loaded means the preset was parsed; failed is set by a parse or a build error. Both can be 1 at
// once, when a parsed chain did not compile.
struct Slot {
    PfxChain chain{};
    PassGl pass[kPfxMaxPasses];
    int loaded = 0, failed = 0;
    uint64_t first_run = 0;
};
// One source copy and one pair of maps serve all slots. mask_w and mask_h give the size of both
// maps.
struct RunState {
    Slot slot[PFX_SLOTS];
    Target source;
    int mask_w = 0, mask_h = 0, mask_valid = 0, depth_valid = 0;
    char user_status[272] = "";  // room for "not loaded: " and a whole error
    PfxCounters counters{};
};
RunState s_run;

// Indexed by slot number; the null entry belongs to the user slot, which loads from a path
// instead.
const char *const kBuiltinName[PFX_SLOTS] = {"bloom", nullptr, "fxaa", "fxaa_hq"};

void release(Target &t) {
    if (t.fbo) g_gl.DeleteFramebuffers(1, &t.fbo);
    if (t.tex) g_gl.DeleteTextures(1, &t.tex);
    t = Target{};
}

// t at w x h in format (0 RGBA8, 1 RGBA16F) with its framebuffer; remade on a size change.
bool ensure(Target &t, int w, int h, int format, int linear, bool clear) {
    // The format is not compared: a target belongs to one pass, whose format is fixed until the
    // slot is dropped.
    if (t.fbo && t.w == w && t.h == h) return true;
    pfx_tex_alloc(&t.tex, w, h, format, linear);
    if (!t.fbo) g_gl.GenFramebuffers(1, &t.fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    const bool ok = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Cleared only when newly made, so that a history read before its first copy gives zeros, not
    // undefined texels.
    if (ok && clear) {
        g_gl.ClearColor(0, 0, 0, 0);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    // A failed target is recorded as 0 x 0, so the next call tries again instead of taking the
    // early return.
    t.w = ok ? w : 0;
    t.h = ok ? h : 0;
    return ok;
}

void drop_gl(Slot &s) {
    // Without a context no GL call can be made, so the object names are left alone.
    if (!g_glr.have_ctx) return;
    for (PassGl &p : s.pass) {
        if (p.prog) g_gl.DeleteProgram(p.prog);
        release(p.out);
        release(p.down);
        release(p.history);
    }
}

bool build_pass(const PfxChain &c, int i, PassGl &p) {
    std::string fs;
    try {
        fs = pfx_pass_fragment(c, i);
    } catch (...) {
        return false;   // out of memory: a failed build
    }
    p.prog = build_program_ex(glsl_present_vert, fs.c_str(), 0);
    if (!p.prog) return false;
    s_run.counters.builds++;
    // Locations are known only after linking, and they hold for this program alone.
    auto at = [&](const char *name) { return g_gl.GetUniformLocation(p.prog, name); };
    p.rcp = at("u_rcp");
    p.size = at("u_size");
    p.org = at("u_org");
    p.uv_rect = at("u_uv_rect");
    p.time = at("u_time");
    p.proj = at("u_proj");
    const PfxPass &ps = c.passes[i];
    for (int k = 0; k < ps.input_count; k++) p.sampler[k] = at(ps.inputs[k].sampler);
    for (int k = 0; k < ps.uniform_count; k++) p.uniform[k] = at(ps.uniforms[k].name);
    return true;
}

// The guest projection for effects that place things in the scene.
void set_projection(int loc, int w, int h) {
    if (loc < 0) return;
    // The fallback is H 256 with the centre at 160, 120. It is assigned again after a failed read,
    // whatever the call left in pr.
    uint32_t pr[3] = {256, 160u << 16, 120u << 16};
    if (!gte_postfx_projection_read(pr)) {
        pr[0] = 256;
        pr[1] = 160u << 16;
        pr[2] = 120u << 16;
    }
    const float A = (float)w / (float)h;
    // The offsets are 16.16 fixed point: 160u << 16 becomes 160.0.
    const float H = (float)(int32_t)pr[0], ofx = (float)(int32_t)pr[1] / 65536.0f, ofy = (float)(int32_t)pr[2] / 65536.0f;
    // With the fallback values this sends 240 / 256 = 0.9375, a centre of 0.5, 0.5 and the aspect
    // ratio. Zero or negative H and ofy take fixed values.
    g_gl.Uniform4f(loc, H <= 0 ? 0.9375f : 240.0f / H, (ofx - 160.0f) / (240.0f * A) + 0.5f,
                   ofy <= 0 ? 0.5f : 1.0f - ofy / 240.0f, A);
}

void set_uniform(int loc, const PfxUniform &u) {
    if (loc < 0) return;
    float v[4];
    // The chain's values are the default; a live value of the same name replaces all four
    // components, and the stored count decides how many are sent.
    std::memcpy(v, u.v, sizeof v);
    pfx_live_value(u.name, v);
    switch (u.count) {
    case 1: g_gl.Uniform1f(loc, v[0]); break;
    case 2: g_gl.Uniform2f(loc, v[0], v[1]); break;
    case 3: g_gl.Uniform3f(loc, v[0], v[1], v[2]); break;
    default: g_gl.Uniform4f(loc, v[0], v[1], v[2], v[3]); break;
    }
}

struct Dest {
    GLuint window;
    int x, y, w, h;   // GL window coordinates, from the bottom
};

// The shared mask (or depth) map at the destination's size, made from this present's sources
// once per call; false when neither a new nor an earlier map exists.
bool prepare_map(bool depth, const Dest &d, int new_frame, bool *made) {
    RunState &r = s_run;
    // New targets hold no picture yet, so a size change makes both maps invalid, not only the one
    // asked for.
    if (r.mask_w != d.w || r.mask_h != d.h) {
        if (!pfx_map_targets(d.w, d.h)) return false;
        r.mask_w = d.w;
        r.mask_h = d.h;
        r.mask_valid = r.depth_valid = 0;
    }
    int &valid = depth ? r.depth_valid : r.mask_valid;
    const PfxMaskSource src = pfx_mask_source();
    // made lets the first slot that needs a map build it and later slots of the same present share
    // it. Without a new frame or a valid source the earlier map is kept.
    if (!made[depth] && new_frame && src.valid) {
        made[depth] = true;
        if (depth) {
            pfx_surf_depth(0, src.fbo, src.rb, src.tex_w, src.tex_h);
            pfx_depth_map(0, src.rect, 0, d.w, d.h);
        } else {
            pfx_surf_mask(0, src.rb, src.tex_w, src.tex_h, src.rect);
            pfx_mask_map(0, src.rect, 0, d.w, d.h);
        }
        const PfxCentreMask c = pfx_centre_mask();
        // The centre's edges are fractions of the width: 0.125 and 0.875 of 800 pixels give
        // columns 100 to 700. An empty range is skipped.
        const int x0 = (int)std::lrint(c.x0 * d.w), x1 = (int)std::lrint(c.x1 * d.w);
        if (c.valid && x1 > x0) {
            if (depth) {
                pfx_surf_depth(1, c.fbo, c.rb, c.tex_w, c.tex_h);
                pfx_depth_map(1, c.rect, x0, x1, d.h);
            } else {
                pfx_surf_mask(1, c.rb, c.tex_w, c.tex_h, c.rect);
                pfx_mask_map(1, c.rect, x0, x1, d.h);
            }
        }
        valid = 1;
    }
    // The passes that follow count on these being off, whatever the map calls have set.
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.Disable(GL_DEPTH_TEST);
    return valid != 0;
}

GLuint input_texture(const Slot &s, const PassGl &p, int source) {
    switch (source) {
    case PFX_SOURCE: return s_run.source.tex;
    case PFX_SOURCE_DOWN: return p.down.tex;
    case PFX_MASK: return pfx_map_texture(0);
    case PFX_DEPTH: return pfx_map_texture(1);
    case PFX_HISTORY: return p.history.tex;
    // An index is an earlier pass, whose output is already drawn when this pass samples it; other
    // values give texture 0.
    default: return source >= 0 && source < kPfxMaxPasses ? s.pass[source].out.tex : 0;
    }
}

// Runs one slot's passes; false when a pass did not compile (the slot is then off).
bool run_slot(int index, Slot &s, int real, const Dest &d) {
    const PfxChain &c = s.chain;
    // Zero means not started, so u_time counts from the slot's first run and starts again after a
    // drop.
    if (!s.first_run) s.first_run = gl_clock_now();
    const float seconds = (float)((double)(gl_clock_now() - s.first_run) / (double)gl_clock_frequency());
    // Only the last pass writes to the window, so one copy per slot serves all its passes. The
    // next slot needs a new copy because the window has changed.
    bool copied = false;
    for (int i = 0; i < c.pass_count; i++) {
        const PfxPass &ps = c.passes[i];
        PassGl &p = s.pass[i];
        // Programs are built at first use. A failure turns the slot off until it is dropped or
        // forgotten, so the build is not tried again on each present.
        if (!p.prog && !build_pass(c, i, p)) {
            std::printf("psxzorvek: post effect '%s' pass '%s' did not compile; effect off\n", c.name, ps.name);
            if (index == PFX_SLOT_USER)
                std::snprintf(s_run.user_status, sizeof s_run.user_status, "pass '%s' did not compile", ps.name);
            s.failed = 1;
            return false;
        }
        const bool last = i + 1 == c.pass_count;
        int ow = d.w, oh = d.h;
        if (!last) {
            // At scale 0.25 a 1280 x 720 area gives 320 x 180. Very small results are raised to 1,
            // since a target cannot have zero size.
            ow = (int)((float)d.w * ps.scale);
            oh = (int)((float)d.h * ps.scale);
            ow = ow < 1 ? 1 : ow;
            oh = oh < 1 ? 1 : oh;
            // On a generated frame the kept output stands in for the pass, but only at an
            // unchanged size; after a resize the pass runs again.
            if (!real && ps.generated && p.out.fbo && p.out.w == ow && p.out.h == oh) {
                s_run.counters.reused++;
                continue;
            }
            if (!ensure(p.out, ow, oh, ps.format, ps.filter == 0, false)) continue;
        }
        for (int k = 0; k < ps.input_count; k++) {
            const int src = ps.inputs[k].source;
            if (src == PFX_SOURCE && !copied) {
                copied = ensure(s_run.source, d.w, d.h, 0, 1, false);
                g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, d.window);
                g_gl.BindTexture(GL_TEXTURE_2D, s_run.source.tex);
                g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, d.x, d.y, d.w, d.h);
                g_gl.BindTexture(GL_TEXTURE_2D, 0);
            } else if (src == PFX_SOURCE_DOWN && ensure(p.down, ow, oh, 0, 1, false)) {
                // The window is scaled straight into this pass's own small target, which avoids a
                // full-size copy.
                g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, d.window);
                g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, p.down.fbo);
                g_gl.BlitFramebuffer(d.x, d.y, d.x + d.w, d.y + d.h, 0, 0, ow, oh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            }
        }
        if (p.keeps_history) ensure(p.history, ow, oh, ps.format, ps.filter == 0, true);
        // Binds both the read and the draw side, replacing what the copies above have left bound.
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, last ? d.window : p.out.fbo);
        if (last) g_gl.Viewport(d.x, d.y, d.w, d.h);
        else g_gl.Viewport(0, 0, ow, oh);
        g_gl.UseProgram(p.prog);
        g_gl.BindVertexArray(g_glr.empty_vao);
        for (int k = 0; k < ps.input_count; k++) {
            // Input k uses texture unit k, and the sampler uniform is given the same number.
            g_gl.ActiveTexture(GL_TEXTURE0 + k);
            g_gl.BindTexture(GL_TEXTURE_2D, input_texture(s, p, ps.inputs[k].source));
            if (p.sampler[k] >= 0) g_gl.Uniform1i(p.sampler[k], k);
        }
        if (p.rcp >= 0) g_gl.Uniform2f(p.rcp, 1.0f / (float)ow, 1.0f / (float)oh);
        if (p.size >= 0) g_gl.Uniform2f(p.size, (float)ow, (float)oh);
        // The last pass draws at an offset inside the window, where gl_FragCoord counts from the
        // window's corner; the origin lets a shader subtract that. Other targets start at 0.
        if (p.org >= 0) g_gl.Uniform2i(p.org, last ? d.x : 0, last ? d.y : 0);
        if (p.uv_rect >= 0) g_gl.Uniform4f(p.uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
        if (p.time >= 0) g_gl.Uniform1f(p.time, seconds);
        set_projection(p.proj, ow, oh);
        for (int k = 0; k < ps.uniform_count; k++) set_uniform(p.uniform[k], ps.uniforms[k]);
        if (ps.blend) {
            // result = source + window x (1 - source); the window's alpha kept
            g_gl.Enable(GL_BLEND);
            g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            g_gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
        if (ps.blend) g_gl.Disable(GL_BLEND);
        // Saved after the draw, so the pass has just sampled the older picture. Generated frames
        // are left out, which keeps the history on real frames.
        if (real && p.keeps_history && p.history.tex) {
            g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, last ? d.window : p.out.fbo);
            g_gl.BindTexture(GL_TEXTURE_2D, p.history.tex);
            g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, last ? d.x : 0, last ? d.y : 0, ow, oh);
        }
    }
    // Unbinds the inputs, so no target stays bound for sampling when it is next drawn into.
    // Counting down leaves unit 0 active.
    for (int k = 3; k >= 0; k--) {
        g_gl.ActiveTexture(GL_TEXTURE0 + k);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    g_gl.BindVertexArray(0);
    g_gl.UseProgram(0);
    return true;
}

bool slot_wanted(int i, int real) {
    switch (i) {
    case PFX_SLOT_BLOOM: return pfx_bloom() > 0.0f;
    case PFX_SLOT_USER: return pfx_user_path()[0] != 0;
    // Anti-aliasing runs on real frames only, and the mode selects at most one of the two slots.
    case PFX_SLOT_FXAA: return pfx_post_aa() == 1 && real;
    default: return pfx_post_aa() == 2 && real;
    }
}

}  // namespace

int pfx_slot_load(int index) {
    if (index < 0 || index >= PFX_SLOTS) return 0;
    Slot &s = s_run.slot[index];
    // Tried once: a failed preset is not read again until pfx_slot_drop or pfx_run_forget resets
    // the slot.
    if (s.loaded || s.failed) return s.loaded;
    char err[256] = "";
    const bool user = index == PFX_SLOT_USER;
    const int ok = user ? pfx_chain_load_file(pfx_user_path(), &s.chain, err, sizeof err)
                        : pfx_chain_builtin(kBuiltinName[index], &s.chain, err, sizeof err);
    if (!ok) {
        std::printf("psxzorvek: post effect '%s' not loaded: %s\n", user ? pfx_user_path() : "built-in", err);
        if (user) std::snprintf(s_run.user_status, sizeof s_run.user_status, "not loaded: %s", err);
        s.failed = 1;
        pfx_chain_note(index, 0, 0, 0);
        return 0;
    }
    s.loaded = 1;
    // Marks the passes that read their own history, so run_slot keeps that extra texture only for
    // them.
    for (int i = 0; i < s.chain.pass_count; i++) {
        const PfxPass &ps = s.chain.passes[i];
        for (int k = 0; k < ps.input_count; k++)
            if (ps.inputs[k].source == PFX_HISTORY) s.pass[i].keeps_history = 1;
    }
    if (user) {
        std::printf("psxzorvek: post shader '%s' (%d passes%s)\n", pfx_user_path(), s.chain.pass_count,
                    s.chain.uses_mask ? ", mask" : "");
        std::snprintf(s_run.user_status, sizeof s_run.user_status, "parsed: %d passes", s.chain.pass_count);
    }
    pfx_chain_note(index, 1, s.chain.uses_mask, s.chain.uses_depth);
    return 1;
}

void pfx_slot_drop(int index) {
    if (index < 0 || index >= PFX_SLOTS) return;
    Slot &s = s_run.slot[index];
    // GL objects and shader texts go first, because the reset below overwrites the only record of
    // them.
    drop_gl(s);
    pfx_chain_free(&s.chain);
    s = Slot{};
    if (index == PFX_SLOT_USER) s_run.user_status[0] = 0;
    pfx_chain_note(index, 0, 0, 0);
}

int pfx_slot_loaded(int index) {
    // A chain that parsed but did not compile counts as not loaded.
    return index >= 0 && index < PFX_SLOTS && s_run.slot[index].loaded && !s_run.slot[index].failed;
}

const char *pfx_user_status(void) { return s_run.user_status; }

PfxCounters pfx_counters(void) { return s_run.counters; }

// The context's objects are gone: the chains load again at their next use.
void pfx_run_forget(void) {
    for (Slot &s : s_run.slot) {
        // The shader texts are ordinary memory and still have to be freed, while the GL names are
        // simply discarded. The counters and the user status are kept.
        pfx_chain_free(&s.chain);
        s = Slot{};
    }
    s_run.source = Target{};
    s_run.mask_w = s_run.mask_h = s_run.mask_valid = s_run.depth_valid = 0;
    for (int i = 0; i < PFX_SLOTS; i++) pfx_chain_note(i, 0, 0, 0);
}

void postfx_present(int new_frame, int real, int x, int y, int w, int h) {
    GLuint window = 0;
    int W = 0, H = 0;
    if (!g_glr.have_ctx || !gl_present_window(&window, &W, &H)) {
        // The sources describe one present only, so each way out of this function invalidates
        // them, even when nothing is drawn.
        pfx_sources_invalidate();
        return;
    }
    // Clips the area to the window: x = -10 with w = 100 gives cx = 0 and cw = 90.
    const int cx = x > 0 ? x : 0, cy = y > 0 ? y : 0;
    int cw = w - (cx - x), ch = h - (cy - y);
    if (cx + cw > W) cw = W - cx;
    if (cy + ch > H) ch = H - cy;
    if (cw < 8 || ch < 8) {
        pfx_sources_invalidate();
        return;
    }
    // y comes in from the top and GL counts from the bottom: in a 600-pixel window, cy = 20 and ch
    // = 480 give 100.
    const Dest d{window, cx, H - cy - ch, cw, ch};
    // Saved here and restored at the end, as the passes need these off and set viewports of their
    // own.
    const GLboolean blend = g_gl.IsEnabled(GL_BLEND), depth = g_gl.IsEnabled(GL_DEPTH_TEST);
    const GLboolean scissor = g_gl.IsEnabled(GL_SCISSOR_TEST), stencil = g_gl.IsEnabled(GL_STENCIL_TEST);
    GLint vp[4];
    g_gl.GetIntegerv(GL_VIEWPORT, vp);
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_STENCIL_TEST);
    bool made[2] = {false, false};
    // Slot order is drawing order: bloom, the user chain, then anti-aliasing over the result of
    // both.
    for (int i = 0; i < PFX_SLOTS; i++) {
        Slot &s = s_run.slot[i];
        // Whether the slot is wanted comes first, so an unused preset is never loaded. failed is
        // tested apart, since pfx_slot_load still returns 1 for a chain that did not compile.
        if (!slot_wanted(i, real) || s.failed || !pfx_slot_load(i)) continue;
        if (s.chain.uses_mask && !prepare_map(false, d, new_frame, made)) continue;
        if (s.chain.uses_depth && !prepare_map(true, d, new_frame, made)) continue;
        if (i == PFX_SLOT_BLOOM) {
            // Set on each present, so a changed setting takes effect without reloading the chain;
            // a live uniform of the same name still wins.
            const float strength[4] = {pfx_bloom()}, thr[4] = {pfx_bloom_threshold()};
            pfx_chain_set_uniform(&s.chain, "u_strength", 1, strength);
            pfx_chain_set_uniform(&s.chain, "u_thr", 1, thr);
        }
        if (!run_slot(i, s, real, d)) continue;
        if (i == PFX_SLOT_BLOOM) s_run.counters.bloom_runs++;
        if (i >= PFX_SLOT_FXAA) s_run.counters.aa_runs++;
    }
    pfx_sources_invalidate();
    // Only what was on needs enabling, because the states were all switched off above.
    if (blend) g_gl.Enable(GL_BLEND);
    if (depth) g_gl.Enable(GL_DEPTH_TEST);
    if (scissor) g_gl.Enable(GL_SCISSOR_TEST);
    if (stencil) g_gl.Enable(GL_STENCIL_TEST);
    g_gl.Viewport(vp[0], vp[1], vp[2], vp[3]);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, window);
    g_gl.ActiveTexture(GL_TEXTURE0);
}
