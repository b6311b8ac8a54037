// The recording table GL_RT_BACKEND: each slot records its call into the render thread's ring,
// or borrows the context and runs GL_BACKEND's slot (calls that answer, and every call while
// the context is borrowed or the display is 24-bit), or answers from the emulator-side mirrors.
// A reservation the ring refuses borrows the context and runs the call directly, so no call is
// lost and the order holds.
#include <cstring>

#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gpu_hd_textures.h"
#include "gpu_services.h"
#include "sw_renderer.h"
#include "ws_engine.h"

namespace {

// The recorder's state: mirrors and last recorded facts (gl_rth_control.cpp owns it).
RthState &s_rec = rth_state();

uint32_t word(int v) { return (uint32_t)v; }
uint32_t word(uint32_t v) { return v; }
uint32_t word(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The call from this thread is recorded (the record-or-run test).
int records(void) { return rth_recording() && rth_record_mode(); }

template <typename... A>
int put(int op, int flags, A... args) {
    const uint32_t words[] = {word(args)...};
    void *p = rt_cmd_begin(op, flags, sizeof words);
    if (!p) return 0;
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
    return 1;
}

// For a call that records: 1 when it went into the ring; 0 when the ring refused it and the
// context is borrowed for the caller to run it directly.
template <typename... A>
int put_or_borrow(int op, int flags, A... args) {
    if (put(op, flags, args...)) return 1;
    rth_borrow("ring_refused");
    return 0;
}

// 1 when the call went into the ring; 0 when the caller runs it directly.
template <typename... A>
int recorded(int op, int flags, A... args) {
    return records() && put_or_borrow(op, flags, args...);
}

int draw_flags(void) {
    return rth_draw_flags(s_rec.m_wide_w, g_ws_bd_stretch_on, g_ws_bd_phase_mode, psx_ws_prim_in_backdrop,
                          psx_ws_prim_is_tagged);
}

}  // namespace

// The engine is asked only what the flags need: the backdrop class in phase mode, else the tag.
int rth_draw_flags(int wide_w, int stretch_on, int phase_mode, int (*backdrop_class)(void), int (*tagged)(void)) {
    if (wide_w <= 0 || !stretch_on) return 0;
    if (phase_mode) return (backdrop_class() & 3) * 4 + 1;
    return tagged() ? 3 : 1;
}

int rth_record_projected(const double v[3][8], int page, int clut_x, int clut_y, int raw, int semi, int correct) {
    const int32_t words[6] = {page & 0xFFFF, clut_x & 0xFFFF, clut_y & 0xFFFF, raw, semi, correct};
    auto *p = static_cast<uint8_t *>(rt_cmd_begin(RTH_PROJECTED_TRIANGLE, draw_flags(), 3 * 8 * 8 + sizeof words));
    if (!p) return 0;
    std::memcpy(p, v, 3 * 8 * 8);
    std::memcpy(p + 3 * 8 * 8, words, sizeof words);
    rt_cmd_commit();
    return 1;
}

namespace {
// The emulator thread asks while the render thread runs: the mirrors answer.
int mirrors_answer(void) { return rth_recording(); }

// A new VRAM array becomes the emulator's copy, which the borrow has just made current.
void rtb_init(uint16_t *vram) {
    rth_borrow("init");
    if (s_rec.on && !rt_on_render_thread()) s_rec.vram_pub = vram;
    GL_BACKEND.init(vram);
    s_rec.upload_open = 0;
    gl_hd_authority_apply_pending();
}

void rtb_set_scale(int scale) {
    rth_borrow("set_scale");
    GL_BACKEND.set_scale(scale);
    s_rec.m_scale = GL_BACKEND.scale();
}

int rtb_scale(void) { return mirrors_answer() ? s_rec.m_scale : GL_BACKEND.scale(); }

int rtb_set_texture_filter(int mode) {
    rth_borrow("texture_filter");
    return GL_BACKEND.set_texture_filter(mode);
}

int rtb_texture_filter(void) { return GL_BACKEND.texture_filter(); }

void rtb_set_semi_transparency(int enabled, int mode) {
    if (!recorded(RTH_SEMI, 0, enabled, mode)) GL_BACKEND.set_semi_transparency(enabled, mode);
}

void rtb_set_mask_bits(int set, int check) {
    if (!recorded(RTH_MASK_BITS, 0, set, check)) GL_BACKEND.set_mask_bits(set, check);
}

void rtb_set_texture_window(uint32_t window) {
    if (!recorded(RTH_TEXTURE_WINDOW, 0, window)) GL_BACKEND.set_texture_window(window);
}

void rtb_set_color_modulation(int r, int g, int b, int raw) {
    if (!recorded(RTH_COLOR_MODULATION, 0, r, g, b, raw)) GL_BACKEND.set_color_modulation(r, g, b, raw);
}

void rtb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (!recorded(RTH_PRECISE_TRIANGLE, 0, valid, x0, y0, x1, y1, x2, y2))
        GL_BACKEND.set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void rtb_set_perspective_triangle(int enabled, float w0, float w1, float w2) {
    if (!recorded(RTH_PERSPECTIVE_TRIANGLE, 0, enabled, w0, w1, w2))
        GL_BACKEND.set_perspective_triangle(enabled, w0, w1, w2);
}

void rtb_set_dither(int enabled) {
    if (!recorded(RTH_DITHER, 0, enabled ? 1 : 0)) GL_BACKEND.set_dither(enabled);
}

void rtb_fill_rect(int x, int y, int w, int h, uint16_t c15) {
    if (!recorded(RTH_FILL, 0, x, y, w, h, c15)) GL_BACKEND.fill_rect(x, y, w, h, c15);
}

void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!recorded(RTH_COPY, 0, sx, sy, dx, dy, w, h)) GL_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
}

