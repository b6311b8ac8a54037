// Drawing: the state slots (kept in the software rasteriser too, which fills, copies and converts
// the console VRAM), and every primitive written straight into one of two mapped vertex
// rings, a plain batch (flat and shaded triangles, lines, flat rectangles) and a textured batch.
// A batch is recorded only when flushed: one render pass over the VRAM image with one draw
// (plain) or two (textured: the second keeps the stencil's mask bit with the texels' bit 15).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu_line_walk.h"
#include "sw_renderer.h"
#include "vk_internal.h"

namespace {
struct Batch {
    int semi = -2, mask = 0, check = 0;   // -2 matches no request
    int filter = 0, twin[4] = {0, 0, 0, 0};
};

constexpr int kSemiBoxes = 64;

struct DrawSlots {
    int texfilter = 0;
    int semi_en = 0, semi_mode = 0;
    int tw[4] = {0, 0, 0, 0};   // mask x, mask y, offset x, offset y
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int pc_valid = 0;
    float pc_x[3] = {0, 0, 0}, pc_y[3] = {0, 0, 0};
    int pq_valid = 0;
    float pq[3] = {0, 0, 0};
    int da[4] = {0, 0, 1023, 511};
    int vbase = 0, vcount = 0, tbase = 0, tcount = 0;
    Batch geo, tex;
    VkDirtyRect geo_bbox{};
    // The boxes of the semi-transparent textured primitives in the open batch: it draws its
    // opaque texels first and blends the rest after, which only keeps the console's order for
    // primitives that do not overlap.
    VkDirtyRect semi_boxes[kSemiBoxes];
    int semi_n = 0;
};
DrawSlots s;

constexpr int kPlainRing = (int)(kVkPlainRingBytes / sizeof(VkPlainVertex));
constexpr int kTexRing = (int)(kVkTexRingBytes / sizeof(VkTexVertex));

int request_mode(void) { return s.semi_en ? s.semi_mode : -1; }

struct StencilRule {
    int mode;
    uint32_t ref;
};
// Mask check and set mask to the stencil mode and reference of a draw.
StencilRule stencil_for(int check, int set) { return check ? StencilRule{set ? 2 : 1, 0} : StencilRule{0, (uint32_t)set}; }

// The drawing area at the internal scale, clipped to VRAM: the batches' scissor.
VkRect2D draw_scissor(void) {
    const int sc = g_vkr.c.scale;
    int x1 = std::max(s.da[0], 0), y1 = std::max(s.da[1], 0);
    int w = std::max(std::min(s.da[2], 1023) - x1 + 1, 0), h = std::max(std::min(s.da[3], 511) - y1 + 1, 0);
    return VkRect2D{{x1 * sc, y1 * sc}, {(uint32_t)(w * sc), (uint32_t)(h * sc)}};
}

// The batches' pass over what their scissor lets them draw.
VkCommandBuffer batch_pass(void) {
    const VkRect2D r = draw_scissor();
    return vk_batch_pass(r.extent.width && r.extent.height ? r : VkRect2D{r.offset, {1, 1}});
}

void set_vp_scissor(VkCommandBuffer cmd) {
    const int sc = g_vkr.c.scale;
    VkViewport vp{0, 0, 1024.0f * sc, 512.0f * sc, 0, 1};
    g_vkr.fn.p_vkCmdSetViewport(cmd, 0, 1, &vp);
    const VkRect2D r = draw_scissor();
    g_vkr.fn.p_vkCmdSetScissor(cmd, 0, 1, &r);
}

void grow_clipped(int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, s.da[0]), y1 = std::max(y1, s.da[1]);
    x2 = std::min(x2, s.da[2]), y2 = std::min(y2, s.da[3]);
    if (x1 <= x2 && y1 <= y2) vk_dirty_grow(&g_vkr.d.pack_dirty, x1, y1, x2, y2);
}

