// The saved real-frame images generation by reprojection warps: the displayed region of each of
// the two newest real frames at the internal scale, taken at each flip's first real present.
// Two slots: a list's own slot written again, else the older one.
#include "gl_frame_gen_internal.h"
#include "gl_internal.h"

namespace {

GlFgSaved s_rp_ls[2] = {{-1, 0, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0, 0}};
int s_rp_ls_new = 1;   // the slot written last

void saved_delete(GlFgSaved &s) {
    if (s.fbo && g_glr.have_ctx) g_gl.DeleteFramebuffers(1, &s.fbo);
    if (s.tex && g_glr.have_ctx) g_gl.DeleteTextures(1, &s.tex);
    s = GlFgSaved{-1, 0, 0, 0, 0, 0, 0};
}

// An RGBA8 image of w x h pixels with its framebuffer; 0 (nothing left) when it cannot be made.
int saved_make(GlFgSaved &s, int w, int h) {
    saved_delete(s);
    drain_gl_errors();
    s.tex = rgba_texture(w, h);
    if (g_gl.GetError() != GL_NO_ERROR || !make_fbo(&s.fbo, s.tex, 0)) {
        saved_delete(s);
        return 0;
    }
    s.w = w;
    s.h = h;
    fg_cost_skip(3);
    return 1;
}

}  // namespace

const GlFgSaved *gl_fg_saved_of(int list) {
    if (list < 0) return nullptr;
    for (const GlFgSaved &s : s_rp_ls)
        if (s.li == list && s.fbo) return &s;
    return nullptr;
}

void gl_fg_save_real(int list) {
    GlRenderer &r = g_glr;
    const FgList *l = list >= 0 && list < FG_SLOTS ? fg_list(list) : nullptr;
    if (!l || !r.raster_ok || !r.hr_fbo || !fg_enabled() || l->wide) return;
    int slot = s_rp_ls_new ^ 1;
    for (int k = 0; k < 2; ++k) {
        if (s_rp_ls[k].li != list) continue;
        if (s_rp_ls[k].flip == fg_flip_count()) return;   // this flip's frame is saved
        slot = k;
    }
    GlFgSaved &s = s_rp_ls[slot];
    s.li = -1;
    const int S = r.hr_scale, y0 = l->y < 0 ? 0 : l->y;
    int h = l->y + l->h - y0;
    if (y0 + h > 512) h = 512 - y0;
    if (l->w <= 0 || h <= 0) return;
    if ((s.w != l->w * S || s.h != h * S || !s.fbo) && !saved_make(s, l->w * S, h * S)) return;
    flush_batches(SITE_FRAME_GEN);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.hr_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s.fbo);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BlitFramebuffer(l->x * S, y0 * S, (l->x + l->w) * S, (y0 + h) * S, 0, 0, s.w, s.h, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s.S = S;
    s.li = list;
    s.flip = fg_flip_count();
    s_rp_ls_new = slot;
}

void gl_fg_saved_free(void) {
    for (GlFgSaved &s : s_rp_ls) saved_delete(s);
    s_rp_ls_new = 1;
}
