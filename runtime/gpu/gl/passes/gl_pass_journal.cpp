// The GPU halves of the render-pass journal: per entry, a scaled colour framebuffer with
// depth-stencil and a raw R16UI one, made at the entry's size and kept for the next passes.
// One more entry past the journal's holds the backup of the pass rectangle itself, with the
// rows of the native-wide surface it lies on as a third target.
#include "gl_internal.h"
#include "render_pass.h"

namespace {
constexpr int kEntries = RENDER_PASS_JOURNAL_ENTRIES + 1;

struct EntryTarget {
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
};
EntryTarget s_entry[kEntries][3];

void free_target(EntryTarget &t) {
    if (t.fbo) g_gl.DeleteFramebuffers(1, &t.fbo);
    if (t.rb) g_gl.DeleteRenderbuffers(1, &t.rb);
    if (t.tex) g_gl.DeleteTextures(1, &t.tex);
    t = EntryTarget{};
}

int make_raw_target(int w, int h, EntryTarget &t) {
    drain_gl_errors();
    t.tex = new_texture();
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    return g_gl.GetError() == GL_NO_ERROR && make_fbo(&t.fbo, t.tex, 0);
}
}  // namespace

int pass_make_color_fbo(int entry, int kind, int w, int h, unsigned *fbo) {
    if (entry < 0 || entry >= kEntries || kind < 0 || kind > 2 || w <= 0 || h <= 0 || !fbo) return 0;
    EntryTarget &t = s_entry[entry][kind];
    if (t.fbo && t.w == w && t.h == h) {
        *fbo = t.fbo;
        return 1;
    }
    free_target(t);
    g_glr.pass_allocs++;
    const int ok = kind == 1 ? make_raw_target(w, h, t) : make_colour_depth_target(w, h, &t.tex, &t.rb, &t.fbo);
    if (!ok) {
        free_target(t);
        return 0;
    }
    t.w = w;
    t.h = h;
    *fbo = t.fbo;
    return 1;
}

void pass_blit(unsigned src_fbo, unsigned dst_fbo, int sx, int sy, int dx, int dy, int w, int h, unsigned mask) {
    hiw_flush_queue();   // queued tile draws belong to the picture being copied
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
    g_gl.BlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void pass_journal_targets_release(int context_current) {
    for (auto &pair : s_entry)
        for (EntryTarget &t : pair) {
            if (context_current) free_target(t);
            t = EntryTarget{};
        }
}