// Adopts the request's state, flushing a batch of another.
void plain_state(void) {
    int mode = request_mode();
    if (s.vcount && (s.geo.semi != mode || s.geo.mask != g_vkr.d.mask_set || s.geo.check != g_vkr.d.mask_check))
        flush_geometry();
    if (!s.vcount) s.geo.semi = mode, s.geo.mask = g_vkr.d.mask_set, s.geo.check = g_vkr.d.mask_check;
}

void plain_room(int n) {
    if (s.vbase + s.vcount + n > kPlainRing) flush_geometry();
    if (s.vbase + n > kPlainRing) vk_gpu_sync_internal();
}

struct Rgb {
    float r, g, b;
};
Rgb rgb15(uint16_t c) {
    constexpr float k = 8.0f / 255.0f;   // the value an upload of the 5-bit channel stores
    return {(float)(c & 31) * k, (float)((c >> 5) & 31) * k, (float)((c >> 10) & 31) * k};
}

void plain_triangle(const float *x, const float *y, const Rgb *c) {
    plain_room(3);
    VkPlainVertex *v = static_cast<VkPlainVertex *>(g_vkr.t.vmap) + s.vbase + s.vcount;
    for (int i = 0; i < 3; i++) {
        v[i] = {x[i], y[i], c[i].r, c[i].g, c[i].b, (float)s.geo.mask};
        vk_dirty_grow(&s.geo_bbox, (int)std::floor(x[i]), (int)std::floor(y[i]), (int)std::ceil(x[i]),
                      (int)std::ceil(y[i]));
    }
    s.vcount += 3;
}

// The order of drawing: uploads and the other batch before this primitive.
void plain_begin(void) {
    vk_flush_cpu_upload();
    flush_tex_batch();
    plain_state();
}

void triangle_15(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    plain_begin();
    float x[3] = {(float)x0, (float)x1, (float)x2}, y[3] = {(float)y0, (float)y1, (float)y2};
    if (s.pc_valid) std::memcpy(x, s.pc_x, sizeof x), std::memcpy(y, s.pc_y, sizeof y);
    if (g_vkr.t.ready) {
        Rgb c[3] = {rgb15(c0), rgb15(c1), rgb15(c2)};
        plain_triangle(x, y, c);
    }
    s.pc_valid = s.pq_valid = 0;
}

// A flat rectangle as two walked triangles (right and bottom edges exclusive).
void flat_quad(int x, int y, int w, int h, uint16_t c) {
    Rgb col = rgb15(c), cs[3] = {col, col, col};
    float xa[3] = {(float)x, (float)(x + w), (float)(x + w)}, ya[3] = {(float)y, (float)y, (float)(y + h)};
    plain_triangle(xa, ya, cs);
    float xb[3] = {(float)x, (float)(x + w), (float)x}, yb[3] = {(float)y, (float)(y + h), (float)(y + h)};
    plain_triangle(xb, yb, cs);
}

// The console's line as its straight runs of one colour, each a walked rectangle over exactly
// its pixels, so every pixel is drawn once and a semi-transparent line blends it a single time.
void walked_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    plain_begin();
    if (!g_vkr.t.ready) return;
    gpu_line_runs(x0, y0, c0, x1, y1, c1, 1, [](int xa, int ya, int xb, int yb, uint16_t c) {
        plain_room(6);
        flat_quad(std::min(xa, xb), std::min(ya, yb), std::abs(xb - xa) + 1, std::abs(yb - ya) + 1, c);
    });
}

// The clamp range of one axis reduced to one 256-texel block.
void clamp_block(int lo, int hi, float *out_lo, float *out_hi) {
    if ((lo >> 8) == (hi >> 8)) *out_lo = (float)(lo & 255), *out_hi = (float)(hi & 255);
    else *out_lo = 0, *out_hi = 255;
}

int sign(int v) { return (v > 0) - (v < 0); }

