// CPU-side writes reach the GPU through a short list of rectangles, merged as they come and
// uploaded together into the raw 16-bit image and the scaled surface when a GL operation needs
// them. The other way, the pack program turns what GL drew back into raw words wherever it is
// about to be sampled or read.
#include "gl_internal.h"

namespace {
// Corners are inclusive on both ends, so a rectangle of one pixel has x0 == x1 and the width is x1
// - x0 + 1.
struct Rect {
    int x0, y0, x1, y1;
};

// The first rule that fits the entry, applied to it; false when none does.
bool merge_into(int *e, int x0, int y0, int x1, int y1) {
    // Already covered: the entry stays as it is, since the words are read from CPU VRAM when the
    // list is flushed.
    if (x0 >= e[0] && y0 >= e[1] && x1 <= e[2] && y1 <= e[3]) return true;
    if (x0 <= e[0] && y0 <= e[1] && x1 >= e[2] && y1 >= e[3]) {
        e[0] = x0, e[1] = y0, e[2] = x1, e[3] = y1;
        return true;
    }
    // Same rows and columns that overlap or touch. The + 1 comes from the inclusive ends: an entry
    // of columns 0 to 63 and a new 64 to 127 become 0 to 127. The joined entry is exactly the
    // union, so no pixel outside the written ones is uploaded over what GL drew.
    if (y0 == e[1] && y1 == e[3] && x0 <= e[2] + 1 && x1 >= e[0] - 1) {
        if (x0 < e[0]) e[0] = x0;
        if (x1 > e[2]) e[2] = x1;
        return true;
    }
    if (x0 == e[0] && x1 == e[2] && y0 <= e[3] + 1 && y1 >= e[1] - 1) {
        if (y0 < e[1]) e[1] = y0;
        if (y1 > e[3]) e[3] = y1;
        return true;
    }
    return false;
}

// Takes the next entry without a bounds check; up_add calls it with fewer than 16 entries in the
// list or after emptying it.
void append(int x0, int y0, int x1, int y1) {
    int *e = g_glr.up_rects[g_glr.up_nrects++];
    e[0] = x0, e[1] = y0, e[2] = x1, e[3] = y1, e[4] = 1;
}

// CPU VRAM of the rectangle as RGBA8 rows (alpha = bit 15), into the staging image and the raw
// words into the raw image.
void upload_rect(const Rect &q) {
    GlRenderer &r = g_glr;
    const int w = q.x1 - q.x0 + 1, h = q.y1 - q.y0 + 1;
    // The conversion buffer must hold w * h * 4 bytes, which is 2097152 for a rectangle covering
    // the whole 1024 x 512 VRAM.
    uint8_t *out = r.conv;
    for (int y = q.y0; y <= q.y1; y++) {
        const uint16_t *src = r.vram + (size_t)y * 1024 + q.x0;
        for (int i = 0; i < w; i++, out += 4) {
            const uint16_t p = src[i];
            // Each 5-bit channel moves to the top of its byte, so 31 becomes 248 and not 255.
            out[0] = (uint8_t)((p & 31) << 3);
            out[1] = (uint8_t)(((p >> 5) & 31) << 3);
            out[2] = (uint8_t)(((p >> 10) & 31) << 3);
            out[3] = (p & 0x8000) ? 255 : 0;
        }
    }
    g_gl.BindTexture(GL_TEXTURE_2D, r.up_tex);
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, q.x0, q.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, r.conv);
    g_gl.BindTexture(GL_TEXTURE_2D, r.raw_tex);
    // The raw words come straight out of CPU VRAM, whose rows are 1024 words apart whatever the
    // rectangle's width. The value goes back to 0 afterwards because the upload from the
    // conversion buffer above expects tightly packed rows.
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, q.x0, q.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                       r.vram + (size_t)q.y0 * 1024 + q.x0);
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// Sets up drawing into the scaled surface with the scissor and stencil tests on. The caller still
// has to choose the stencil operation, stencil function, scissor and stp_pass before blit_quad,
// and must finish with blit_end.
void blit_begin(GLuint src_tex, int src_div, int mask_set) {
    const GlRenderer &r = g_glr;
    const int s = r.hr_scale;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, r.hr_fbo);
    g_gl.Viewport(0, 0, 1024 * s, 512 * s);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_BLEND);
    g_gl.UseProgram(r.blit_prog);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, src_tex);
    g_gl.Uniform1i(r.blit_u.src, 0);
    g_gl.Uniform1i(r.blit_u.src_div, src_div);
    g_gl.Uniform2i(r.blit_u.src_off, 0, 0);
    g_gl.Uniform1i(r.blit_u.maskset, mask_set);
    g_gl.BindVertexArray(r.blit_vao);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.blit_vbo);
    g_gl.Enable(GL_STENCIL_TEST);
    g_gl.StencilMask(1);
}

