// VRAM-to-VRAM copy. The console copies row by row through a line buffer with wrap-around
// addressing; the GPU copy reproduces that exactly: the rectangle wraps at the VRAM edges (up
// to four parts each side), and when a row's source is a row the same copy wrote before it
// (a copy down onto itself), the rows go in bands that each read what the earlier bands wrote.
#include "gl_internal.h"
#include "sw_renderer.h"

namespace {
struct Piece {
    int lx, ly;   // offset inside the copied rectangle
    int x, y;     // VRAM position
    int w, h;
};

// The parts of a w x h rectangle at (x, y) that lie inside VRAM after wrapping.
int wrap_pieces(int x, int y, int w, int h, Piece out[4]) {
    const int wa = w < 1024 - x ? w : 1024 - x, ha = h < 512 - y ? h : 512 - y;
    int n = 0;
    out[n++] = Piece{0, 0, x, y, wa, ha};
    if (wa < w) out[n++] = Piece{wa, 0, 0, y, w - wa, ha};
    if (ha < h) out[n++] = Piece{0, ha, x, 0, wa, h - ha};
    if (wa < w && ha < h) out[n++] = Piece{wa, ha, 0, 0, w - wa, h - ha};
    return n;
}

// Whether any source column is also a destination column (columns wrap at 1024).
bool columns_meet(int sx, int dx, int w) {
    if (w >= 1024) return true;
    const int d = (dx - sx) & 1023;
    return d < w || 1024 - d < w;
}

// One snapshot copy of rows [r0, r1) of the rectangle through the scratch: on the surface, or
// (tiles) out of the tiles holding the source and into every tile the destination reaches, at
// their scale.
void copy_band(int sx, int sy, int dx, int dy, int w, int r0, int r1, bool tiles) {
    GlRenderer &r = g_glr;
    const int s = tiles ? r.out_scale : r.hr_scale, bh = r1 - r0;
    Piece src[4], dst[4];
    const int ns = wrap_pieces(sx, (sy + r0) & 511, w, bh, src);
    const int nd = wrap_pieces(dx, (dy + r0) & 511, w, bh, dst);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, r.scratch_fbo);
    for (int i = 0; i < ns; i++) {
        const Piece &p = src[i];
        const HiwTile *t = tiles ? hiw_tile_holding(p.x, p.x + p.w) : nullptr;
        const int x0 = t ? t->x0 : 0;
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, t ? t->framebuffer : r.hr_fbo);
        g_gl.BlitFramebuffer((p.x - x0) * s, p.y * s, (p.x - x0 + p.w) * s, (p.y + p.h) * s, p.lx * s, p.ly * s,
                             (p.lx + p.w) * s, (p.ly + p.h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int i = 0; i < nd; i++) {
        const Piece &p = dst[i];
        if (!tiles) {
            blit_begin(r.scratch_tex, 1, r.mask_set);
            g_gl.Scissor(p.x * s, p.y * s, p.w * s, p.h * s);
            g_gl.Uniform2i(r.blit_u.src_off, (p.lx - p.x) * s, (p.ly - p.y) * s);
            copy_quad_passes((float)p.x, (float)p.y, (float)(p.x + p.w), (float)(p.y + p.h), r.blit_u.stp_pass);
            blit_end();
            continue;
        }
        for (int k = 0; k < hiw_tile_count(); k++) {
            const HiwTile *t = hiw_tile(k);
            const int a = p.x > t->x0 ? p.x : t->x0, b = p.x + p.w < t->x1 ? p.x + p.w : t->x1;
            if (a >= b) continue;
            hiw_blit_begin(t, r.scratch_tex, 1, (p.lx - p.x + t->x0) * s, (p.ly - p.y) * s, r.mask_set);
            g_gl.Scissor((a - t->x0) * s, p.y * s, (b - a) * s, p.h * s);
            copy_quad_passes((float)a, (float)p.y, (float)b, (float)(p.y + p.h), r.blit_hi_u.stp_pass);
            blit_end();
        }
    }
}

// Whether the tiles can make the copy at their scale: each source column piece inside one
// tile, and a scratch for a band at that scale.
bool tiles_can_copy(int sx, int w, int rows) {
    GlRenderer &r = g_glr;
    const int s = r.out_scale;
    const int wa = w < 1024 - sx ? w : 1024 - sx;
    if (!hiw_tile_holding(sx, sx + wa) || (wa < w && !hiw_tile_holding(0, w - wa))) return false;
    return stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, w * s, rows * s, "copy/stencil scratch",
                          &r.scratch_refused_logged) != 0;
}