// The console never samples the far edge of a texture gradient: the range loses that texel, and
// a gradient running backwards samples one texel further along.
void shift_axis(int *t, int grad_x, int grad_y, int area, int *lo, int *hi) {
    int g = grad_x != 0 && grad_y == 0 ? grad_x : grad_x == 0 ? grad_y : 0;
    int d = sign(g) * sign(area);
    if (d > 0 && *lo < *hi) *hi -= 1;
    if (d < 0 && *lo < *hi) *lo += 1;
    if (d < 0)
        for (int i = 0; i < 3; i++) t[i] += 1;
}

bool meets(const VkDirtyRect &r, int x1, int y1, int x2, int y2) {
    return r.valid && r.x1 <= x2 && x1 <= r.x2 && r.y1 <= y2 && y1 <= r.y2;
}
// A read of columns x1..x2 (possibly past the right edge, then wrapping) and rows y1..y2.
bool meets_wrapped(const VkDirtyRect &r, int x1, int y1, int x2, int y2) {
    if (meets(r, x1, y1, std::min(x2, 1023), std::min(y2, 511))) return true;
    if (x2 > 1023 && meets(r, 0, y1, x2 - 1024, std::min(y2, 511))) return true;
    if (y2 > 511 && meets(r, x1, 0, std::min(x2, 1023), y2 - 512)) return true;
    return x2 > 1023 && y2 > 511 && meets(r, 0, 0, x2 - 1024, y2 - 512);
}

// A rectangle's triangles (clamp_rect given) carry w = -1: rasterised as they are, never walked.
// The box meets none of the open batch's semi-transparent primitives, and there is room for it.
bool apart_from_semi(const VkDirtyRect &b) {
    if (s.semi_n == kSemiBoxes) return false;
    for (int i = 0; i < s.semi_n; i++) {
        const VkDirtyRect &o = s.semi_boxes[i];
        if (b.x1 <= o.x2 && o.x1 <= b.x2 && b.y1 <= o.y2 && o.y1 <= b.y2) return false;
    }
    return true;
}

