// Textured primitives into the textured batch: sampling bounds, filter, texture window and
// semi-transparency travel in the vertices, so one batch holds many pages, CLUTs and depths;
// a primitive breaks the batch only when its key differs.
#include "gl_hd_cache.h"
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_hd_textures.h"
#include "gpu_services.h"

namespace {
void page_rule(int mn, int mx, int *lo, int *hi) {
    if ((mn >> 8) == (mx >> 8)) {
        *lo = mn & 255;
        *hi = mx & 255;
    } else {
        *lo = 0;
        *hi = 255;
    }
}

// Bounds of a triangle's texels. A coordinate that changes along one screen axis only never
// reaches its far end inside the triangle; when it falls along that axis the texel below each
// sample is one lower than floor() of the interpolated value, so the coordinate moves up by one.
// Returns the flags of the coordinates moved up (2 for u, 4 for v).
int triangle_bounds(const int x[3], const int y[3], int u[3], int v[3], int bounds[4]) {
    int moved = 0;
    int *coord[2] = {u, v};
    const int64_t area = (int64_t)(x[1] - x[0]) * (y[2] - y[0]) - (int64_t)(x[2] - x[0]) * (y[1] - y[0]);
    for (int a = 0; a < 2; a++) {
        int *c = coord[a];
        int mn = c[0], mx = c[0];
        for (int i = 1; i < 3; i++) {
            mn = c[i] < mn ? c[i] : mn;
            mx = c[i] > mx ? c[i] : mx;
        }
        if (!g_glr.pq_valid && area != 0) {
            const int sign = area < 0 ? -1 : 1;
            const int64_t gx = sign * ((int64_t)c[0] * (y[1] - y[2]) + (int64_t)c[1] * (y[2] - y[0]) +
                                       (int64_t)c[2] * (y[0] - y[1]));
            const int64_t gy = sign * ((int64_t)c[0] * (x[2] - x[1]) + (int64_t)c[1] * (x[0] - x[2]) +
                                       (int64_t)c[2] * (x[1] - x[0]));
            if ((gx != 0) != (gy != 0)) {
                const int64_t g = gx != 0 ? gx : gy;
                if (g > 0) {
                    mx--;
                } else {
                    mn++;
                    for (int i = 0; i < 3; i++) c[i]++;
                    moved |= a == 0 ? 2 : 4;
                }
            }
        }
        page_rule(mn, mx, &bounds[a], &bounds[a + 2]);
    }
    return moved;
}

// The open textured batch's pixel box, and whether the triangle being added is a rectangle's
// second half (which meets its first half only along their shared edge).
int s_tb_box[4];
int s_rect_second_half;

// A batch drawn in more than one pass (opaque texels, then STP texels or their stencil) draws
// every primitive's first pass before any second one: a primitive over an earlier one of the
// batch would come out under it, so the two must not share a batch.
bool passes_keep_order(const TexKey &k) { return k.semi_class == 4 || (k.semi_class < 0 && !g_glr.mask_check); }

int filter_of(void) {
    const GlRenderer &r = g_glr;
    const bool three_d = (r.pc_valid || r.pq_valid) && (!r.prim_rect || r.projected_uv_valid);
    if (!three_d) return r.tex_filter == 2 ? 0 : r.tex_filter;
    return r.tex_filter + (r.tex_lod ? 16 : 0);
}

int batchable(int semi) {
    const GlRendererHooks *h = gl_hooks();
    return h && h->bank_batchable ? h->bank_batchable(bank_selected_texture() != 0, g_glr.mask_check, semi) : 1;
}

// The first key difference (in the order that names its reason), or -1 when the keys match.
int key_break(const TexKey &open, const TexKey &k, int alone) {
    const GlRenderer &r = g_glr;
    if (open.bank != k.bank || open.live_clut != k.live_clut || open.hd != k.hd || alone) return 0;
    if (open.semi_class != k.semi_class) return 1;
    if (open.mask_set != k.mask_set) return 2;
    const bool window_differs = open.tw_mask_x != k.tw_mask_x || open.tw_mask_y != k.tw_mask_y ||
                                open.tw_off_x != k.tw_off_x || open.tw_off_y != k.tw_off_y;
    if (r.mask_check) {
        if (open.filter != k.filter) return 3;
        if (open.gate != k.gate) return 4;
        if (window_differs) return 5;
    } else {
        if (open.gate != k.gate) return 4;
        if (window_differs && !r.twin_batching) return 5;
    }
    if (open.depth != k.depth || (r.bcls_on && open.bloom3d != k.bloom3d)) return 7;
    return -1;
}
// Seams widen a depth-tested triangle: colours and texture coordinates follow perspective
// (the perspective weights when valid, else 1/SZ for colour with colour perspective on).
void seam_textured(TexVertex *t, float z[3]) {
    const GlRenderer &r = g_glr;
    float x[3] = {t[0].x, t[1].x, t[2].x}, y[3] = {t[0].y, t[1].y, t[2].y}, bary[9];
    if (!seam_expand(x, y, pgxp_seam_width(), bary)) return;
    const float inv_z[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
    const float q[3] = {t[0].q, t[1].q, t[2].q};
    const bool q_valid = r.pq_valid != 0;
    seam_attr(bary, &t[0].r, 27, r.pgxp_cpersp ? (q_valid ? q : inv_z) : nullptr);
    float uv[3][3] = {{t[0].u, t[0].v, 0}, {t[1].u, t[1].v, 0}, {t[2].u, t[2].v, 0}};
    seam_attr(bary, uv[0], 3, q_valid ? q : nullptr);
    for (int i = 0; i < 3; i++) {
        t[i].x = x[i];
        t[i].y = y[i];
        t[i].u = uv[i][0];
        t[i].v = uv[i][1];
        if (q_valid) {
            const float nq = bary[3 * i] * q[0] + bary[3 * i + 1] * q[1] + bary[3 * i + 2] * q[2];
            t[i].q = nq > 1e-9f ? nq : 0.0f;
        }
    }
    seam_sz(bary, z);
}

}  // namespace

void gpu_textured_triangle(const int xin[3], const int yin[3], const int uin[3], const int vin[3],
                           const float col[3][3], int texpage, int clut_x, int clut_y, int raw, int semi,
                           const int *given_bounds) {
    GlRenderer &r = g_glr;
    const int dither = r.dither_mode && r.dither_bit && !raw && !r.prim_rect;
    const int filter = filter_of();
    int u[3] = {uin[0], uin[1], uin[2]}, v[3] = {vin[0], vin[1], vin[2]};
    int bounds[4];
    int flags = 0;   // 1 a rectangle's triangle, 2 and 4 coordinates moved up for sampling
    if (given_bounds) {
        for (int i = 0; i < 4; i++) bounds[i] = given_bounds[i];
        flags = 1;
    } else {
        flags = triangle_bounds(xin, yin, u, v, bounds);
    }
    r.scene_prims_tex++;
    const int page_x = (texpage & 15) * 64, page_y = ((texpage >> 4) & 1) * 256;
    int depth = (texpage >> 7) & 3;
    if (depth == 3) depth = 2;
    flush_uploads_if_any();
    flush_pack_if_sampling(page_x, page_y, depth, clut_x, clut_y);

    GpuHdTextureImage image{};
    GLuint hd_tex = 0;
    const int32_t uv[4] = {bounds[0], bounds[1], bounds[2], bounds[3]};
    const bool have_image =
        r.hd_native_authority &&
        gpu_hd_textures_acquire_gl_draw((uint16_t)texpage, (uint16_t)clut_x, (uint16_t)clut_y, uv,
                                        (uint32_t)(r.tw_mask_x | r.tw_mask_y << 5 | r.tw_off_x << 10 | r.tw_off_y << 15),
                                        semi >= 0, &image);
    if (have_image) {
        int slot = hd_gl_find(image.cache_generation, image.cache_key);
        if (slot >= 0) s_hd_gl_cache[slot].tick = ++s_hd_gl_cache_clock;
        else slot = hd_gl_insert(image);
        if (slot >= 0) {
            hd_tex = s_hd_gl_cache[slot].tex;
            gpu_hd_textures_note_applied();
        }
    }

    note_triangle_box(xin, yin);
    const int depth_mode = pgxp_tri_depth_mode(semi);
    if (depth_mode) depth_before_tri();
    if (s_fb_n) {
        batch_site_note(1, SITE_FLAT_BEFORE_TEX);
        flush_flat_batch_impl();
    }
    const GlBatchClass cls = gl_batch_classify(semi, r.mask_check, batchable(semi));
    const TexKey key{filter, cls.semi_class, r.mask_set, wide_backdrop_gate(), depth_mode, r.bcls_on && r.pc_valid && r.pz_valid,
                     r.tw_mask_x, r.tw_mask_y, r.tw_off_x, r.tw_off_y, bank_selected_texture(), hd_tex,
                     bank_selected_live_clut()};
    if (s_tb_n) {
        const int reason = key_break(s_tb_key, key, cls.alone);
        if (reason >= 0) {
            r.batch_reason[reason]++;
            batch_site_note(0, SITE_TEX_KEY);
            flush_tex_batch_impl();
        }
    }
    if (s_tb_n > kBatchVertices - 3) {
        r.batch_reason[6]++;
        batch_site_note(0, SITE_TEX_FULL);
        flush_tex_batch_impl();
    }
    int box[4] = {xin[0], yin[0], xin[0], yin[0]};
    for (int i = 1; i < 3; i++) {
        box[0] = xin[i] < box[0] ? xin[i] : box[0];
        box[1] = yin[i] < box[1] ? yin[i] : box[1];
        box[2] = xin[i] > box[2] ? xin[i] : box[2];
        box[3] = yin[i] > box[3] ? yin[i] : box[3];
    }
    if (s_tb_n && !passes_keep_order(key) && !s_rect_second_half && box[0] <= s_tb_box[2] && s_tb_box[0] <= box[2] &&
        box[1] <= s_tb_box[3] && s_tb_box[1] <= box[3]) {
        batch_site_note(0, SITE_TEX_OVERLAP);
        flush_tex_batch_impl();
    }
    if (!s_tb_n) {
        s_tb_key = key;
        for (int i = 0; i < 4; i++) s_tb_box[i] = box[i];
    }
    s_tb_box[0] = box[0] < s_tb_box[0] ? box[0] : s_tb_box[0];
    s_tb_box[1] = box[1] < s_tb_box[1] ? box[1] : s_tb_box[1];
    s_tb_box[2] = box[2] > s_tb_box[2] ? box[2] : s_tb_box[2];
    s_tb_box[3] = box[3] > s_tb_box[3] ? box[3] : s_tb_box[3];
    const float twin = (float)(r.tw_mask_x + 32 * r.tw_mask_y + 1024 * r.tw_off_x + 32768 * r.tw_off_y);
    const float semi_code = (float)((semi >= 0 ? semi + 1 : 0) + (dither ? 8 : 0) + 16 * flags);
    TexVertex *first = s_tb + s_tb_n;
    for (int i = 0; i < 3; i++) {
        TexVertex &t = s_tb[s_tb_n++];
        t.x = r.pc_valid ? r.pc_x[i] : (float)xin[i];
        t.y = r.pc_valid ? r.pc_y[i] : (float)yin[i];
        t.u = r.projected_uv_valid ? r.projected_u[i] : (float)u[i];
        t.v = r.projected_uv_valid ? r.projected_v[i] : (float)v[i];
        t.r = col[i][0];
        t.g = col[i][1];
        t.b = col[i][2];
        t.a = 1.0f;
        t.tpage_x = (float)page_x;
        t.tpage_y = (float)page_y;
        t.clut_x = (float)clut_x;
        t.clut_y = (float)clut_y;
        t.depth = (float)depth;
        t.raw = raw ? 1.0f : 0.0f;
        t.u_min = (float)bounds[0];
        t.v_min = (float)bounds[1];
        t.u_max = (float)bounds[2];
        t.v_max = (float)bounds[3];
        t.semi = semi_code;
        t.q = r.pq_valid ? r.pq[i] : 0.0f;
        t.twin = twin;
        t.hd_x = hd_tex ? (float)image.source_x : 0.0f;
        t.hd_y = hd_tex ? (float)image.source_y : 0.0f;
        t.hd_w = hd_tex ? (float)image.source_width : 0.0f;
        t.hd_h = hd_tex ? (float)image.source_height : 0.0f;
        t.hd_mode = hd_tex ? (float)image.hd_mode : 0.0f;
        t.filter = (float)filter;
    }
    float z[3] = {r.pz[0], r.pz[1], r.pz[2]};
    if (r.pc_valid && r.pz_valid) {
        if (depth_mode == 1) seam_textured(first, z);
        for (int i = 0; i < 3; i++) first[i].a = depth_code_tex(z[i]);
    }
    pgxp_tri_log_line('T', depth_mode, semi, &first[0].x, &first[0].y, z, 27);
    if (cls.alone) {
        batch_site_note(0, SITE_TEX_ALONE);
        flush_tex_batch_impl();
    }
    if (have_image) gpu_hd_textures_release_image(&image);
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int texpage,
                       int semi) {
    const GlRenderer &r = g_glr;
    float col[3][3];
    for (auto &c : col) {
        c[0] = (float)r.mod_r / 255.0f;
        c[1] = (float)r.mod_g / 255.0f;
        c[2] = (float)r.mod_b / 255.0f;
    }
    int bounds[4];
    const int ends[2][2] = {{u0, u1}, {v0, v1}};
    int corner[2][2];
    for (int a = 0; a < 2; a++) {
        const int a0 = ends[a][0], a1 = ends[a][1];
        int lo = a0 < a1 ? a0 : a1, hi = a0 < a1 ? a1 : a0;
        if (a1 > a0 && lo < hi) hi--;
        else if (a1 < a0 && lo < hi) lo++;
        page_rule(lo, hi, &bounds[a], &bounds[a + 2]);
        const int s = a1 < a0 ? 1 : 0;
        corner[a][0] = a0 + s;
        corner[a][1] = a1 + s;
    }
    const int ua = corner[0][0], ub = corner[0][1], va = corner[1][0], vb = corner[1][1];
    const int x1s[3] = {x, x + w, x}, y1s[3] = {y, y, y + h}, u1s[3] = {ua, ub, ua}, v1s[3] = {va, va, vb};
    const int x2s[3] = {x + w, x, x + w}, y2s[3] = {y, y + h, y + h}, u2s[3] = {ub, ua, ub}, v2s[3] = {va, vb, vb};
    gpu_textured_triangle(x1s, y1s, u1s, v1s, col, texpage, clut_x, clut_y, r.mod_raw, semi, bounds);
    s_rect_second_half = 1;
    gpu_textured_triangle(x2s, y2s, u2s, v2s, col, texpage, clut_x, clut_y, r.mod_raw, semi, bounds);
    s_rect_second_half = 0;
}
