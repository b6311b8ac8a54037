// The flat and textured batches: primitives wait here at native coordinates until their key
// changes, the batch is full, or an operation needs the surfaces current; then each batch is
// drawn with one buffer upload and its passes, and the GL state goes back to the baseline.
#include <SDL3/SDL_timer.h>

#include <cstddef>
#include <cstring>

#include "gl_internal.h"

GeoVertex s_fb[kBatchVertices];
int s_fb_n;
FlatKey s_fb_key;
TexVertex s_tb[kBatchVertices];
int s_tb_n;
TexKey s_tb_key;
BatchSite s_batch_sites[2][128];

void batch_site_note(int table, int site) {
    BatchSite *t = s_batch_sites[table];
    for (int i = 0; i < 128; i++) {
        BatchSite &e = t[(site + i) & 127];
        if (e.code == site) {
            e.count++;
            return;
        }
        if (e.code == 0) {
            e.code = site;
            e.count = 1;
            return;
        }
    }
}

void flush_batches(int site) {
    if (s_fb_n) {
        batch_site_note(1, site);
        flush_flat_batch_impl();
    }
    if (s_tb_n) {
        batch_site_note(0, site);
        flush_tex_batch_impl();
    }
    hiw_flush_queue();
}

void draw_clip_area(int *x1, int *y1, int *x2, int *y2) {
    const GlRenderer &r = g_glr;
    *x1 = r.area_x1, *y1 = r.area_y1, *x2 = r.area_x2, *y2 = r.area_y2;
    if (r.pass_active) {
        if (r.pass_x > *x1) *x1 = r.pass_x;
        if (r.pass_y > *y1) *y1 = r.pass_y;
        if (r.pass_x + r.pass_w - 1 < *x2) *x2 = r.pass_x + r.pass_w - 1;
        if (r.pass_y + r.pass_h - 1 < *y2) *y2 = r.pass_y + r.pass_h - 1;
    }
}

void hr_begin(void) {
    int x1, y1, x2, y2;
    draw_clip_area(&x1, &y1, &x2, &y2);
    const int s = g_glr.hr_scale;
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    g_gl.Scissor(x1 * s, y1 * s, (w > 0 ? w : 0) * s, (h > 0 ? h : 0) * s);
}

void restore_baseline(void) {
    g_gl.Disable(GL_BLEND);
    g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.BindVertexArray(0);
    g_gl.UseProgram(0);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {
void bind_surface(void) {
    const int s = g_glr.hr_scale;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    g_gl.Viewport(0, 0, 1024 * s, 512 * s);
    g_gl.Enable(GL_SCISSOR_TEST);
    hr_begin();
}
}  // namespace

void draw_flat_batch(int n, const FlatKey &key) {
    GlRenderer &r = g_glr;
    if (key.semi < 0) g_gl.Disable(GL_BLEND);
    else apply_psx_blend(key.semi);
    set_mask_stencil(key.mask_set, r.mask_check);
    g_gl.UseProgram(r.geo_prog);
    g_gl.Uniform1i(r.geo_u.semimode, key.semi);
    g_gl.BindVertexArray(r.geo_vao);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.geo_vbo);
    depth_apply(key.depth, 0);
    g_gl.DrawArrays(key.mode, 0, n);
    if (r.bcls_on && key.depth != 2 && !r.fg_drawing) geo_bloom_pass(key.mode, 0, n, key.semi, key.bloom3d, key.mask_set);
    depth_restore(key.depth, 0, key.mode, n);
}

bool tex_batch_plain(const void *vertices, int n) {
    const uint8_t *v = static_cast<const uint8_t *>(vertices);
    for (int i = 0; i < n; i++, v += sizeof(TexVertex)) {
        float hd_mode, filter;
        std::memcpy(&hd_mode, v + offsetof(TexVertex, hd_mode), sizeof hd_mode);
        std::memcpy(&filter, v + offsetof(TexVertex, filter), sizeof filter);
        if (hd_mode != 0.0f || filter != 0.0f) return false;
    }
    return true;
}