void textured_triangle(const int *xs, const int *ys, int *us, int *vs, const Rgb *cols, int raw, int cx, int cy,
                       int texpage, const float *clamp_rect) {
    float clamp[4];
    if (clamp_rect) {
        std::memcpy(clamp, clamp_rect, sizeof clamp);
    } else {
        int umin = std::min({us[0], us[1], us[2]}), umax = std::max({us[0], us[1], us[2]});
        int vmin = std::min({vs[0], vs[1], vs[2]}), vmax = std::max({vs[0], vs[1], vs[2]});
        // The shaders walk a triangle on whole pixels without perspective or filtering by the
        // console's rule from the coordinates as given; only the interpolated ones are shifted.
        bool walked = !s.pq_valid && !s.texfilter;
        for (int i = 0; i < 3 && walked && s.pc_valid; i++)
            walked = s.pc_x[i] == std::floor(s.pc_x[i]) && s.pc_y[i] == std::floor(s.pc_y[i]);
        if (!s.pq_valid && !walked) {
            int A = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
            if (A != 0) {
                int ux = us[0] * (ys[1] - ys[2]) + us[1] * (ys[2] - ys[0]) + us[2] * (ys[0] - ys[1]);
                int uy = us[0] * (xs[2] - xs[1]) + us[1] * (xs[0] - xs[2]) + us[2] * (xs[1] - xs[0]);
                int vx = vs[0] * (ys[1] - ys[2]) + vs[1] * (ys[2] - ys[0]) + vs[2] * (ys[0] - ys[1]);
                int vy = vs[0] * (xs[2] - xs[1]) + vs[1] * (xs[0] - xs[2]) + vs[2] * (xs[1] - xs[0]);
                shift_axis(us, ux, uy, A, &umin, &umax);
                shift_axis(vs, vx, vy, A, &vmin, &vmax);
            }
        }
        clamp_block(umin, umax, &clamp[0], &clamp[2]);
        clamp_block(vmin, vmax, &clamp[1], &clamp[3]);
    }
    flush_geometry();
    vk_flush_cpu_upload();
    const int page_x = (texpage & 15) * 64, page_y = ((texpage >> 4) & 1) * 256;
    const int depth = std::min((texpage >> 7) & 3, 2);
    if (g_vkr.d.pack_dirty.valid) {
        int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        bool stale = meets_wrapped(g_vkr.d.pack_dirty, page_x, page_y, page_x + width - 1, page_y + 255);
        if (!stale && depth < 2)
            stale = meets_wrapped(g_vkr.d.pack_dirty, cx & 1023, cy & 511, (cx & 1023) + (depth == 0 ? 15 : 255), cy & 511);
        if (stale) {
            flush_tex_batch();
            if (g_vkr.t.ready && g_vkr.d.pack_dirty.valid) vk_pack_flush();
        }
    }
    int mode = request_mode();
    const Batch want{mode, g_vkr.d.mask_set, g_vkr.d.mask_check, s.texfilter, {s.tw[0], s.tw[1], s.tw[2], s.tw[3]}};
    // A box a pixel wider than the corners: precise positions lie within a pixel of them.
    const VkDirtyRect box{1, std::min({xs[0], xs[1], xs[2]}) - 1, std::min({ys[0], ys[1], ys[2]}) - 1,
                          std::max({xs[0], xs[1], xs[2]}) + 1, std::max({ys[0], ys[1], ys[2]}) + 1};
    const bool joins = mode == -1 ? s.tex.semi == -1 : s.tex.semi == mode && apart_from_semi(box);
    if (s.tcount && !(joins && s.tex.mask == want.mask && s.tex.check == want.check && s.tex.filter == want.filter &&
                      std::equal(s.tw, s.tw + 4, s.tex.twin)))
        flush_tex_batch();
    if (s.tbase + s.tcount + 3 > kTexRing) flush_tex_batch();
    if (s.tbase + 3 > kTexRing) vk_gpu_sync_internal();
    if (!s.tcount) s.tex = want, s.semi_n = 0;
    if (mode != -1) s.semi_boxes[s.semi_n++] = box;
    VkTexVertex *v = static_cast<VkTexVertex *>(g_vkr.t.tmap) + s.tbase + s.tcount;
    for (int i = 0; i < 3; i++) {
        float x = s.pc_valid ? s.pc_x[i] : (float)xs[i], y = s.pc_valid ? s.pc_y[i] : (float)ys[i];
        v[i] = {x, y, (float)us[i], (float)vs[i], cols[i].r, cols[i].g, cols[i].b, 1.0f, (float)page_x, (float)page_y,
                (float)cx, (float)cy, (float)depth, (float)raw, clamp[0], clamp[1], clamp[2], clamp[3],
                clamp_rect ? -1.0f : s.pq_valid ? s.pq[i] : 0.0f};
    }
    s.tcount += 3;
    int grow = s.pc_valid ? 1 : 0;
    grow_clipped(std::min({xs[0], xs[1], xs[2]}), std::min({ys[0], ys[1], ys[2]}),
                 std::max({xs[0], xs[1], xs[2]}) + grow, std::max({ys[0], ys[1], ys[2]}) + grow);
    g_vkr.d.gpu_dirty = 1;
}

Rgb modulation(void) { return {s.mod_r / 255.0f, s.mod_g / 255.0f, s.mod_b / 255.0f}; }

void textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int texpage) {
    if (w <= 0 || h <= 0) return;
    float clamp[4];
    auto axis = [](int st, int e, float *lo, float *hi, int *a, int *b) {
        int l = e > st ? st : e < st ? e + 1 : st, r = e > st ? e - 1 : st;
        clamp_block(l, r, lo, hi);
        if (e < st) st += 1, e += 1;
        *a = st, *b = e;
    };
    int su, eu, sv, ev;
    axis(u0, u1, &clamp[0], &clamp[2], &su, &eu);
    axis(v0, v1, &clamp[1], &clamp[3], &sv, &ev);
    if (!g_vkr.t.ready) return;
    Rgb c = modulation(), cols[3] = {c, c, c};
    int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h}, ua[3] = {su, eu, su}, va[3] = {sv, sv, ev};
    textured_triangle(xa, ya, ua, va, cols, s.mod_raw, cx, cy, texpage, clamp);
    if (!g_vkr.t.ready) return;
    int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h}, ub[3] = {eu, su, eu}, vb[3] = {sv, ev, ev};
    textured_triangle(xb, yb, ub, vb, cols, s.mod_raw, cx, cy, texpage, clamp);
}

// One draw of the plain batch's vertices with the pass's x shift and divisor.
void plain_draw(VkCommandBuffer cmd, VkPipeline pipe, uint32_t ref, float x_shift, float x_div, int n, int first) {
    g_vkr.fn.p_vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    g_vkr.fn.p_vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
    struct {
        float bias, x_shift, x_div;
        int scale;
    } push{vk_pixel_bias(), x_shift, x_div, g_vkr.c.scale};
    g_vkr.fn.p_vkCmdPushConstants(cmd, g_vkr.t.pl_geo, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                  sizeof push, &push);
    g_vkr.fn.p_vkCmdDraw(cmd, (uint32_t)n, 1, (uint32_t)first, 0);
}

struct TexPush {
    float bias, x_shift, x_div;
    int semi_pass, set_mask, filter;
    int scale, pad;
    int window[4];
};
static_assert(sizeof(TexPush) == 48, "textured push block");
}  // namespace

void flush_geometry(void) {
    if (!s.vcount || !g_vkr.t.ready) return;
    int n = s.vcount, first = s.vbase;
    s.vbase += n, s.vcount = 0;
    VkCommandBuffer cmd = batch_pass();
    if (!cmd) return;
    g_vkr.c.perf.geo += 1;
    vk_work_note_vertices((uint64_t)n * sizeof(VkPlainVertex));
    set_vp_scissor(cmd);
    StencilRule st = stencil_for(s.geo.check, s.geo.mask);
    VkPipeline pipe = get_pipeline(0, s.geo.semi < 0 ? 0 : s.geo.semi + 1, st.mode, 0);
    if (pipe) {
        g_vkr.fn.p_vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vkr.t.pl_geo, 0, 1, &g_vkr.t.ds_geo, 0, nullptr);
        VkDeviceSize offset = 0;
        g_vkr.fn.p_vkCmdBindVertexBuffers(cmd, 0, 1, &g_vkr.t.vbuf, &offset);
        plain_draw(cmd, pipe, st.ref, 0.0f, 512.0f, n, first);
    }
    if (pipe && g_vkr.w.cur >= 0 && !g_vkr.w.mirror_suppress) {
        vk_batch_pass_end();
        wide_pass_begin(cmd);
        plain_draw(cmd, pipe, st.ref, wide_x_shift(), wide_x_div(), n, first);
        g_vkr.fn.p_vkCmdEndRenderPass(cmd);
    }
    g_vkr.w.mirror_suppress = 0;
    g_vkr.c.work_pending = 1;
    if (s.geo_bbox.valid) grow_clipped(s.geo_bbox.x1, s.geo_bbox.y1, s.geo_bbox.x2, s.geo_bbox.y2);
    s.geo_bbox.valid = 0;
    g_vkr.d.gpu_dirty = 1;
}

