// The saved real-frame images generation by reprojection warps: the displayed region of each of
// the two newest real frames (the whole wide surface's width for a wide one) at the scale it is
// drawn at, taken at each flip's first real present.
// Two slots: a list's own slot written again, else the older one.
#include "gl_frame_gen_internal.h"
#include "gl_internal.h"

namespace {

GlFgSaved s_rp_ls[2] = {{-1, 0, 0, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0, 0, 0}};
int s_rp_ls_new = 1;   // the slot written last

void saved_delete(GlFgSaved &s) {
    if (s.fbo && g_glr.have_ctx) g_gl.DeleteFramebuffers(1, &s.fbo);
    if (s.tex && g_glr.have_ctx) g_gl.DeleteTextures(1, &s.tex);
    s = GlFgSaved{-1, 0, 0, 0, 0, 0, 0, 0};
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

// The source's rows [y0, y0 + h) from column x, w wide at scale fs, into the whole image.
void copy_in(const GlFgSaved &s, GLuint from, int x, int y0, int w, int h, int fs) {
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s.fbo);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BlitFramebuffer(x * fs, y0 * fs, (x + w) * fs, (y0 + h) * fs, 0, 0, s.w, s.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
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
    if (!l || !r.raster_ok || !r.hr_fbo || !fg_enabled()) return;
    int slot = s_rp_ls_new ^ 1;
    for (int k = 0; k < 2; ++k) {
        if (s_rp_ls[k].li != list) continue;
        if (s_rp_ls[k].flip == fg_flip_count()) return;   // this flip's frame is saved
        slot = k;
    }
    GlFgSaved &s = s_rp_ls[slot];
    s.li = -1;
    // A list the wide present showed is taken from its display's wide surface, at the wide width
    // and that surface's scale, the display's origin at the wide offset.
    int pw = 0, ph = 0;
    const GLuint wide = l->wide && l->wide_w > 0 ? wide_surface_framebuffer(l->x, &pw, &ph) : 0;
    const int S = wide ? ph / 512 : r.hr_scale, w = wide ? l->wide_w : l->w, y0 = l->y < 0 ? 0 : l->y;
    int h = l->y + l->h - y0;
    if (y0 + h > 512) h = 512 - y0;
    if (w <= 0 || h <= 0 || S <= 0 || (wide && pw != w * S)) return;   // not the width it was drawn at
    if ((s.w != w * S || s.h != h * S || !s.fbo) && !saved_make(s, w * S, h * S)) return;
    flush_batches(SITE_FRAME_GEN);
    copy_in(s, wide ? wide : r.hr_fbo, wide ? 0 : l->x, y0, w, h, S);
    // In fast mode the wide surface's centre is composed from VRAM when read: taken from there.
    const int centre = l->wide_w - 2 * l->wide_off;
    if (wide && wide_centre_composed()) {
        if (r.hiw) {
            g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            return;   // the centre lies in the window's tiles: no image
        }
        if (centre > 0) {
            const int hs = r.hr_scale;
            g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.hr_fbo);
            g_gl.BlitFramebuffer(l->x * hs, y0 * hs, (l->x + centre) * hs, (y0 + h) * hs, l->wide_off * S, 0,
                                 (l->wide_off + centre) * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s.S = S;
    s.x_off = wide ? l->wide_off : 0;
    s.li = list;
    s.flip = fg_flip_count();
    s_rp_ls_new = slot;
}

void gl_fg_saved_free(void) {
    for (GlFgSaved &s : s_rp_ls) saved_delete(s);
    s_rp_ls_new = 1;
}