void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c15) {
    if (!recorded(RTH_FLAT_TRIANGLE, draw_flags(), x0, y0, x1, y1, x2, y2, c15))
        GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c15);
}

void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    if (!recorded(RTH_GOURAUD_TRIANGLE, draw_flags(), x0, y0, c0, x1, y1, c1, x2, y2, c2))
        GL_BACKEND.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, int clut_x, int clut_y, int texpage) {
    if (!recorded(RTH_TEXTURED_TRIANGLE, draw_flags(), x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                  texpage))
        GL_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
}

void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x,
                                       int clut_y, int texpage, int raw) {
    if (!recorded(RTH_SHADED_TEXTURED_TRIANGLE, draw_flags(), x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                  c2, clut_x, clut_y, texpage, raw))
        GL_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                                 clut_y, texpage, raw);
}

void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c15) {
    if (!recorded(RTH_FLAT_RECT, draw_flags(), x, y, w, h, c15)) GL_BACKEND.draw_flat_rect(x, y, w, h, c15);
}

void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    if (!recorded(RTH_TEXTURED_RECT, draw_flags(), x, y, w, h, u, v, clut_x, clut_y, texpage))
        GL_BACKEND.draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int texpage) {
    if (!recorded(RTH_TEXTURED_RECT_SCALED, draw_flags(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage))
        GL_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c15) {
    if (!recorded(RTH_LINE, draw_flags(), x0, y0, x1, y1, c15)) GL_BACKEND.draw_line(x0, y0, x1, y1, c15);
}

void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!recorded(RTH_SHADED_LINE, draw_flags(), x0, y0, c0, x1, y1, c1))
        GL_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

int rtb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    rth_borrow("render_display");
    return GL_BACKEND.render_display(out, pitch_bytes, x, y, w, h);
}

int rtb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    rth_borrow("render_display_hires");
    return GL_BACKEND.render_display_hires(out, pitch_bytes, x, y, w, h);
}

void rtb_vram_write(int x, int y, uint16_t value) {
    if (!recorded(RTH_VRAM_WRITE, 0, x, y, value)) GL_BACKEND.vram_write(x, y, value);
}

uint16_t rtb_vram_read(int x, int y) {
    rth_borrow("vram_read");
    return GL_BACKEND.vram_read(x, y);
}

