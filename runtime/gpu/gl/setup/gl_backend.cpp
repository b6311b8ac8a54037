// The back-end table "opengl".
#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"

// GL_BACKEND takes the addresses of these functions by position, so each signature has to match
// the type of its slot. The compiler catches a swap only where the types differ:
// glb_set_semi_transparency, glb_set_mask_bits and glb_set_draw_offset all take two ints and
// return nothing, and would trade places silently.
void glb_init(uint16_t *vram);
void glb_set_scale(int scale);
int glb_scale(void);
int glb_set_texture_filter(int mode);
int glb_texture_filter(void);
void glb_set_semi_transparency(int enabled, int mode);
void glb_set_mask_bits(int set, int check);
void glb_set_texture_window(uint32_t word);
void glb_set_color_modulation(int r, int g, int b, int raw);
void glb_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2);
void glb_set_perspective_triangle(int enabled, float q0, float q1, float q2);
void glb_set_dither(int flag);
void glb_fill_rect(int x, int y, int w, int h, uint16_t c15);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c15);
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, int clut_x, int clut_y, int texpage);
// The vertex colours are 32-bit here, while glb_draw_gouraud_triangle takes 16-bit ones, so a
// colour cannot be handed from one to the other without conversion.
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                       int texpage, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c15);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int texpage);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c15);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
// Shares its signature with glb_render_display_hires, the next slot in the table; the order of the
// two entries is all that tells them apart.
int glb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
// The const source marks the direction: this one reads the caller's buffer, while
// glb_vram_transfer_out takes a writable one.
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void glb_set_draw_offset(int x, int y);
// Declared beside the draw state, but its slot comes after glb_wide_dump_full; the order of these
// declarations is not the order of the table.
void glb_set_depth_triangle(int enabled, float z0, float z1, float z2);
void glb_wide_configure(int width, int margin);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
int glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t c15);
void glb_wide_clear_margins(int base, int y, int h, uint16_t c15, int flags);
int glb_render_wide_display(uint32_t *out, int stride, int base, int y, int h);
int glb_wide_dump_full(uint32_t *out, int max_pixels, int *out_w, int *out_h, int base);
void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                            int raw, int semi);

// The feedback copy between native-wide surfaces (slot 44) is not drawn on GL yet.
const GpuBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,   // hd_texture_note
    nullptr,   // vram_upload_open
    glb_wide_feedback_rect,
};

// The choice is made afresh on each call, so a caller that keeps the pointer also keeps the table
// picked at that moment and must ask again once gl_rth_on answers differently. Both tables are
// global objects, so there is nothing to release.
const GpuBackend *gl_backend_get(void) { return gl_rth_on() ? &GL_RT_BACKEND : &GL_BACKEND; }