// Two triangles over the corners given in native VRAM pixels, right and bottom edges exclusive.
// The data goes into whatever array buffer is bound, so it works only between blit_begin and
// blit_end.
void blit_quad(float x0, float y0, float x1, float y1) {
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    g_gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 6);
}

void blit_end(void) {
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    restore_baseline();
}

void up_reset(void) { g_glr.up_nrects = 0; }

// Takes inclusive corners, clips them to VRAM and drops what is empty. The first entry that can
// absorb the rectangle takes it; grown entries are not merged with one another, so entries may
// overlap.
void up_add(int x0, int y0, int x1, int y1) {
    GlRenderer &r = g_glr;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > 1023) x1 = 1023;
    if (y1 > 511) y1 = 511;
    if (x1 < x0 || y1 < y0) return;
    for (int i = 0; i < r.up_nrects; i++)
        if (merge_into(r.up_rects[i], x0, y0, x1, y1)) return;
    if (r.up_nrects < 16) {
        append(x0, y0, x1, y1);
        return;
    }
    // Without a working rasteriser flush_cpu_upload returns at once and would leave the list full,
    // so the 16 entries and the new one collapse into a single bounding rectangle.
    if (!r.raster_ok) {
        for (int i = 0; i < 16; i++) {
            const int *e = r.up_rects[i];
            if (e[0] < x0) x0 = e[0];
            if (e[1] < y0) y0 = e[1];
            if (e[2] > x1) x1 = e[2];
            if (e[3] > y1) y1 = e[3];
        }
        r.up_nrects = 0;
        append(x0, y0, x1, y1);
        return;
    }
    // The flush empties the list, so the append that follows lands in the first entry.
    flush_cpu_upload();
    append(x0, y0, x1, y1);
}

// A transfer wraps at the right and bottom edges of VRAM and becomes up to four rectangles. With x
// = 1000 and w = 100, ex is 1100: columns 1000 to 1023 are added first, then 0 to 75.
void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= 1023;
    y &= 511;
    if (w > 1024) w = 1024;
    if (h > 512) h = 512;
    const int ex = x + w, ey = y + h;
    const int rx1 = (ex < 1024 ? ex : 1024) - 1, ry1 = (ey < 512 ? ey : 512) - 1;
    up_add(x, y, rx1, ry1);
    if (ex > 1024) up_add(0, y, ex - 1025, ry1);
    if (ey > 512) up_add(x, 0, rx1, ey - 513);
    if (ex > 1024 && ey > 512) up_add(0, 0, ex - 1025, ey - 513);
}

void flush_uploads_if_any(void) {
    if (g_glr.raster_ok && g_glr.up_nrects) flush_cpu_upload();
}