void flush_tex_batch(void) {
    if (!s.tcount || !g_vkr.t.ready) return;
    int n = s.tcount, first = s.tbase;
    s.tbase += n, s.tcount = 0;
    // The raw mirror's layout changes outside a pass only.
    if (g_vkr.t.raw_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        VkCommandBuffer work = vk_work_cmd();
        if (!work) return;
        img_to_shader_read(work, g_vkr.t.raw_img, &g_vkr.t.raw_layout);
    }
    VkCommandBuffer cmd = batch_pass();
    if (!cmd) return;
    g_vkr.c.perf.tex += 1;
    vk_work_note_vertices((uint64_t)n * sizeof(VkTexVertex));
    set_vp_scissor(cmd);
    g_vkr.fn.p_vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vkr.t.pl_tex, 0, 1, &g_vkr.t.ds_tex, 0, nullptr);
    VkDeviceSize offset = 0;
    g_vkr.fn.p_vkCmdBindVertexBuffers(cmd, 0, 1, &g_vkr.t.tbuf, &offset);
    const int K = s.tex.check, M = s.tex.mask;
    const bool semi = s.tex.semi >= 0;
    struct Draw {
        int pass, blend, stencil, no_colour;
        uint32_t ref;
    } draws[2] = {{semi ? 1 : 0, 0, K ? (M ? 2 : 1) : 0, 0, (uint32_t)(K ? 0 : M)},
                  {2, semi ? s.tex.semi + 1 : 0, K ? 2 : 0, semi ? 0 : 1, (uint32_t)(K ? 0 : 1)}};
    TexPush push{vk_pixel_bias(), 0.0f, 512.0f, 0, M, s.tex.filter, g_vkr.c.scale, 0,
                 {s.tex.twin[0], s.tex.twin[1], s.tex.twin[2], s.tex.twin[3]}};
    auto draw_all = [&] {
        for (const Draw &d : draws) {
            VkPipeline pipe = get_pipeline(1, d.blend, d.stencil, d.no_colour, s.tex.filter != 0);
            if (!pipe) continue;
            push.semi_pass = d.pass;
            g_vkr.fn.p_vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
            g_vkr.fn.p_vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, d.ref);
            g_vkr.fn.p_vkCmdPushConstants(cmd, g_vkr.t.pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                          0, sizeof push, &push);
            g_vkr.fn.p_vkCmdDraw(cmd, (uint32_t)n, 1, (uint32_t)first, 0);
        }
    };
    draw_all();
    if (g_vkr.w.cur >= 0) {
        vk_batch_pass_end();
        wide_pass_begin(cmd);
        push.x_shift = wide_x_shift(), push.x_div = wide_x_div();
        draw_all();
        g_vkr.fn.p_vkCmdEndRenderPass(cmd);
    }
    g_vkr.c.work_pending = 1;
    g_vkr.d.gpu_dirty = 1;
}

// Waiting vertices move to the front of both rings once the queue is idle.
void vk_compact_rings(void) {
    if (s.vbase > 0 && s.vcount > 0)
        std::memmove(g_vkr.t.vmap, static_cast<VkPlainVertex *>(g_vkr.t.vmap) + s.vbase, sizeof(VkPlainVertex) * s.vcount);
    if (s.tbase > 0 && s.tcount > 0)
        std::memmove(g_vkr.t.tmap, static_cast<VkTexVertex *>(g_vkr.t.tmap) + s.tbase, sizeof(VkTexVertex) * s.tcount);
    s.vbase = s.tbase = 0;
}

void vk_draw_reset(void) { s = DrawSlots{}; }

