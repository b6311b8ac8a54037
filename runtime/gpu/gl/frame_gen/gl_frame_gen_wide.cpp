// A generated frame of a list the wide present displayed: the display's native-wide surface is
// copied into frame generation's wide surface and exchanged with it while the frame is drawn
// and presented, so the replay's wide draws and the present's composed centre land in the copy
// and the real surface keeps the real frame. Lists shown by the VRAM present replay with no
// wide target at all: their draws never reach a real wide surface.
#include "gl_frame_gen_internal.h"
#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"

namespace {

constexpr GLbitfield kAll = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// Rows [from_y0, from_y0 + y1 - y0) to [y0, y1) over the whole width, the buffers named by what
// (the mask test reads the stencil).
void copy_rows(GLuint from, GLuint to, int width, int from_y0, int y0, int y1, GLbitfield what) {
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BlitFramebuffer(0, from_y0, width, from_y0 + y1 - y0, 0, y0, width, y1, what, GL_NEAREST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The target a wide-target record (or the list's start) gives: the exchanged surface when the
// base is the list's display, else none.
void set_target(const FgList &l, const GlFgWide &w, int on, int base) {
    GlWideCurrent c = wide_current();
    c.slot = w.exchanged && on && base == l.x ? wide_slot_of(l.x) : -1;
    c.base = base;
    wide_set_current(c);
}

}  // namespace

int gl_fg_wide_begin(const FgList &l, int y0, int y1, int real_y0, int copy, GlFgWide *w) {
    *w = GlFgWide{};
    w->saved = wide_current();
    rth_widescreen_facts(&w->facts[0], &w->facts[1], &w->facts[2]);
    if (!l.wide) return 1;
    // The surface the list was shown from, at the width it was drawn with, and ours to match.
    GlWideMirror m{};
    gl_wide_mirror(&m);
    GlFgSurface *fw = gl_fg_wide_surface();
    int pw = 0, ph = 0;
    const GLuint real = wide_surface_framebuffer(l.x, &pw, &ph);
    if (m.width < 1 || m.width != l.wide_w || !fw->fbo || fw->width != m.width || !real ||
        pw != fw->width * fw->scale || ph != 512 * fw->scale)
        return 0;
    w->base = l.x, w->y0 = y0, w->y1 = y1, w->real_y0 = real_y0;
    if (copy) copy_rows(real, fw->fbo, pw, real_y0 * fw->scale, y0 * fw->scale, y1 * fw->scale, kAll);
    if (!wide_swap_surface(l.x, &fw->fbo, &fw->tex, &fw->rb)) return 0;
    w->exchanged = 1;
    return 1;
}

void gl_fg_wide_copy_real(const GlFgWide &w, GLbitfield what) {
    if (!w.exchanged) return;
    const GlFgSurface *fw = gl_fg_wide_surface();   // the real frame's surface while exchanged
    int pw = 0, ph = 0;
    const GLuint gen = wide_surface_framebuffer(w.base, &pw, &ph);
    if (gen) copy_rows(fw->fbo, gen, pw, w.real_y0 * fw->scale, w.y0 * fw->scale, w.y1 * fw->scale, what);
}

void gl_fg_wide_end(GlFgWide *w, const FgList &l) {
    if (w->exchanged) {
        GlFgSurface *fw = gl_fg_wide_surface();
        wide_swap_surface(l.x, &fw->fbo, &fw->tex, &fw->rb);
        w->exchanged = 0;
    }
    wide_set_current(w->saved);
    rth_set_widescreen_facts(w->facts[0], w->facts[1], w->facts[2]);
}

void gl_fg_wide_start(const FgList &l, const GlFgWide &w) {
    const int32_t *s = l.state;
    GlWideCurrent c = wide_current();
    c.view_on = s[20], c.view_shift = s[21], c.pad_left = s[22], c.pad_right = s[23];
    wide_set_current(c);
    set_target(l, w, s[18], s[19]);
    rth_set_widescreen_facts(s[24], s[25], s[26]);
}

void gl_fg_wide_op(int op, const uint32_t *payload, const FgList &l, const GlFgWide &w, int full) {
    const RthWords a{payload};
    const GpuBackend &b = GL_BACKEND;
    // A wide clear counts only in a full replay, on the exchanged surface of the list's own display.
    const bool own = full && w.exchanged && a.i(0) == l.x;
    switch (op) {
    case RTH_WIDE_VIEW: b.wide_set_view(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case RTH_WIDE_TARGET:
        flush_batches(SITE_FRAME_GEN);
        set_target(l, w, 1, a.i(0));
        break;
    case RTH_WIDE_DISABLE: b.wide_disable_target(); break;
    case RTH_WIDE_CLEAR:
        if (own) b.wide_clear(a.i(0), a.i(1), a.i(2), a.h(3));
        break;
    case RTH_WIDE_CLEAR_MARGINS:
        if (own) b.wide_clear_margins(a.i(0), a.i(1), a.i(2), a.h(3), a.i(4));
        break;
    case RTH_WIDE_FACTS: rth_set_widescreen_facts(a.i(0), a.i(1), a.i(2)); break;
    default: break;   // copies, uploads and the rest are not the frame's drawing
    }
}
