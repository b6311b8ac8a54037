// The services around VRAM authority: making the CPU copy current, restaging GL after a state
// load, dual raster, exact peeks of the raw words, the full comparison of both copies, reads of
// the displayed area at the internal scale and the scale report.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_gen.h"
#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gl_scale.h"
#include "gpu.h"
#include "gpu_hd_textures.h"
#include "gpu_services.h"
#include "sw_renderer.h"

namespace {

int gl_ready(void) { return g_glr.raster_ok && g_glr.have_ctx; }

void clear_gpu_dirty(void) {
    g_glr.gpu_dirty = 0;
    g_glr.cpu_dirty.valid = 0;
}

// The raw words of (x0, y0)-(x1, y1) brought up to date from the scaled surface.
void pack_rect(int x0, int y0, int x1, int y1) {
    dirty_grow(&g_glr.pack_dirty, x0, y0, x1, y1);
    if (!g_glr.fg_drawing) pack_flush();
}

void read_raw(int x, int y, int w, int h, uint16_t *out, int row_length) {
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.raw_fbo);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, row_length);
    g_gl.ReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

bool inside_vram(int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1024 && y + h <= 512;
}

// (x, y, w, h) of the scaled surface as BGRA rows row_bytes apart, alpha forced to 0xFF.
void read_scaled(int x, int y, int w, int h, uint32_t *pixels, int row_pixels) {
    const int s = g_glr.out_scale;
    GLint read_fb = 0, pack_buf = 0, row_len = 0, align = 4;
    g_gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    g_gl.GetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    g_gl.GetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    g_gl.GetIntegerv(GL_PACK_ALIGNMENT, &align);
    g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // In window mode the tile over the columns holds the picture; without one it is the 1x
    // surface, each pixel repeated.
    const HiwTile *tile = g_glr.hiw ? hiw_ensure(x, x + w) : nullptr;
    const int hs = g_glr.hr_scale;
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, tile ? tile->framebuffer : g_glr.hr_fbo);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, row_pixels);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    if (tile || hs == s) {
        g_gl.ReadPixels(s * (x - (tile ? tile->x0 : 0)), s * y, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        std::vector<uint32_t> native((size_t)w * h * hs * hs);
        g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
        g_gl.ReadPixels(hs * x, hs * y, w * hs, h * hs, GL_BGRA, GL_UNSIGNED_BYTE, native.data());
        for (int row = 0; row < h * s; row++)
            for (int col = 0; col < w * s; col++)
                pixels[(size_t)row * row_pixels + col] = native[(size_t)(row * hs / s) * w * hs + col * hs / s];
    }
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    g_gl.BindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)pack_buf);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, row_len);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, align);
    for (int row = 0; row < h * s; row++)
        for (int col = 0; col < w * s; col++) pixels[(size_t)row * row_pixels + col] |= 0xFF000000u;
}

}  // namespace

void gl_renderer_sync_cpu(void) {
    rth_borrow("sync_cpu");
    if (!g_glr.raster_ok) return;
    depth24_upload_policy();
    ensure_cpu();
}

void gl_renderer_flush_cpu_uploads(void) {
    rth_borrow("flush_cpu_uploads");
    if (!g_glr.raster_ok) return;
    flush_batches(SITE_UPLOAD);
    flush_uploads_if_any();
}

// After a state load the CPU copy is the truth: all of it goes up again. The HD texture tracking
// is restaged first, whatever the renderer: the loaded VRAM replaced what the tracked uploads
// described.
int gl_renderer_restage_vram_after_savestate(void) {
    rth_borrow("restage_vram_after_savestate");
    gpu_hd_textures_restage();
    GlRenderer &r = g_glr;
    if (!r.raster_ok || !r.vram) return 0;
    flush_batches(SITE_FRAME);
    up_reset();
    r.depth24_skip_up = 0;
    r.d24_skip_fb = DirtyRect{};
    up_add(0, 0, 1023, 511);
    flush_uploads_if_any();
    r.pack_dirty = DirtyRect{};
    clear_gpu_dirty();
    if (gpu_display_is_depth24()) {
        r.depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    gl_renderer_invalidate_present();
    return r.cpu_auth_dual || r.hd_native_authority ? 1 : 0;
}

void gl_renderer_set_cpu_auth_dual(int on) {
    rth_borrow("set_cpu_auth_dual");
    g_glr.cpu_auth_dual = on != 0;
    if (on) clear_gpu_dirty();
}
int gl_renderer_cpu_auth_dual(void) { return g_glr.cpu_auth_dual; }

namespace {
int s_hd_authority_pending = 0;   // switching on waits for the render thread's VRAM upload
}

void gl_renderer_set_hd_texture_mode(int mode) {
    rth_borrow("set_hd_texture_mode");
    GlRenderer &r = g_glr;
    s_hd_authority_pending = 0;
    const int on = mode != 0;
    if (on && !r.hd_native_authority && r.raster_ok && rth_state().upload_open) {
        s_hd_authority_pending = 1;
        return;
    }
    if (on == r.hd_native_authority) return;
    if (r.raster_ok) {
        flush_batches(SITE_OPTION);
        flush_uploads_if_any();
        hiw_flush_queue();
    }
    if (on) {
        // The software rasteriser keeps the console's VRAM from here on: GL's drawing comes back
        // first, and banks (refused under this mode) are no longer selected.
        if (r.raster_ok) ensure_cpu();
        r.hd_native_authority = 1;
        banks_drop_selection();
    } else {
        if (r.raster_ok) gl_renderer_restage_vram_after_savestate();
        r.hd_native_authority = 0;
    }
    clear_gpu_dirty();
    fg_capture_broken();   // frames captured under the other authority are not replayed
}

void gl_hd_authority_apply_pending(void) {
    if (s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
}

// The debug server's gl_fbo_peek. The open batch is drawn before the pack: a pack of its
// rectangle first would clear the pack record the batch's primitives grew, and the read-backs
// after it would miss them.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out) {
    rth_borrow("fbo_peek");
    if (!gl_ready() || !out || !inside_vram(x, y, w, h)) return 0;
    flush_batches(SITE_READ_BACK);
    flush_uploads_if_any();
    pack_rect(x, y, x + w - 1, y + h - 1);
    coh_record(10, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, out, w);
    return 1;
}

// While the render thread records, the peek goes into the ring in order with the drawing; the
// destination is written when the render thread reaches it, so the caller reads it after
// gl_renderer_render_thread_sync. A record the ring refuses is peeked here after a borrow.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *out) {
    if (!(rth_recording() && rth_record_mode())) return gl_renderer_fbo_peek(x, y, w, h, out);
    if (!out || !inside_vram(x, y, w, h)) return 0;
    const uint64_t dst = reinterpret_cast<uintptr_t>(out);
    const int32_t rect[4] = {x, y, w, h};
    if (auto *p = static_cast<uint8_t *>(rt_cmd_begin(RTH_FBO_PEEK, 0, 24))) {
        std::memcpy(p, rect, sizeof rect);
        std::memcpy(p + 16, &dst, sizeof dst);
        rt_cmd_commit();
        return 1;
    }
    return gl_renderer_fbo_peek(x, y, w, h, out);
}