// The pixels travel in the record; one larger than the ring takes borrows and runs directly.
void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
    if (records()) {
        const uint64_t pixels = w > 0 && h > 0 ? (uint64_t)w * (uint64_t)h : 0;
        const uint64_t bytes = 16 + 2 * pixels;
        auto *p = bytes <= UINT32_MAX ? static_cast<uint32_t *>(rt_cmd_begin(RTH_TRANSFER_IN, 0, (uint32_t)bytes))
                                      : nullptr;
        if (p) {
            const uint32_t head[4] = {word(x), word(y), word(w), word(h)};
            std::memcpy(p, head, sizeof head);
            if (pixels) std::memcpy(p + 4, src, 2 * pixels);
            rt_cmd_commit();
            return;
        }
        rth_borrow("oversize_upload");
    }
    GL_BACKEND.vram_transfer_in(x, y, w, h, src);
}

void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
    rth_borrow("vram_transfer_out");
    GL_BACKEND.vram_transfer_out(x, y, w, h, dst);
}

void rtb_set_draw_area(int x1, int y1, int x2, int y2) {
    const int rec = records();
    if (rec) {
        const int area[4] = {x1, y1, x2, y2};
        std::memcpy(s_rec.m_area, area, sizeof area);
    }
    if (!(rec && put_or_borrow(RTH_DRAW_AREA, 0, x1, y1, x2, y2))) GL_BACKEND.set_draw_area(x1, y1, x2, y2);
}

void rtb_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
    if (!mirrors_answer()) return GL_BACKEND.get_draw_area(x1, y1, x2, y2);
    *x1 = s_rec.m_area[0];
    *y1 = s_rec.m_area[1];
    *x2 = s_rec.m_area[2];
    *y2 = s_rec.m_area[3];
}

void rtb_set_draw_offset(int x, int y) {
    if (!recorded(RTH_DRAW_OFFSET, 0, x, y)) GL_BACKEND.set_draw_offset(x, y);
}

// The wide surfaces' mirror: which display bases have a surface the render thread will have.
void forget_targets(void) {
    for (int &b : s_rec.m_base) b = -1;
    s_rec.m_cur = 0;
}

int target_mirrored(int base) {
    for (int b : s_rec.m_base)
        if (b == base) return 1;
    return 0;
}

// The surface slots' admission: the GPU's largest side holds the wide width and 512 rows at the
// larger of the allocation and output scales.
int target_fits(void) {
    const GlRenderer &r = g_glr;
    if (r.gl_max_dim <= 0) return 1;
    const int m = r.alloc_scale > s_rec.m_scale ? r.alloc_scale : s_rec.m_scale;
    return r.gl_max_dim >= s_rec.m_wide_w * m && r.gl_max_dim >= 512 * m;
}

int take_free_target(int base) {
    for (int &b : s_rec.m_base)
        if (b < 0) {
            b = base;
            return 1;
        }
    return 0;
}

void note_cleared_target(int base) {
    if (g_glr.raster_ok && g_glr.ws_ablate != 1 && !target_mirrored(base) && target_fits()) take_free_target(base);
}

void rtb_wide_configure(int width, int margin) {
    const int rec = records();
    if (rec && g_glr.raster_ok) {
        if (width < 1) {
            s_rec.m_wide_w = 0;
            forget_targets();
            s_rec.m_wide_off = 0;
        } else if (width != s_rec.m_wide_w) {
            s_rec.m_wide_w = width;
            forget_targets();
        }
        if (width >= 1) s_rec.m_wide_off = margin;
    }
    if (!(rec && put_or_borrow(RTH_WIDE_CONFIGURE, 0, width, margin)) && GL_BACKEND.wide_configure)
        GL_BACKEND.wide_configure(width, margin);
}

void rtb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (!recorded(RTH_WIDE_VIEW, 0, enabled, shift, pad_left, pad_right) && GL_BACKEND.wide_set_view)
        GL_BACKEND.wide_set_view(enabled, shift, pad_left, pad_right);
}

