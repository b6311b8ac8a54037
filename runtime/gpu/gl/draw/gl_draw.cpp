// The draw slots: which draws the software rasteriser also makes (dual raster), how flat and
// shaded triangles, rectangles, lines and fills become batched geometry at native VRAM
// coordinates, and the dirty-region bookkeeping each draw leaves behind.
#include <cstdlib>

#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_line_walk.h"
#include "sw_renderer.h"

// Software must draw when GL cannot, or while depth24_skip_up is set. Otherwise it draws only
// under one of the two authority settings, and not during a pass or while fg_drawing is set.
int sw_must_draw(void) {
    const GlRenderer &r = g_glr;
    if (!r.raster_ok || r.depth24_skip_up) return 1;
    return (r.cpu_auth_dual || r.hd_native_authority) && !r.pass_active && !r.fg_drawing;
}

// -1 stands for opaque; pgxp_tri_depth_mode relies on that sign to keep blended triangles out of
// the depth test.
int gl_semi_arg(void) { return g_glr.semi_en ? g_glr.semi_mode : -1; }

// Takes an inclusive box, clips it to the drawing area and to the 1024 by 512 VRAM, and marks what
// remains as written by the GPU. A box over columns 300 to 330 with the area ending at 319 is
// noted as 300 to 319.
void note_prim_box(int x0, int y0, int x1, int y1, int precise) {
    GlRenderer &r = g_glr;
    r.scene_prims++;
    // Precise vertices carry fractions that the integer box drops, so it grows by one column and
    // one row.
    if (precise) {
        x1++;
        y1++;
    }
    const int ax1 = r.area_x1 > 0 ? r.area_x1 : 0, ay1 = r.area_y1 > 0 ? r.area_y1 : 0;
    const int ax2 = r.area_x2 < 1023 ? r.area_x2 : 1023, ay2 = r.area_y2 < 511 ? r.area_y2 : 511;
    if (x0 < ax1) x0 = ax1;
    if (y0 < ay1) y0 = ay1;
    if (x1 > ax2) x1 = ax2;
    if (y1 > ay2) y1 = ay2;
    // Nothing visible leaves nothing dirty, though the primitive has already been counted.
    if (x0 > x1 || y0 > y1) return;
    dirty_grow(&r.pack_dirty, x0, y0, x1, y1);
    if (r.out_scale > 1) dirty_grow(&r.stencil_stale, x0, y0, x1, y1);
    mark_gpu_write(x0, y0, x1, y1);
    coh_record(5, x0, y0, x1, y1);
}

// The box comes from the integer vertices even when precise ones will be drawn; pc_valid asks
// note_prim_box for the extra pixel.
void note_triangle_box(const int x[3], const int y[3]) {
    int lx = x[0], hx = x[0], ly = y[0], hy = y[0];
    for (int i = 1; i < 3; i++) {
        lx = x[i] < lx ? x[i] : lx;
        hx = x[i] > hx ? x[i] : hx;
        ly = y[i] < ly ? y[i] : ly;
        hy = y[i] > hy ? y[i] : hy;
    }
    note_prim_box(lx, ly, hx, hy, g_glr.pc_valid);
}

