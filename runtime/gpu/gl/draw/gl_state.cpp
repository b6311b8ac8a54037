// The draw state every GL draw reads and the slots that set it. Each setter also tells the
// software rasteriser, which keeps drawing the console-exact VRAM when the authority rule asks
// for it; setters that change how pending geometry must be drawn flush the batches first.
#include "gl_internal.h"
#include "gl_renderer.h"
#include "sw_renderer.h"

namespace {
// The drawing state sw_renderer_init resets, reset here too so that both rasterisers start a
// GPU reset from the same modes.
void reset_draw_state(void) {
    GlRenderer &r = g_glr;
    r.semi_en = r.semi_mode = 0;
    r.mod_r = r.mod_g = r.mod_b = 128;
    r.mod_raw = 0;
    r.tw_mask_x = r.tw_mask_y = r.tw_off_x = r.tw_off_y = 0;
    r.tex_filter = 0;
    r.mask_set = r.mask_check = 0;
    r.area_x1 = r.area_y1 = 0;
    r.area_x2 = 1023;
    r.area_y2 = 511;
    r.pc_valid = r.pq_valid = r.pz_valid = r.projected_uv_valid = 0;
}
}  // namespace

// A GPU reset: with GL running, the surfaces first give their drawing back to the CPU copy, and
// the whole CPU copy (which a power-on reset clears right after) is queued for upload.
void glb_init(uint16_t *vram) {
    GlRenderer &r = g_glr;
    if (r.raster_ok) {
        flush_batches(SITE_FRAME);
        ensure_cpu();
        up_reset();
        up_add(0, 0, 1023, 511);
        r.pack_dirty = r.cpu_dirty = DirtyRect{};
        r.gpu_dirty = 0;
    }
    reset_draw_state();
    r.vram = vram;
    sw_renderer_init(vram);
}

void glb_set_scale(int scale) {
    g_glr.req_scale = scale <= 0 ? 1 : scale > 32 ? 32 : scale;
    sw_renderer_set_scale(1);
}

int glb_scale(void) { return g_glr.out_scale; }

int glb_set_texture_filter(int mode) {
    g_glr.tex_filter = mode >= 0 && mode < 4 ? mode : 0;
    sw_set_texture_filter(mode != 0);
    return g_glr.tex_filter;
}

int glb_texture_filter(void) { return g_glr.tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
    g_glr.semi_en = enabled != 0;
    g_glr.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

// Turning mask checking on needs stencil bit 0 to equal every pixel's mask bit: pending CPU
// rectangles land first, then stale stencils are rebuilt from alpha.
void glb_set_mask_bits(int set, int check) {
    GlRenderer &r = g_glr;
    if ((check != 0) != (r.mask_check != 0)) {
        flush_batches(SITE_MASK_CHECK);
        if (check && r.raster_ok) {
            flush_uploads_if_any();
            if (!r.stencil_valid) rebuild_mask_stencils();
        }
    }
    r.mask_check = check != 0;
    r.mask_set = set != 0;
    sw_set_mask_bits(set, check);
}

void glb_set_texture_window(uint32_t word) {
    GlRenderer &r = g_glr;
    r.tw_mask_x = (int)(word & 31);
    r.tw_mask_y = (int)((word >> 5) & 31);
    r.tw_off_x = (int)((word >> 10) & 31);
    r.tw_off_y = (int)((word >> 15) & 31);
    sw_set_texture_window(word);
}

void glb_set_color_modulation(int red, int green, int blue, int raw) {
    GlRenderer &r = g_glr;
    r.mod_r = red;
    r.mod_g = green;
    r.mod_b = blue;
    r.mod_raw = raw;
    sw_set_color_modulation(red, green, blue, raw);
}

void glb_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2) {
    GlRenderer &r = g_glr;
    r.pc_valid = enabled != 0;
    if (r.pc_valid) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; i++) {
            r.pc_x[i] = (float)xs[i] / 65536.0f;
            r.pc_y[i] = (float)ys[i] / 65536.0f;
        }
    }
    sw_set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int enabled, float q0, float q1, float q2) {
    GlRenderer &r = g_glr;
    r.pq_valid = enabled && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    r.pq[0] = q0;
    r.pq[1] = q1;
    r.pq[2] = q2;
    sw_set_perspective_triangle(enabled, q0, q1, q2);
}

void glb_set_dither(int flag) { g_glr.dither_bit = flag != 0; }

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    GlRenderer &r = g_glr;
    flush_batches(SITE_DRAW_AREA);
    if (x1 != r.area_x1 || y1 != r.area_y1 || x2 != r.area_x2 || y2 != r.area_y2) depth_schedule_clear(GL_DEPTH_CLEAR_AREA);
    r.area_x1 = x1;
    r.area_y1 = y1;
    r.area_x2 = x2;
    r.area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
    flush_batches(SITE_DRAW_OFFSET);
    g_glr.off_x = x;
    g_glr.off_y = y;
}

void glb_set_depth_triangle(int enabled, float z0, float z1, float z2) {
    GlRenderer &r = g_glr;
    r.pz_valid = enabled && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f;
    r.pz[0] = z0;
    r.pz[1] = z1;
    r.pz[2] = z2;
}

// Without mask checking, opaque primitives and modes 0, 1 and 3 share the dual-source class 4
// (an opaque texel takes a destination factor of 0); mode 2 needs its own blend equation.
GlBatchClass gl_batch_policy_hle(int semi, int mask_check, int batchable) {
    if (semi != 2 && !mask_check) return GlBatchClass{4, 0};
    if (semi < 0) return GlBatchClass{-1, 0};
    return GlBatchClass{semi, batchable ? 0 : 1};
}

GlBatchClass gl_batch_policy_lle(int semi, int mask_check, int batchable) {
    if (semi < 0) return GlBatchClass{-1, 0};
    if (semi != 2 && !mask_check) return GlBatchClass{4, batchable ? 0 : 1};
    return GlBatchClass{semi, batchable ? 0 : 1};
}

GlBatchClass gl_batch_classify(int semi, int mask_check, int batchable) {
    return gl_batch_policy_hle(semi, mask_check, batchable);
}

const char *gl_batch_policy_name(void) { return "HLE"; }
