// The back-end table "opengl" and the renderer's option setters that its drawing reads.
#include "gl_internal.h"
#include "gl_renderer.h"

// The table below is filled by position, so an entry's place decides which call reaches it. Two
// neighbours with the same signature, such as the hires and plain display reads, could be
// exchanged without a compile error.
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
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                       int texpage, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c15);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int texpage);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c15);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int glb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void glb_set_draw_offset(int x, int y);
void glb_set_depth_triangle(int enabled, float z0, float z1, float z2);

// The widescreen slots (33-40, 44) arrive with the native-wide surfaces.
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
    nullptr,   // wide_configure
    nullptr,   // wide_set_view
    nullptr,   // wide_set_target
    nullptr,   // wide_disable_target
    nullptr,   // wide_clear
    nullptr,   // wide_clear_margins
    nullptr,   // render_wide_display
    nullptr,   // wide_dump_full
    glb_set_depth_triangle,
    nullptr,   // hd_texture_note
    nullptr,   // vram_upload_open
    nullptr,   // wide_feedback_rect
};

const GpuBackend *gl_backend_get(void) { return &GL_BACKEND; }

// The wanted interval is stored even with no context, since the seam can only be asked once there
// is one.
void gl_renderer_set_swap_interval(int interval) {
    GlRenderer &r = g_glr;
    r.swap_interval = interval;
    if (!r.have_ctx) return;
    // The seam is asked in every case, but only a refused negative interval (swap late frames at
    // once) falls back. A refused -1 becomes plain vsync, and the stored value becomes 1 too, so
    // it tells what was requested last.
    if (!r.seam->set_swap_interval(interval) && interval < 0) {
        r.seam->set_swap_interval(1);
        r.swap_interval = 1;
    }
}

// The order matters here and in the next two setters: batches already queued are drawn under the
// old setting, then the field changes, then the uniforms follow it. Changing the field first could
// draw earlier triangles with the new option. Until raster_ok is set only the field is stored.
void gl_renderer_set_accurate_blending(int on) {
    if (g_glr.raster_ok) flush_batches(SITE_OPTION);
    g_glr.accurate_blend = on != 0;
    if (g_glr.raster_ok) accurate_apply_uniforms();
}

void gl_renderer_set_dithering(int mode) {
    if (g_glr.raster_ok) flush_batches(SITE_OPTION);
    // Modes 1 and 2 are kept and any other value turns into 0, so 3 or -1 ends as 0.
    g_glr.dither_mode = mode == 1 || mode == 2 ? mode : 0;
    if (g_glr.raster_ok) dither_apply_uniforms();
}

void gl_renderer_set_texture_lod(int on, int aniso) {
    if (g_glr.raster_ok) flush_batches(SITE_OPTION);
    g_glr.tex_lod = on != 0;
    // Clamped to 1 to 16: 0 gives 1 and 32 gives 16.
    g_glr.tex_aniso = aniso < 1 ? 1 : aniso > 16 ? 16 : aniso;
    if (g_glr.raster_ok) lod_apply_uniforms();
}

// Unlike the setters above, this one and the next only store a flag: no batch is flushed and no
// uniform is touched.
void gl_renderer_set_texture_window_batching(int on) { g_glr.twin_batching = on != 0; }
void gl_renderer_set_cpu_auth_dual(int on) { g_glr.cpu_auth_dual = on != 0; }
int gl_renderer_cpu_auth_dual(void) { return g_glr.cpu_auth_dual; }

void gl_renderer_sync_cpu(void) {
    if (!g_glr.raster_ok) return;
    depth24_upload_policy();
    ensure_cpu();
}

void gl_renderer_flush_cpu_uploads(void) { flush_uploads_if_any(); }

// After a state load the CPU copy is the truth: all of it goes up again.
void gl_renderer_restage_vram_after_savestate(void) {
    GlRenderer &r = g_glr;
    if (!r.raster_ok) return;
    // Triangles queued before the load are drawn out first. Left in the queue, they would land on
    // top of the restored picture later.
    flush_batches(SITE_FRAME);
    // Uploads still pending are dropped, then one rectangle takes their place. Its corners are
    // inclusive, so 0, 0 to 1023, 511 covers all 1024 x 512 pixels.
    up_reset();
    up_add(0, 0, 1023, 511);
    // These marks describe drawing from before the load. If they stayed, stale GPU pixels could be
    // taken as newer than the CPU copy that was just restored.
    r.cpu_dirty = r.pack_dirty = DirtyRect{};
    r.gpu_dirty = 0;
    gl_renderer_invalidate_present();
}

void gl_renderer_invalidate_present(void) {
    present_dirty_all();
    // Set, not added to, so repeated calls do not pile up: two in a row still leave 8.
    g_glr.force_present_remaining = 8;
    g_glr.last_present_path = -1;
}