namespace {
// Runs the software draw when the authority rule asks for it, in exact-console mode under
// HD-native authority; answers whether GL draws too.
template <typename Draw>
bool software_first(Draw draw) {
    GlRenderer &r = g_glr;
    if (r.raster_ok) depth24_upload_policy();
    if (sw_must_draw()) {
        if (r.hd_native_authority) {
            // The earlier setting is put back after the draw, so the exact-console mode lasts for
            // this one primitive.
            const int was = sw_faithful_authority();
            sw_set_faithful_authority(1);
            draw();
            sw_set_faithful_authority(was);
        } else {
            draw();
        }
    }
    // False means GL cannot rasterise; callers then add no geometry.
    return r.raster_ok != 0;
}

// Precise data belongs to a single triangle. The triangle slots call this whether or not GL drew,
// so the next triangle cannot inherit old positions or depths.
void end_triangle(void) {
    GlRenderer &r = g_glr;
    r.pc_valid = r.pq_valid = r.pz_valid = r.projected_uv_valid = 0;
}

// Each five-bit channel is widened by 8, with red in the low bits. Full intensity 31 becomes 248 /
// 255, about 0.973, not 1.
GeoVertex geo_vertex(float x, float y, uint16_t c15, float code) {
    return GeoVertex{x, y, (float)((c15 & 31) * 8) / 255.0f, (float)(((c15 >> 5) & 31) * 8) / 255.0f,
                     (float)(((c15 >> 10) & 31) * 8) / 255.0f, code};
}

// Same layout as depth_code_geo without a depth: mask and dither together give 262145. Dither
// counts only for shaded primitives.
float code_base(int shaded) {
    const GlRenderer &r = g_glr;
    float code = r.mask_set ? 1.0f : 0.0f;
    if (r.dither_mode && r.dither_bit && shaded) code += 262144.0f;
    return code;
}

// Opens or keeps the flat batch for key, leaving room for `need` more vertices.
void flat_batch_for(const FlatKey &key, int limit) {
    // One batch is drawn with one key, so any differing field forces the queued vertices out
    // first.
    if (s_fb_n && (s_fb_key.mode != key.mode || s_fb_key.semi != key.semi || s_fb_key.mask_set != key.mask_set ||
                   s_fb_key.gate != key.gate || s_fb_key.depth != key.depth || s_fb_key.bloom3d != key.bloom3d)) {
        batch_site_note(1, SITE_FLAT_KEY);
        flush_flat_batch_impl();
    }
    // limit is the capacity less the vertices about to be added, so a batch holding exactly limit
    // still has room. The caller advances s_fb_n itself.
    if (s_fb_n > limit) {
        batch_site_note(1, SITE_FLAT_FULL);
        flush_flat_batch_impl();
    }
    // Stored only after the flushes above, which must still draw with the old key.
    s_fb_key = key;
}

// Textured triangles queued earlier must reach the surface before flat ones, or the drawing order
// would change. Pending uploads follow them.
void before_flat(void) {
    if (s_tb_n) {
        batch_site_note(0, SITE_TEX_BEFORE_FLAT);
        flush_tex_batch_impl();
    }
    flush_uploads_if_any();
}

// Queues one triangle: note its box, choose the depth mode, make room, then write vertices, with
// precise positions replacing the integer ones when valid.
void gl_triangle(const int xs[3], const int ys[3], const uint16_t cs[3], int shaded) {
    GlRenderer &r = g_glr;
    before_flat();
    note_triangle_box(xs, ys);
    const int semi = gl_semi_arg();
    const int depth_mode = pgxp_tri_depth_mode(semi);
    // Has to come before flat_batch_for, because a depth clear reuses s_fb and s_fb_key for its
    // own quad.
    if (depth_mode) depth_before_tri();
    const FlatKey key{GL_TRIANGLES, semi, r.mask_set, wide_backdrop_gate(), depth_mode,
                      r.bcls_on && r.pc_valid && r.pz_valid};
    flat_batch_for(key, kBatchVertices - 3);
    // Taken after flat_batch_for, since a flush there changes where the next free vertex is.
    GeoVertex *v = s_fb + s_fb_n;
    s_fb_n += 3;
    float x[3], y[3], z[3] = {r.pz[0], r.pz[1], r.pz[2]};
    for (int i = 0; i < 3; i++) {
        x[i] = r.pc_valid ? r.pc_x[i] : (float)xs[i];
        y[i] = r.pc_valid ? r.pc_y[i] : (float)ys[i];
        // This code carries no depth; it is replaced below when the triangle has precise depths.
        v[i] = geo_vertex(x[i], y[i], cs[i], code_base(shaded));
    }
    if (r.pc_valid && r.pz_valid) {
        float bary[9];
        // Only depth-tested triangles are widened. seam_expand changes x and y in place, and bary
        // is used only if it succeeded.
        if (depth_mode == 1 && seam_expand(x, y, pgxp_seam_width(), bary)) {
            // The weights need the depths of the old corners, so colours are extended before
            // seam_sz overwrites z.
            const float w[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
            // Stride 6 is the number of floats in a GeoVertex, so this steps through r, g and b of
            // the three vertices.
            seam_attr(bary, &v[0].r, 6, r.pgxp_cpersp ? w : nullptr);
            seam_sz(bary, z);
        }
        const int dither = r.dither_mode && r.dither_bit && shaded;
        for (int i = 0; i < 3; i++) {
            v[i].x = x[i];
            v[i].y = y[i];
            v[i].a = depth_code_geo(r.mask_set, dither, z[i]);
        }
    }
    pgxp_tri_log_line('G', depth_mode, semi, &v[0].x, &v[0].y, z, 6);
}

// One straight run of a line's pixels, from (xa, ya) to (xb, yb) along a row or a column.
void line_run(const FlatKey &key, float code, int xa, int ya, int xb, int yb, uint16_t colour) {
    // A run takes six vertices, hence the different limit. The check is made per run, so a long
    // line may span several batches.
    flat_batch_for(key, kBatchVertices - 6);
    const GeoVertex ends[2] = {geo_vertex((float)xa, (float)ya, colour, code), geo_vertex((float)xb, (float)yb, colour, code)};
    line_to_quad(ends, s_fb + s_fb_n);
    s_fb_n += 6;
}

// The console's walk (all octants, both ends drawn, colours stepped as it steps them), cut into
// straight runs of one colour: each run is a quad whose corners lie on the pixel grid, so every
// line covers exactly the console's pixels at any scale.
void gl_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int shaded) {
    GlRenderer &r = g_glr;
    before_flat();
    // The ends may come in any order, so they are sorted per axis; the box stays exact because
    // lines use integer positions.
    note_prim_box(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0, 0);
    // Lines never take part in the depth test: the depth field is 0.
    const FlatKey key{GL_TRIANGLES, gl_semi_arg(), r.mask_set, 0, 0, 0};
    const float code = code_base(shaded);
    gpu_line_runs(x0, y0, c0, x1, y1, c1, shaded, [&](int xa, int ya, int xb, int yb, uint16_t colour) {
        line_run(key, code, xa, ya, xb, yb, colour);
    });
}

// A full-screen rectangle reaches the margins too: its band across the whole current surface.
void wide_full_band(int y, int h, uint16_t c15) {
    // Draws directly from its own buffer, bypassing the batch, so the caller must flush queued
    // geometry first to keep the order. A width of 0 from wide_band_begin means there is no band
    // to draw.
    GlRenderer &r = g_glr;
    const int width = wide_band_begin();
    if (!width) return;
    const float code = code_base(0), x1 = (float)width, y0 = (float)y, y1 = (float)(y + h);
    const GeoVertex v[6] = {geo_vertex(0.0f, y0, c15, code), geo_vertex(x1, y0, c15, code),
                            geo_vertex(0.0f, y1, c15, code), geo_vertex(x1, y0, c15, code),
                            geo_vertex(0.0f, y1, c15, code), geo_vertex(x1, y1, c15, code)};
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.geo_vbo);
    g_gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof v, v, GL_STREAM_DRAW);
    draw_flat_batch(6, FlatKey{GL_TRIANGLES, gl_semi_arg(), r.mask_set, 0, 0, 0});
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    wide_target_end();
    restore_baseline();
}
}  // namespace

