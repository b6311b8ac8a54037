// The high-resolution window's tiles on the GPU: vertical strips of VRAM, 512 rows high, held at
// the output scale beside the 1x full-VRAM surface. A tile is made from the planner's attempts,
// seeded from the surface and then from the tiles it overlaps (which hold the finer picture), and
// its mask stencil rebuilt from its alpha.
#include "gl_internal.h"
#include "gl_rth_internal.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "gl_tile_plan.h"

namespace {
HiwTile s_hiw_t[kTilesMax];
int s_hiw_n;
int s_alloc_failed_logged;

void delete_tile(HiwTile &t) {
    if (t.framebuffer) g_gl.DeleteFramebuffers(1, &t.framebuffer);
    if (t.renderbuffer) g_gl.DeleteRenderbuffers(1, &t.renderbuffer);
    if (t.texture) g_gl.DeleteTextures(1, &t.texture);
    t = HiwTile{};
}

int out_scale(void) { return g_glr.out_scale > 1 ? g_glr.out_scale : 1; }

// Texture, depth-stencil and framebuffer of w x h pixels; 0 (nothing kept) on any failure.
int make_tile_objects(HiwTile &t, int w, int h) {
    if (make_colour_depth_target(w, h, &t.texture, &t.renderbuffer, &t.framebuffer)) return 1;
    delete_tile(t);
    if (!s_alloc_failed_logged) {
        s_alloc_failed_logged = 1;
        std::printf("psxzorvek: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", w, h);
    }
    return 0;
}

// The surface's columns stretched to the output scale, then the finer picture of every tile
// that overlaps.
void seed_tile(const HiwTile &t) {
    const GlRenderer &r = g_glr;
    const int hs = r.hr_scale, s = out_scale();
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.hr_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, t.framebuffer);
    g_gl.BlitFramebuffer(t.x0 * hs, 0, t.x1 * hs, 512 * hs, 0, 0, (t.x1 - t.x0) * s, 512 * s, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    for (int i = 0; i < s_hiw_n; i++) {
        const HiwTile &o = s_hiw_t[i];
        const int a = o.x0 > t.x0 ? o.x0 : t.x0, b = o.x1 < t.x1 ? o.x1 : t.x1;
        if (a >= b) continue;
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer);
        g_gl.BlitFramebuffer((a - o.x0) * s, 0, (b - o.x0) * s, 512 * s, (a - t.x0) * s, 0, (b - t.x0) * s, 512 * s,
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void ranges(TileRange out[kTilesMax]) {
    for (int i = 0; i < s_hiw_n; i++) out[i] = TileRange{s_hiw_t[i].x0, s_hiw_t[i].x1};
}
}  // namespace

const HiwTile *hiw_alloc_tile(int x0, int x1, unsigned replace_mask) {
    GlRenderer &r = g_glr;
    hiw_flush_queue();
    const int s = out_scale();
    TileRange have[kTilesMax];
    ranges(have);
    if (!tile_fits(have, s_hiw_n, TileRange{x0, x1}, replace_mask, s, r.gl_max_dim, r.vram_budget)) return nullptr;
    HiwTile t{x0, x1, 0, 0, 0};
    const int w = (x1 - x0) * s, h = 512 * s;
    if (!make_tile_objects(t, w, h)) return nullptr;
    seed_tile(t);
    int kept = 0;
    for (int i = 0; i < s_hiw_n; i++) {
        if (replace_mask & (1u << i)) delete_tile(s_hiw_t[i]);
        else s_hiw_t[kept++] = s_hiw_t[i];
    }
    s_hiw_t[kept] = t;
    s_hiw_n = kept + 1;
    r.hiw_grows++;
    rebuild_target_stencil_tiled(t.framebuffer, w, h, 0, 0, w, h);
    std::printf("psxzorvek: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, s, w, h,
                (unsigned long long)((uint64_t)(x1 - x0) * (uint64_t)s * (uint64_t)s * 4096ull / 1048576ull), s_hiw_n,
                s_hiw_n == 1 ? "" : "s");
    return &s_hiw_t[s_hiw_n - 1];
}

const HiwTile *hiw_ensure(int x0, int x1) {
    GlRenderer &r = g_glr;
    TileRange have[kTilesMax];
    ranges(have);
    const TilePlan plan = tile_plan(have, s_hiw_n, x0, x1);
    if (plan.aligned.x0 >= plan.aligned.x1) return nullptr;
    hiw_flush_queue();
    if (plan.found >= 0) return &s_hiw_t[plan.found];
    flush_batches(SITE_TILE);
    flush_uploads_if_any();
    for (int i = 0; i < plan.tries; i++)
        if (const HiwTile *t = hiw_alloc_tile(plan.span[i].x0, plan.span[i].x1, plan.replace[i])) return t;
    tile_note_refused(plan.aligned, out_scale(), s_hiw_n, r.gl_max_dim, r.vram_budget);
    return nullptr;
}

int hiw_tile_count(void) { return s_hiw_n; }
const HiwTile *hiw_tile(int i) { return i >= 0 && i < s_hiw_n ? &s_hiw_t[i] : nullptr; }

void hiw_release(void) {
    for (int i = 0; i < s_hiw_n; i++) delete_tile(s_hiw_t[i]);
    hiw_forget();
}

void hiw_forget(void) {
    hiw_queue_drop();
    for (HiwTile &t : s_hiw_t) t = HiwTile{};
    s_hiw_n = 0;
    s_alloc_failed_logged = 0;
    tile_refusal_reset();
}

namespace {
void program_target(GLuint prog, int shift_loc, int xoff_loc, int xhalf_loc, int scale_loc, float shift, float xoff,
                    float xhalf, int scale) {
    g_gl.UseProgram(prog);
    g_gl.Uniform1f(shift_loc, shift);
    g_gl.Uniform1f(xoff_loc, xoff);
    g_gl.Uniform1f(xhalf_loc, xhalf);
    g_gl.Uniform1i(scale_loc, scale);
}
}  // namespace

void programs_place(float shift, float xoff, float xhalf, int scale) {
    const GlRenderer &r = g_glr;
    program_target(r.geo_prog, r.geo_u.shift, r.geo_u.xoff, r.geo_u.xhalf, r.geo_u.scale, shift, xoff, xhalf, scale);
    program_target(r.tex_prog, r.tex_full_u.shift, r.tex_full_u.xoff, r.tex_full_u.xhalf, r.tex_full_u.scale, shift, xoff,
                   xhalf, scale);
    if (r.tex_plain_prog)
        program_target(r.tex_plain_prog, r.tex_plain_u.shift, r.tex_plain_u.xoff, r.tex_plain_u.xhalf, r.tex_plain_u.scale,
                       shift, xoff, xhalf, scale);
}

bool hiw_tile_clip(const HiwTile &t, int x1, int y1, int x2, int y2, int *a, int *b, int *c, int *d) {
    *a = x1 > t.x0 ? x1 : t.x0;
    *b = x2 + 1 < t.x1 ? x2 + 1 : t.x1;
    *c = y1 > 0 ? y1 : 0;
    *d = y2 < 511 ? y2 : 511;
    return *a < *b && *c <= *d;
}

void hiw_clear_rect(int x, int y, int w, int h, float red, float green, float blue) {
    hiw_flush_queue();
    if (!g_glr.hiw || !s_hiw_n || w <= 0 || h <= 0) return;
    const int s = out_scale();
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.ClearColor(red, green, blue, 0.0f);
    g_gl.ClearStencil(0);
    g_gl.StencilMask(0xFF);
    for (int i = 0; i < s_hiw_n; i++) {
        const HiwTile &t = s_hiw_t[i];
        int a, b, c, d;
        if (!hiw_tile_clip(t, x, y, x + w - 1, y + h - 1, &a, &b, &c, &d)) continue;
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
        g_gl.Viewport(0, 0, (t.x1 - t.x0) * s, 512 * s);
        g_gl.Scissor((a - t.x0) * s, c * s, (b - a) * s, (d - c + 1) * s);
        g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_refresh_rect(int x, int y, int w, int h) {
    hiw_flush_queue();
    const GlRenderer &r = g_glr;
    if (!r.hiw || !s_hiw_n || w <= 0 || h <= 0) return;
    const int hs = r.hr_scale, s = out_scale();
    for (int i = 0; i < s_hiw_n; i++) {
        const HiwTile &t = s_hiw_t[i];
        int a, b, c, d;
        if (!hiw_tile_clip(t, x, y, x + w - 1, y + h - 1, &a, &b, &c, &d)) continue;
        g_gl.Disable(GL_SCISSOR_TEST);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.hr_fbo);
        g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, t.framebuffer);
        g_gl.BlitFramebuffer(a * hs, c * hs, b * hs, (d + 1) * hs, (a - t.x0) * s, c * s, (b - t.x0) * s, (d + 1) * s,
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
        rebuild_target_stencil_tiled(t.framebuffer, (t.x1 - t.x0) * s, 512 * s, (a - t.x0) * s, c * s, (b - a) * s,
                                     (d - c + 1) * s);
    }
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

int hiw_rebuild_stencils(int x0, int y0, int x1, int y1) {
    hiw_flush_queue();
    const int s = out_scale();
    for (int i = 0; i < s_hiw_n; i++) {
        const HiwTile &t = s_hiw_t[i];
        int a, b, c, d;
        if (!hiw_tile_clip(t, x0, y0, x1, y1, &a, &b, &c, &d)) continue;
        if (!rebuild_target_stencil_tiled(t.framebuffer, (t.x1 - t.x0) * s, 512 * s, (a - t.x0) * s, c * s, (b - a) * s,
                                          (d - c + 1) * s))
            return 0;
    }
    return 1;
}

void gl_renderer_window_ensure_display(void) {
    if (!g_glr.raster_ok || !g_glr.hiw) return;
    rth_borrow("window_ensure_display");
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int columns = info.depth24 ? (int)(info.width * 3 + 1) / 2 : (int)info.width;
    if (columns > 0) hiw_ensure((int)info.x, (int)info.x + columns);
}

void hiw_blit_begin(const HiwTile *tile, GLuint texture, int source_divisor, int source_x, int source_y, int mask_set) {
    hiw_flush_queue();
    const GlRenderer &r = g_glr;
    const int s = out_scale();
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, tile->framebuffer);
    g_gl.Viewport(0, 0, (tile->x1 - tile->x0) * s, 512 * s);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_BLEND);
    g_gl.UseProgram(r.blit_hi_prog);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, texture);
    g_gl.Uniform1i(r.blit_hi_u.src, 0);
    g_gl.Uniform1i(r.blit_hi_u.maskset, mask_set);
    g_gl.Uniform1i(r.blit_hi_u.src_div, source_divisor);
    g_gl.Uniform2i(r.blit_hi_u.src_off, source_x, source_y);
    g_gl.Uniform1f(r.blit_hi_u.shift, r.shift_hi);
    g_gl.Uniform1f(r.blit_hi_u.xoff, (float)-tile->x0);
    g_gl.Uniform1f(r.blit_hi_u.xhalf, (float)(tile->x1 - tile->x0) / 2.0f);
    g_gl.BindVertexArray(r.blit_vao);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.blit_vbo);
    g_gl.Enable(GL_STENCIL_TEST);
    g_gl.StencilMask(0x01);
}

const HiwTile *hiw_tile_holding(int x0, int x1) {
    hiw_flush_queue();
    for (int i = 0; i < s_hiw_n; i++)
        if (s_hiw_t[i].x0 <= x0 && s_hiw_t[i].x1 >= x1) return &s_hiw_t[i];
    return nullptr;
}