void draw_tex_batch(int n, const TexKey &key, bool plain) {
    GlRenderer &r = g_glr;
    // The bloom classes' passes need the whole program.
    const bool plain_form = plain && r.tex_plain_prog && !(r.bcls_on && !r.fg_drawing);
    if (plain_form) r.tex_u = r.tex_plain_u;
    g_gl.UseProgram(plain_form ? r.tex_plain_prog : r.tex_prog);
    const GLuint vram_tex = key.bank ? key.bank : r.raw_tex;
    bind_textured_resources(vram_tex, key.bank && !key.live_clut ? key.bank : r.raw_tex, key.hd);
    g_gl.Uniform1i(r.tex_u.maskset, key.mask_set);
    g_gl.BindVertexArray(r.tex_vao);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.tex_vbo);
    depth_apply(key.depth, 1);
    tex_draw_passes_ex(n, key.semi_class, key.mask_set, r.mask_check, 1, key.bloom3d);
    depth_restore(key.depth, 1, GL_TRIANGLES, n);
    r.tex_u = r.tex_full_u;
}

namespace {
// The native x range the batch's vertices span, for the wide mirror.
template <typename V>
void x_span(const V *v, int n, float *lo, float *hi) {
    *lo = *hi = v[0].x;
    for (int i = 1; i < n; i++) {
        *lo = v[i].x < *lo ? v[i].x : *lo;
        *hi = v[i].x > *hi ? v[i].x : *hi;
    }
}

// The batch again with its x stretched about the centre, into the bound buffer (the backdrop's
// second draw; the buffer's first use, for VRAM and the tiles, is over).
template <typename V>
void upload_stretched(const V *v, int n) {
    static V copy[kBatchVertices];
    for (int i = 0; i < n; i++) {
        copy[i] = v[i];
        copy[i].x = (float)wide_backdrop_x((int)v[i].x);
    }
    g_gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(V)), copy, GL_STREAM_DRAW);
}
}  // namespace

void flush_flat_batch_impl(void) {
    GlRenderer &r = g_glr;
    const int n = s_fb_n;
    const FlatKey key = s_fb_key;
    s_fb_n = 0;
    if (!n || !r.raster_ok) return;
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.geo_vbo);
    g_gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(GeoVertex)), s_fb, GL_STREAM_DRAW);
    r.uploads++;
    bind_surface();
    draw_flat_batch(n, key);
    hiw_enqueue_flat(s_fb, n, key);
    float lo, hi;
    x_span(s_fb, n, &lo, &hi);
    wide_replay(lo, hi, key.gate, [&] {
        if (key.gate) upload_stretched(s_fb, n);
        draw_flat_batch(n, key);
    });
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    restore_baseline();
}

void flush_tex_batch_impl(void) {
    GlRenderer &r = g_glr;
    const int n = s_tb_n;
    const TexKey key = s_tb_key;
    s_tb_n = 0;
    if (!n || !r.raster_ok) return;
    const uint64_t t0 = r.cw_flush_depth++ == 0 ? SDL_GetPerformanceCounter() : 0;
    r.batch_total++;
    r.cw_batches++;
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.tex_vbo);
    g_gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(TexVertex)), s_tb, GL_STREAM_DRAW);
    r.uploads++;
    bind_surface();
    const bool plain = tex_batch_plain(s_tb, n);
    draw_tex_batch(n, key, plain);
    hiw_enqueue_tex(s_tb, n, key);
    float lo, hi;
    x_span(s_tb, n, &lo, &hi);
    wide_replay(lo, hi, key.gate, [&] {
        if (key.gate) upload_stretched(s_tb, n);
        draw_tex_batch(n, key, plain);
    });
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    restore_baseline();
    if (--r.cw_flush_depth == 0)
        r.cw_flush_ms += (double)(SDL_GetPerformanceCounter() - t0) * 1000.0 / (double)SDL_GetPerformanceFrequency();
}