void vkb_set_scale(int scale) {
    if (scale >= 1 && scale <= 4) g_vkr.c.scale = scale;
}
int vkb_scale(void) { return g_vkr.c.scale; }
int vkb_set_texture_filter(int on) {
    sw_set_texture_filter(on);
    return s.texfilter = on ? 1 : 0;
}
int vkb_texture_filter(void) { return s.texfilter; }
void vkb_set_semi_transparency(int on, int mode) {
    s.semi_en = on ? 1 : 0, s.semi_mode = mode & 3;
    sw_set_semi_transparency(on, mode);
}
void vkb_set_texture_window(uint32_t word) {
    s.tw[0] = (int)(word & 31), s.tw[1] = (int)((word >> 5) & 31);
    s.tw[2] = (int)((word >> 10) & 31), s.tw[3] = (int)((word >> 15) & 31);
    sw_set_texture_window(word);
}
void vkb_set_color_modulation(int r, int g, int b, int raw) {
    s.mod_r = r, s.mod_g = g, s.mod_b = b, s.mod_raw = raw != 0;
    sw_set_color_modulation(r, g, b, raw);
}
void vkb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    s.pc_valid = valid != 0;
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
    if (!valid) return;
    s.pc_x[0] = x0 / 65536.0f, s.pc_x[1] = x1 / 65536.0f, s.pc_x[2] = x2 / 65536.0f;
    s.pc_y[0] = y0 / 65536.0f, s.pc_y[1] = y1 / 65536.0f, s.pc_y[2] = y2 / 65536.0f;
}
void vkb_set_perspective_triangle(int valid, float w0, float w1, float w2) {
    s.pq_valid = valid && w0 > 0 && w1 > 0 && w2 > 0;
    s.pq[0] = w0, s.pq[1] = w1, s.pq[2] = w2;
    sw_set_perspective_triangle(valid, w0, w1, w2);
}
void vkb_set_draw_area(int x1, int y1, int x2, int y2) {
    sw_set_draw_area(x1, y1, x2, y2);
    if (x1 == s.da[0] && y1 == s.da[1] && x2 == s.da[2] && y2 == s.da[3]) return;
    flush_tex_batch();
    flush_geometry();
    s.da[0] = x1, s.da[1] = y1, s.da[2] = x2, s.da[3] = y2;
}
void vkb_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
    if (x1) *x1 = s.da[0];
    if (y1) *y1 = s.da[1];
    if (x2) *x2 = s.da[2];
    if (y2) *y2 = s.da[3];
}
void vkb_set_draw_offset(int, int) {}