// The debug server's gl_vram_diff.
int gl_renderer_vram_diff(uint32_t *count, GlDiffBox *box, GlDiffSample samples[8]) {
    rth_borrow("vram_diff");
    if (!gl_ready()) return 0;
    uint16_t *gl = static_cast<uint16_t *>(std::malloc(1024 * 512 * 2));
    if (!gl) return 0;
    flush_batches(SITE_READ_BACK);   // as the peek: drawn before the pack
    flush_uploads_if_any();
    pack_rect(0, 0, 1023, 511);
    coh_record(11, 0, 0, 1023, 511);
    read_raw(0, 0, 1024, 512, gl, 1024);
    uint32_t n = 0;
    int stored = 0;
    GlDiffBox b{1024, 512, -1, -1};
    const uint16_t *cpu = g_glr.vram;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) {
            const size_t i = (size_t)y * 1024 + x;
            if (cpu[i] == gl[i]) continue;
            if (x < b.x_min) b.x_min = x;
            if (y < b.y_min) b.y_min = y;
            if (x > b.x_max) b.x_max = x;
            if (y > b.y_max) b.y_max = y;
            if (stored < 8 && n % 977 == 0) {
                if (samples) samples[stored] = GlDiffSample{x, y, (uint32_t)cpu[i] << 16 | gl[i]};
                stored++;
            }
            n++;
        }
    std::free(gl);
    if (count) *count = n;
    if (box) *box = b;
    return 1 + stored;
}

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *pixels, int capacity, int *out_w, int *out_h) {
    rth_borrow("read_display_hires");
    const int s = g_glr.out_scale;
    if (!gl_ready() || !pixels || !inside_vram(x, y, w, h)) return 0;
    if ((long long)(w * s) * (h * s) > (long long)capacity) return 0;
    flush_batches(SITE_READ_BACK);
    flush_uploads_if_any();
    read_scaled(x, y, w, h, pixels, w * s);
    if (out_w) *out_w = w * s;
    if (out_h) *out_h = h * s;
    return w * s * h * s;
}

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_capture_display_hires(uint32_t *pixels, int stride, int x, int y, int w, int h) {
    rth_borrow("capture_display_hires");
    const int s = g_glr.raster_ok ? g_glr.out_scale : 1;
    if (!pixels || w <= 0 || h <= 0 || stride % 4 || (long long)stride < (long long)w * s * 4) return 0;
    if ((long long)(w * s) * (h * s) > INT_MAX) return 0;
    if (!gl_ready() || g_glr.depth24_skip_up || !inside_vram(x, y, w, h)) {
        // What GL cannot serve, the software rasteriser's picture of the CPU copy does.
        ensure_cpu();
        return sw_render_display_hires(pixels, stride, x, y, w, h);
    }
    flush_batches(SITE_READ_BACK);
    flush_uploads_if_any();
    read_scaled(x, y, w, h, pixels, stride / 4);
    return w * s * h * s;
}

// Kept for the debug server's OpenGL commands to come.
int gl_renderer_scale_info(GlScaleInfo *out) {
    if (!out) return 0;
    rth_borrow("scale_info");
    const GlRenderer &r = g_glr;
    const int ready = r.raster_ok;
    *out = GlScaleInfo{};
    out->requested = r.req_scale;
    out->output = ready ? r.out_scale : 0;
    out->maximum = gl_scale_max(r.gl_max_dim, r.vram_budget);
    out->max_dim = r.gl_max_dim;
    out->clamp_reason = r.scale_clamp_reason;
    out->alloc_retries = r.scale_alloc_retries;
    out->budget_mib = (int)(r.vram_budget / 1048576ull);
    out->surface_w = ready ? 1024 * r.hr_alloc : 0;
    out->surface_h = ready ? 512 * r.hr_alloc : 0;
    if (r.have_ctx && r.seam) r.seam->drawable_size(&out->window_w, &out->window_h);
    out->full_scale = ready ? r.hr_scale : 0;
    out->window_mode = r.hiw;
    out->dynres_ceiling = ready ? r.alloc_scale : 0;
    return ready;
}