void flush_cpu_upload(void) {
    GlRenderer &r = g_glr;
    if (!r.raster_ok || !r.up_nrects) return;
    // Draws already queued go out before the images change under them.
    flush_batches(SITE_UPLOAD);
    Rect list[16];
    const int n = r.up_nrects;
    for (int i = 0; i < n; i++) list[i] = Rect{r.up_rects[i][0], r.up_rects[i][1], r.up_rects[i][2], r.up_rects[i][3]};
    // The list is copied and emptied before the GL work, so a rectangle added from here on starts
    // a new list.
    r.up_nrects = 0;
    for (int i = 0; i < n; i++) {
        coh_record(1, list[i].x0, list[i].y0, list[i].x1, list[i].y1);
        upload_rect(list[i]);
    }
    const int s = r.hr_scale;
    blit_begin(r.up_tex, s, 0);
    g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < n; i++) {
        const Rect &q = list[i];
        // The scissor is in scaled pixels: at scale 2, columns 10 to 19 give x = 20 and a width of
        // 20.
        g_gl.Scissor(q.x0 * s, q.y0 * s, (q.x1 - q.x0 + 1) * s, (q.y1 - q.y0 + 1) * s);
        // A draw has one stencil reference, so the quad is drawn twice: pass 1 writes 0 and pass 2
        // writes 1 for the pixels the program keeps in that pass.
        for (int pass = 1; pass <= 2; pass++) {
            g_gl.Uniform1i(r.blit_u.stp_pass, pass);
            g_gl.StencilFunc(GL_ALWAYS, pass - 1, 1);
            blit_quad((float)q.x0, (float)q.y0, (float)(q.x1 + 1), (float)(q.y1 + 1));
        }
    }
    blit_end();
    for (int i = 0; i < n; i++)
        hiw_refresh_rect(list[i].x0, list[i].y0, list[i].x1 - list[i].x0 + 1, list[i].y1 - list[i].y0 + 1);
}

void pack_flush(void) {
    hiw_flush_queue();   // queued draws sample the native texture as it was
    GlRenderer &r = g_glr;
    if (!r.pack_dirty.valid) return;
    const DirtyRect d = r.pack_dirty;
    // Cleared before the work starts, from a copy taken above, so a repeated call returns early.
    r.pack_dirty.valid = 0;
    coh_record(6, d.x0, d.y0, d.x1, d.y1);
    const int w = d.x1 - d.x0 + 1, h = d.y1 - d.y0 + 1;
    // Here the words in CPU VRAM are the ones to use, so they are uploaded as they are and the
    // scaled surface is not packed.
    if (r.hd_native_authority) {
        g_gl.ActiveTexture(GL_TEXTURE0);
        g_gl.BindTexture(GL_TEXTURE_2D, r.raw_tex);
        g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, d.x0, d.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                           r.vram + (size_t)d.y0 * 1024 + d.x0);
        g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, r.raw_fbo);
    g_gl.Viewport(0, 0, 1024, 512);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Scissor(d.x0, d.y0, w, h);
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.UseProgram(r.pack_prog);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, r.hr_tex);
    g_gl.Uniform1i(r.pack_u_hr, 0);
    g_gl.Uniform1i(r.pack_u_scale, r.hr_scale);
    g_gl.BindVertexArray(r.empty_vao);
    // Three vertices without attributes drive the pack program; the scissor above confines the
    // result to the dirty rectangle.
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    restore_baseline();
}

namespace {
// Columns [x0, x0 + w) of row range [y0, y1] wrap at the VRAM's right edge.
bool span_meets(const DirtyRect &d, int x0, int w, int y0, int y1) {
    // Last column, inclusive. With x0 = 960 and w = 128 it is 1087, so columns 960 to 1023 are
    // tested and then 0 to 63.
    const int end = x0 + w - 1;
    if (dirty_overlaps(d, x0, y0, end < 1023 ? end : 1023, y1)) return true;
    return end > 1023 && dirty_overlaps(d, 0, y0, end - 1024, y1);
}
}  // namespace

// Packs pending GL output only when the texture page or CLUT about to be sampled overlaps it. A
// page_x of -1 skips the page test.
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    GlRenderer &r = g_glr;
    if (!r.pack_dirty.valid) return;
    bool hit = false;
    if (page_x != -1) {
        // Width in VRAM words of 256 texels: at 4 bits each they take 64 words, at 8 bits 128, at
        // 16 bits 256.
        const int w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        hit = span_meets(r.pack_dirty, page_x, w, page_y, page_y == 0 ? 255 : 511);
    }
    // Only depths 0 and 1 use a CLUT, which is 16 or 256 entries on a single row.
    if (!hit && depth < 2) hit = span_meets(r.pack_dirty, clut_x & 1023, depth == 0 ? 16 : 256, clut_y & 511, clut_y & 511);
    if (!hit) return;
    flush_batches(SITE_PACK_SAMPLING);
    // The rectangle's state is tested again after the batch flush. While fg_drawing is set it
    // stays dirty for a later call.
    if (r.raster_ok && r.pack_dirty.valid && !r.fg_drawing) pack_flush();
}