// A quad one native pixel across the line's minor axis that covers both end pixels, on the
// line through their centres. A run along a row or a column gets corners on the pixel grid.
void line_to_quad(const GeoVertex in[2], GeoVertex out[6]) {
    // Half a pixel moves each end from the pixel's corner to its centre. A run from (2, 5) to (6,
    // 5) ends up covering x 2 to 7 and y 5 to 6, which is five whole pixels.
    const float p0x = in[0].x + 0.5f, p0y = in[0].y + 0.5f, p1x = in[1].x + 0.5f, p1y = in[1].y + 0.5f;
    const float dx = p1x - p0x, dy = p1y - p0y;
    float ex, ey, nx, ny;
    if (dx * dx >= dy * dy) {
        nx = 0.0f;
        ny = 0.5f;
        // Both ends coincide here, because dx is the larger delta. Extending along x turns the
        // point into a one-pixel square and avoids dividing by zero.
        if (dx == 0.0f) {
            ex = 0.5f;
            ey = 0.0f;
        } else {
            ex = dx > 0.0f ? 0.5f : -0.5f;
            // The extension follows the slope, so the lengthened ends stay on the line through the
            // two centres.
            ey = dy * ex / dx;
        }
    } else {
        nx = 0.5f;
        ny = 0.0f;
        // dy cannot be 0 in this branch, as its square exceeds that of dx.
        ey = dy > 0.0f ? 0.5f : -0.5f;
        ex = dx * ey / dy;
    }
    // Copied whole for colour and code: k1 and k3 take the first end's, k2 and k4 the second's.
    // Only the positions change below.
    GeoVertex k1 = in[0], k2 = in[1], k3 = in[0], k4 = in[1];
    k1.x = p0x - ex - nx, k1.y = p0y - ey - ny;
    k2.x = p1x + ex - nx, k2.y = p1y + ey - ny;
    k3.x = p0x - ex + nx, k3.y = p0y - ey + ny;
    k4.x = p1x + ex + nx, k4.y = p1y + ey + ny;
    out[0] = k1, out[1] = k2, out[2] = k3;
    out[3] = k2, out[4] = k3, out[5] = k4;
}