int rtb_wide_set_target(int base) {
    if (records()) {
        int cur = 0;
        if (g_glr.raster_ok && s_rec.m_wide_w >= 1)
            cur = target_mirrored(base) || (target_fits() && take_free_target(base));
        s_rec.m_cur = cur;
        if (put_or_borrow(RTH_WIDE_TARGET, 0, base)) return cur;
    }
    return GL_BACKEND.wide_set_target ? GL_BACKEND.wide_set_target(base) : 0;
}

void rtb_wide_disable_target(void) {
    const int rec = records();
    if (rec) s_rec.m_cur = 0;
    if (!(rec && put_or_borrow(RTH_WIDE_DISABLE, 0, 0)) && GL_BACKEND.wide_disable_target)
        GL_BACKEND.wide_disable_target();
}

void rtb_wide_clear(int base, int y, int h, uint16_t c15) {
    const int rec = records();
    if (rec) note_cleared_target(base);
    if (!(rec && put_or_borrow(RTH_WIDE_CLEAR, 0, base, y, h, c15)) && GL_BACKEND.wide_clear)
        GL_BACKEND.wide_clear(base, y, h, c15);
}

void rtb_wide_clear_margins(int base, int y, int h, uint16_t c15, int flags) {
    const int rec = records();
    if (rec && s_rec.m_wide_off > 0) note_cleared_target(base);
    if (!(rec && put_or_borrow(RTH_WIDE_CLEAR_MARGINS, 0, base, y, h, c15, flags)) && GL_BACKEND.wide_clear_margins)
        GL_BACKEND.wide_clear_margins(base, y, h, c15, flags);
}

int rtb_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h) {
    rth_borrow("render_wide_display");
    return GL_BACKEND.render_wide_display ? GL_BACKEND.render_wide_display(out, pitch_bytes, base, y, h) : 0;
}

int rtb_wide_dump_full(uint32_t *out, int capacity_pixels, int *w, int *h, int base) {
    rth_borrow("wide_dump_full");
    return GL_BACKEND.wide_dump_full ? GL_BACKEND.wide_dump_full(out, capacity_pixels, w, h, base) : 0;
}

void rtb_set_depth_triangle(int enabled, float z0, float z1, float z2) {
    if (!recorded(RTH_DEPTH_TRIANGLE, 0, enabled, z0, z1, z2)) GL_BACKEND.set_depth_triangle(enabled, z0, z1, z2);
}

void rtb_hd_texture_note(int type, int p1, int p2, int p3, int p4, int p5, int p6) {
    if (!recorded(RTH_HD_NOTE, 0, type, p1, p2, p3, p4, p5, p6)) rth_apply_hd_note(type, p1, p2, p3, p4, p5, p6);
}

// While the window is open, a change of replacement-texture authority waits (see eligibility);
// under that authority the upload runs on the emulator's copy, borrowed until the boundary.
void rtb_vram_upload_open(int open) {
    s_rec.upload_open = open ? 1 : 0;
    if (open && g_glr.hd_native_authority) rth_borrow("hd_upload");
    if (!open) gl_hd_authority_apply_pending();
}

void rtb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                            int b, int raw, int semi) {
    if (!recorded(RTH_WIDE_FEEDBACK, 0, src_base, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi) &&
        GL_BACKEND.wide_feedback_rect)
        GL_BACKEND.wide_feedback_rect(src_base, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi);
}

}  // namespace

// A note goes to the replacement-texture tracking by its type.
void rth_apply_hd_note(int type, int p1, int p2, int p3, int p4, int p5, int p6) {
    switch (type) {
    case GR_HD_UPLOAD_LANDED: gpu_hd_textures_track_upload(p1, p2, p3, p4); break;
    case GR_HD_UPLOAD_BEGIN: gpu_hd_textures_begin_upload(p1, p2, p3, p4); break;
    case GR_HD_COPY_BEGIN: gpu_hd_textures_begin_copy(p5, p6, p1, p2, p3, p4); break;
    case GR_HD_COPY_END: gpu_hd_textures_end_copy(); break;
    default: gpu_hd_textures_invalidate(p1, p2, p3, p4); break;
    }
}

const GpuBackend GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
};