// When the GPU cannot copy, the copy is made in CPU VRAM (made current first, unless the
// software rasteriser has just made it there) and the destination goes up to the GPU.
void copy_through_cpu(int sx, int sy, int dx, int dy, int w, int h, int cpu_done) {
    if (!cpu_done) {
        ensure_cpu();
        sw_copy_rect(sx, sy, dx, dy, w, h);
    }
    up_add_transfer(dx, dy, w < 1024 ? w : 1024, h < 512 ? h : 512);
}
}  // namespace

void copy_quad_passes(float x0, float y0, float x1, float y1, int stp_pass_loc) {
    const GlRenderer &r = g_glr;
    for (int pass = 1; pass <= 2; pass++) {
        g_gl.Uniform1i(stp_pass_loc, pass);
        if (r.mask_check) {
            g_gl.StencilFunc(GL_EQUAL, 0, 1);
            g_gl.StencilOp(GL_KEEP, GL_KEEP, pass == 2 || r.mask_set ? GL_INVERT : GL_KEEP);
        } else {
            g_gl.StencilFunc(GL_ALWAYS, pass == 2 || r.mask_set ? 1 : 0, 1);
            g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        blit_quad(x0, y0, x1, y1);
    }
}

void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h, int cpu_done) {
    GlRenderer &r = g_glr;
    if (w < 1 || h < 1) return;
    flush_batches(SITE_COPY);
    flush_uploads_if_any();
    sx &= 1023;
    sy &= 511;
    dx &= 1023;
    dy &= 511;
    if (w > 1024) w = 1024;
    const int s = r.hr_scale;
    const int band = (dy - sy) & 511;
    const int rows = band > 0 && band < h && columns_meet(sx, dx, w) ? band : h;
    if (h > 512 || !stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, w * s, rows * s, "copy/stencil scratch",
                                   &r.scratch_refused_logged)) {
        copy_through_cpu(sx, sy, dx, dy, w, h, cpu_done);
        return;
    }
    const bool tiles = r.hiw && hiw_tile_count() && tiles_can_copy(sx, w, rows);
    for (int r0 = 0; r0 < h; r0 += rows) {
        copy_band(sx, sy, dx, dy, w, r0, r0 + rows < h ? r0 + rows : h, false);
        if (tiles) copy_band(sx, sy, dx, dy, w, r0, r0 + rows < h ? r0 + rows : h, true);
    }
    Piece dst[4];
    const int nd = wrap_pieces(dx, dy, w, h, dst);
    for (int i = 0; i < nd; i++) {
        const Piece &p = dst[i];
        dirty_grow(&r.pack_dirty, p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
        mark_gpu_write(p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
    }
    // A copy the tiles cannot make at their scale (a source beyond the tiles, no scratch) they
    // take from the surface, exact at the console's grain.
    if (r.hiw && !tiles)
        for (int i = 0; i < nd; i++) hiw_refresh_rect(dst[i].x, dst[i].y, dst[i].w, dst[i].h);
    coh_record(3, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(4, dx, dy, dx + w - 1, dy + h - 1);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    GlRenderer &r = g_glr;
    if (!pass_backup_step("copy", dx, dy, w, h)) return;
    if (r.raster_ok) depth24_upload_policy();
    if (r.raster_ok && !r.depth24_skip_up &&
        (!(r.cpu_auth_dual || r.hd_native_authority) || r.pass_active || r.fg_drawing)) {
        gpu_copy_rect(sx, sy, dx, dy, w, h, 0);
        return;
    }
    if (r.hd_native_authority) {
        const int was = sw_faithful_authority();
        sw_set_faithful_authority(1);
        sw_copy_rect(sx, sy, dx, dy, w, h);
        sw_set_faithful_authority(was);
    } else {
        sw_copy_rect(sx, sy, dx, dy, w, h);
    }
    if (r.raster_ok) gpu_copy_rect(sx, sy, dx, dy, w, h, 1);
}