// The GL part is skipped when software_first answers false, but end_triangle still runs.
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c15) {
    if (software_first([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c15); })) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {c15, c15, c15};
        gl_triangle(xs, ys, cs, 0);
    }
    end_triangle();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    // Held across both rasterisers and cleared afterwards, so it describes this primitive only.
    g_glr.prim_shaded = 1;
    if (software_first([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); })) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {c0, c1, c2};
        gl_triangle(xs, ys, cs, 1);
    }
    g_glr.prim_shaded = 0;
    end_triangle();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c15) {
    // The software draw runs even for an empty size; only the GL part stops there.
    if (!software_first([&] { sw_draw_flat_rect(x, y, w, h, c15); }) || w <= 0 || h <= 0) return;
    // The two triangles share the diagonal from (x + w, y) to (x, y + h); x + w and y + h are
    // exclusive edges.
    const int ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
    const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
    const uint16_t cs[3] = {c15, c15, c15};
    // Precise positions belong to triangles. With pc_valid left on, gl_triangle would use them
    // instead of the rectangle's corners, so it is suspended for both halves and then restored.
    const int pc = g_glr.pc_valid;
    g_glr.pc_valid = 0;
    const int full = wide_full_width(x, w);
    if (full) {
        // Flushing before the hold keeps earlier geometry out of it.
        flush_batches(SITE_WIDE);
        wide_mirror_hold(1);
    }
    gl_triangle(ax, ay, cs, 0);
    gl_triangle(bx, by, cs, 0);
    g_glr.pc_valid = pc;
    if (full) {
        // The rectangle must be drawn while the hold is still on, and before wide_full_band, which
        // draws at once.
        flush_flat_batch_impl();
        wide_mirror_hold(0);
        wide_full_band(y, h, c15);
    }
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c15) {
    // A single-colour line passes the same colour for both ends and shaded 0, so it gets no
    // dither.
    if (software_first([&] { sw_draw_line(x0, y0, x1, y1, c15); })) gl_line(x0, y0, c15, x1, y1, c15, 0);
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    // Set for the software and the GL line alike, then cleared for the next primitive.
    g_glr.prim_shaded = 1;
    if (software_first([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); })) gl_line(x0, y0, c0, x1, y1, c1, 1);
    g_glr.prim_shaded = 0;
}

namespace {
// Textured draws: with HD-native authority GL draws first and the software rasteriser after it
// in exact-console mode; otherwise the software draw comes first.
template <typename Sw, typename Gl>
void textured_draw(Sw sw, Gl gl) {
    GlRenderer &r = g_glr;
    if (r.raster_ok) depth24_upload_policy();
    // Settled before either rasteriser runs, so nothing the GL draw changes can alter the choice.
    const bool also_sw = sw_must_draw() != 0;
    // Without a working GL raster the software draw is the only one, whatever the authority
    // settings.
    if (!r.raster_ok) {
        sw();
        return;
    }
    if (r.hd_native_authority) {
        gl();
        if (also_sw) {
            // Exact-console mode is switched on for this draw alone and the earlier value
            // restored.
            const int was = sw_faithful_authority();
            sw_set_faithful_authority(1);
            sw();
            sw_set_faithful_authority(was);
        }
        return;
    }
    if (also_sw) sw();
    gl();
}

// Gives all three vertices the same current modulation colour, scaled from 8 bits to 0 to 1: 128
// becomes about 0.502.
void modulation_colours(float col[3][3]) {
    const GlRenderer &r = g_glr;
    for (int i = 0; i < 3; i++) {
        col[i][0] = (float)r.mod_r / 255.0f;
        col[i][1] = (float)r.mod_g / 255.0f;
        col[i][2] = (float)r.mod_b / 255.0f;
    }
}
}  // namespace

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, int clut_x, int clut_y, int texpage) {
    textured_draw([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage); },
                  [&] {
                      const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
                      float col[3][3];
                      modulation_colours(col);
                      gpu_textured_triangle(xs, ys, us, vs, col, texpage, clut_x, clut_y, g_glr.mod_raw, gl_semi_arg(),
                                            nullptr);
                  });
    // Runs after both draws, because the GL draw may still need the precise data.
    end_triangle();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                       int texpage, int raw) {
    textured_draw(
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                             texpage, raw);
        },
        [&] {
            const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
            // Each colour packs red in the low byte, then green, then blue: 0x0000FF becomes (1,
            // 0, 0).
            const uint32_t cs[3] = {c0, c1, c2};
            float col[3][3];
            for (int i = 0; i < 3; i++)
                for (int ch = 0; ch < 3; ch++) col[i][ch] = (float)((cs[i] >> (8 * ch)) & 0xFF) / 255.0f;
            gpu_textured_triangle(xs, ys, us, vs, col, texpage, clut_x, clut_y, raw, gl_semi_arg(), nullptr);
        });
    end_triangle();
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    // Tells the code beneath both rasterisers that this primitive is a rectangle; it must be
    // cleared again before a triangle is drawn.
    g_glr.prim_rect = 1;
    textured_draw([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage); },
                  [&] {
                      // An empty rectangle makes no GL geometry. At one texel per pixel the end
                      // coordinates are u + w and v + h, so u 8 with w 16 ends at 24, exclusive.
                      if (w > 0 && h > 0)
                          gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, gl_semi_arg());
                  });
    g_glr.prim_rect = 0;
}