namespace {
// One piece of a fill (x1..x2, y1..y2 inclusive, inside VRAM) cleared in the VRAM image: the
// colour as an upload stores it (k << 3 per channel, the mask bit as alpha) and the mask bit in
// the stencil; the raw mirror takes it from the next pack.
void clear_piece(int x1, int y1, int x2, int y2, uint16_t colour) {
    VkCommandBuffer cmd = vk_batch_pass(vk_scaled_area(x1, y1, x2, y2));
    if (!cmd) return;
    VkClearAttachment at[2]{};
    at[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    at[0].clearValue.color.float32[0] = (float)((colour & 31) << 3) / 255.0f;
    at[0].clearValue.color.float32[1] = (float)(((colour >> 5) & 31) << 3) / 255.0f;
    at[0].clearValue.color.float32[2] = (float)(((colour >> 10) & 31) << 3) / 255.0f;
    at[0].clearValue.color.float32[3] = (colour & 0x8000) ? 1.0f : 0.0f;
    at[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    at[1].clearValue.depthStencil.stencil = (colour & 0x8000) ? 1u : 0u;
    VkClearRect rect{vk_scaled_area(x1, y1, x2, y2), 0, 1};
    g_vkr.fn.p_vkCmdClearAttachments(cmd, 2, at, 1, &rect);
    vk_dirty_grow(&g_vkr.d.pack_dirty, x1, y1, x2, y2);
}
}  // namespace

void vkb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    sw_fill_rect(x, y, w, h, colour);
    if (!g_vkr.c.ctx_ok || w <= 0 || h <= 0) return;
    // Without the drawing targets the fill's pieces go up from the console VRAM later.
    if (!g_vkr.t.ready) {
        vk_up_add_transfer(x, y, w, h);
        return;
    }
    // The fill, wrapped at the edges as a transfer is, is drawn where it falls in order: what
    // was queued before it first.
    vk_flush_cpu_upload();
    flush_tex_batch();
    flush_geometry();
    const int x0 = x & 1023, y0 = y & 511;
    const int xe = x0 + (w < 1024 ? w : 1024), ye = y0 + (h < 512 ? h : 512);
    const int xr = (xe < 1024 ? xe : 1024) - 1, yb = (ye < 512 ? ye : 512) - 1;
    clear_piece(x0, y0, xr, yb, colour);
    if (xe > 1024) clear_piece(0, y0, xe - 1025, yb, colour);
    if (ye > 512) clear_piece(x0, 0, xr, ye - 513, colour);
    if (xe > 1024 && ye > 512) clear_piece(0, 0, xe - 1025, ye - 513, colour);
    g_vkr.c.work_pending = 1;
    g_vkr.d.gpu_dirty = 1;
}

void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    triangle_15(x0, y0, c, x1, y1, c, x2, y2, c);
}
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    triangle_15(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    const VkWideState &W = g_vkr.w;
    const int view = W.w - 2 * W.offset;
    // A rectangle over the whole frame buffer is the background: on the wide surface it spans
    // the margins too, while the VRAM image gets the rectangle alone.
    const bool background = W.cur >= 0 && x <= W.cur_base && view > 0 && x + w - W.cur_base >= view;
    if (background) {
        flush_tex_batch();
        flush_geometry();
    }
    plain_begin();
    if (!g_vkr.t.ready) return;
    flat_quad(x, y, w, h, c);
    if (!background) return;
    g_vkr.w.mirror_suppress = 1;
    flush_geometry();
    if (W.cur < 0 || !g_vkr.t.ready) return;
    plain_room(6);
    flat_quad(0, y, W.w, h, c);
    const int first = s.vbase;
    s.vbase += 6, s.vcount = 0;
    VkCommandBuffer cmd = vk_work_cmd();
    if (!cmd) return;
    const int mode = request_mode();
    const StencilRule st = stencil_for(g_vkr.d.mask_check, g_vkr.d.mask_set);
    VkPipeline pipe = get_pipeline(0, mode < 0 ? 0 : mode + 1, st.mode, 0);
    if (!pipe) return;
    wide_pass_begin(cmd);
    g_vkr.fn.p_vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vkr.t.pl_geo, 0, 1, &g_vkr.t.ds_geo, 0, nullptr);
    VkDeviceSize offset = 0;
    g_vkr.fn.p_vkCmdBindVertexBuffers(cmd, 0, 1, &g_vkr.t.vbuf, &offset);
    plain_draw(cmd, pipe, st.ref, 0.0f, wide_x_div(), 6, first);
    g_vkr.fn.p_vkCmdEndRenderPass(cmd);
    g_vkr.c.work_pending = 1;
}
void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) { walked_line(x0, y0, c, x1, y1, c); }
void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    walked_line(x0, y0, c0, x1, y1, c1);
}

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, int cx, int cy, int texpage) {
    if (g_vkr.t.ready) {
        int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        Rgb c = modulation(), cols[3] = {c, c, c};
        textured_triangle(xs, ys, us, vs, cols, s.mod_raw, cx, cy, texpage, nullptr);
    }
    s.pc_valid = s.pq_valid = 0;
}
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int cx, int cy,
                                       int texpage, int raw) {
    if (g_vkr.t.ready) {
        int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        auto rgb24 = [](uint32_t c) {
            return Rgb{(c & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, ((c >> 16) & 255) / 255.0f};
        };
        Rgb cols[3] = {rgb24(c0), rgb24(c1), rgb24(c2)};
        textured_triangle(xs, ys, us, vs, cols, raw != 0, cx, cy, texpage, nullptr);
    }
    s.pc_valid = s.pq_valid = 0;
}
void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int texpage) {
    textured_rect(x, y, w, h, u, v, u + w, v + h, cx, cy, texpage);
}
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy,
                                   int texpage) {
    textured_rect(x, y, w, h, u0, v0, u1, v1, cx, cy, texpage);
}
