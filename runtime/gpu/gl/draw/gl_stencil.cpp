// Mask checking tests stencil bit 0 instead of the colour; the few paths that cannot keep it
// equal to the alpha (the mask bit) mark the stencils invalid, and they are rebuilt from the
// alpha before mask checking is used again. Also the shared scratch texture, grown on demand.
#include <cstdio>

#include "gl_internal.h"

// Makes the texture at least the needed size and returns 1, or returns 0 with the recorded size
// unchanged. Each side only grows: 1024x512 asked for 512x1024 becomes 1024x1024. Growing discards
// the texture's pixels.
int stage_tex_grow(GLuint tex, int *w, int *h, int need_w, int need_h, const char *name, int *refused) {
    if (*w >= need_w && *h >= need_h) return 1;
    const int nw = need_w > *w ? need_w : *w, nh = need_h > *h ? need_h : *h;
    const int longest = nw > nh ? nw : nh;
    // A gl_max_dim of 0 means no known limit, so only the allocation itself can then refuse.
    bool ok = nw > 0 && nh > 0 && !(g_glr.gl_max_dim > 0 && longest > g_glr.gl_max_dim);
    if (ok) {
        // Older errors are drained first, so that the GetError below speaks for this allocation
        // alone.
        drain_gl_errors();
        g_gl.ActiveTexture(GL_TEXTURE0);
        g_gl.BindTexture(GL_TEXTURE_2D, tex);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        ok = g_gl.GetError() == GL_NO_ERROR;
        if (ok) {
            *w = nw;
            *h = nh;
        } else if (*w > 0 && *h > 0) {
            // The old size is allocated again, so that *w and *h still describe the texture after
            // a refusal; its pixels are not brought back.
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *w, *h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            drain_gl_errors();
        }
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
        if (ok) return 1;
    }
    // The message appears once for as long as the caller keeps its flag; a caller passing a fresh
    // local flag gets it on every refusal.
    if (!*refused)
        std::printf("psxzorvek: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", name, need_w, need_h,
                    g_glr.gl_max_dim, *w, *h);
    *refused = 1;
    return 0;
}

namespace {
// Works on the framebuffer bound by the caller: bit 0 is cleared, then set to 1 wherever a
// fragment of the covering triangle survives the stencil program.
void stencil_from_scratch(int off_x, int off_y) {
    GlRenderer &r = g_glr;
    g_gl.Disable(GL_BLEND);
    g_gl.Enable(GL_STENCIL_TEST);
    // The mask limits the clear as well as the draw, so the bloom mark in bit 1 survives a
    // rebuild.
    g_gl.StencilMask(1);
    g_gl.ClearStencil(0);
    g_gl.Clear(GL_STENCIL_BUFFER_BIT);
    g_gl.StencilFunc(GL_ALWAYS, 1, 1);
    g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    g_gl.UseProgram(r.stencil_prog);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, r.scratch_tex);
    g_gl.Uniform1i(r.stencil_u_src, 0);
    g_gl.Uniform2i(r.stencil_u_off, off_x, off_y);
    g_gl.BindVertexArray(r.empty_vao);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Copies the region to the scratch's origin, so that the target's colour can be read while the
// target itself is being drawn to. It leaves the scratch framebuffer bound for drawing, so callers
// must bind their target again.
void blit_to_scratch(GLuint fbo, int x, int y, int w, int h) {
    // A blit obeys the scissor, and the tiled rebuild leaves the previous tile's rectangle
    // enabled.
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g_glr.scratch_fbo);
    g_gl.BlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}
}  // namespace

// Returns nothing, even when the scratch is refused, so a caller that must know grows the scratch
// itself beforehand.
void rebuild_target_stencil(GLuint fbo, int w, int h) {
    GlRenderer &r = g_glr;
    int refused = 0;
    if (!stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, w, h, "copy/stencil scratch", &refused)) return;
    blit_to_scratch(fbo, 0, 0, w, h);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.Viewport(0, 0, w, h);
    stencil_from_scratch(0, 0);
    restore_baseline();
}

// 0 when the scratch cannot hold a tile (nothing rebuilt).
int rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h) {
    GlRenderer &r = g_glr;
    // The rectangle is cut to the target: x = -8 with w = 40 becomes x = 0 with w = 32. An empty
    // result counts as success, since there is nothing to rebuild.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > W) w = W - x;
    if (y + h > H) h = H - y;
    if (w < 1 || h < 1) return 1;
    // Tiles of at most 2048 a side keep the scratch small: a width of 5000 is done as 2048, 2048
    // and 904.
    const int tw = w < 2048 ? w : 2048, th = h < 2048 ? h : 2048;
    if (!stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, tw, th, "copy/stencil scratch",
                        &r.scratch_refused_logged))
        return 0;
    for (int ty = y; ty < y + h; ty += th) {
        for (int tx = x; tx < x + w; tx += tw) {
            const int cw = x + w - tx < tw ? x + w - tx : tw, ch = y + h - ty < th ? y + h - ty : th;
            blit_to_scratch(fbo, tx, ty, cw, ch);
            g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            // The viewport stays the whole target while the scissor confines both the clear and
            // the draw to this tile; the offset tells the program where the tile starts.
            g_gl.Viewport(0, 0, W, H);
            g_gl.Enable(GL_SCISSOR_TEST);
            g_gl.Scissor(tx, ty, cw, ch);
            stencil_from_scratch(tx, ty);
        }
    }
    // A uniform is set on the program in use, so this reset comes while the stencil program is
    // still bound from the last tile.
    g_gl.Uniform2i(r.stencil_u_off, 0, 0);
    restore_baseline();
    return 1;
}

// A rebuild the scratch cannot serve keeps the stencils marked invalid and the stale region,
// so the next use of mask checking tries again instead of testing stale bits.
void rebuild_mask_stencils(void) {
    GlRenderer &r = g_glr;
    const int s = r.hr_scale;
    if (r.out_scale < 2) {
        int refused = 0;
        // Growing the scratch here first shows a refusal, which the call below could not report;
        // the stencils then stay invalid.
        if (!stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, 1024 * s, 512 * s, "copy/stencil scratch",
                            &refused))
            return;
        rebuild_target_stencil(r.hr_fbo, 1024 * s, 512 * s);
    } else if (r.stencil_stale.valid) {
        // The stale corners are inclusive native pixels: x0 = 16 and x1 = 31 at scale 4 give a
        // start of 64 and a width of 64.
        const DirtyRect &d = r.stencil_stale;
        if (!rebuild_target_stencil_tiled(r.hr_fbo, 1024 * s, 512 * s, d.x0 * s, d.y0 * s, (d.x1 - d.x0 + 1) * s,
                                                  (d.y1 - d.y0 + 1) * s))
            return;
        if (r.hiw && !hiw_rebuild_stencils(d.x0, d.y0, d.x1, d.y1)) return;
    }
    r.stencil_stale = DirtyRect{};
    r.stencil_valid = 1;
}