// Differs from the unscaled slot in that the caller supplies the end texture coordinates, so the
// texture may be stretched or shrunk.
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int texpage) {
    g_glr.prim_rect = 1;
    textured_draw([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); },
                  [&] {
                      if (w > 0 && h > 0)
                          gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, gl_semi_arg());
                  });
    g_glr.prim_rect = 0;
}

void glb_fill_rect(int x, int y, int w, int h, uint16_t c15) {
    GlRenderer &r = g_glr;
    // A 0 answer drops the fill entirely, for software as well as GL.
    if (!pass_backup_step("fill", x, y, w, h)) return;
    if (!software_first([&] { sw_fill_rect(x, y, w, h, c15); }) || w < 1 || h < 1) return;
    // glClear acts immediately, so geometry queued before the fill has to be drawn first or it
    // would land on top.
    flush_batches(SITE_FILL);
    // Only a request: the depth buffer is cleared when the next depth-tested triangle arrives.
    depth_schedule_clear(GL_DEPTH_CLEAR_FILL);
    flush_uploads_if_any();
    // The start wraps into VRAM and the size is capped at one full surface.
    const int x0 = x & 1023, y0 = y & 511, wc = w < 1024 ? w : 1024, hc = h < 512 ? h : 512;
    // Splits a fill that crosses the right or bottom edge into up to four pieces. With x0 1000 and
    // width 64, the first piece is 24 columns from 1000 and the second 40 columns from 0. Pieces
    // that do not wrap get a size of 0 or less and are skipped.
    const int segs[4][4] = {{x0, y0, wc < 1024 - x0 ? wc : 1024 - x0, hc < 512 - y0 ? hc : 512 - y0},
                            {0, y0, x0 + wc - 1024, hc < 512 - y0 ? hc : 512 - y0},
                            {x0, 0, wc < 1024 - x0 ? wc : 1024 - x0, y0 + hc - 512},
                            {0, 0, x0 + wc - 1024, y0 + hc - 512}};
    const int s = r.hr_scale;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, r.hr_fbo);
    g_gl.Viewport(0, 0, 1024 * s, 512 * s);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.ClearColor(gl_unit_colour(c15 & 31), gl_unit_colour((c15 >> 5) & 31), gl_unit_colour((c15 >> 10) & 31), 0.0f);
    g_gl.ClearStencil(0);
    // glClear obeys the stencil write mask, so all bits are opened for the stencil to reach 0.
    g_gl.StencilMask(0xFF);
    for (const auto &sg : segs) {
        if (sg[2] <= 0 || sg[3] <= 0) continue;
        // The scissor is what confines glClear; the viewport does not. Native coordinates are
        // multiplied by the surface scale.
        g_gl.Scissor(sg[0] * s, sg[1] * s, sg[2] * s, sg[3] * s);
        g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        hiw_clear_rect(sg[0], sg[1], sg[2], sg[3], gl_unit_colour(c15 & 31), gl_unit_colour((c15 >> 5) & 31),
                       gl_unit_colour((c15 >> 10) & 31));
        // Bound and set again after hiw_clear_rect, so the next piece goes to hr_fbo whatever that
        // call left behind.
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, r.hr_fbo);
        g_gl.Viewport(0, 0, 1024 * s, 512 * s);
        g_gl.Enable(GL_SCISSOR_TEST);
        // The dirty box is inclusive, hence the - 1, and is noted per piece so a wrapped fill
        // marks only what it touched.
        dirty_grow(&r.pack_dirty, sg[0], sg[1], sg[0] + sg[2] - 1, sg[1] + sg[3] - 1);
        mark_gpu_write(sg[0], sg[1], sg[0] + sg[2] - 1, sg[1] + sg[3] - 1);
    }
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // Recorded once as a single unwrapped box, so its right or bottom edge can exceed 1023 or 511:
    // start 1000 with width 64 gives 1063.
    coh_record(2, x0, y0, x0 + wc - 1, y0 + hc - 1);
}
