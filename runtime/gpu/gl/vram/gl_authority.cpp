// Which of the three VRAM forms is the truth, the lazy read-back that makes the CPU copy
// current, the read slots (always served from the CPU copy), and the coherence event ring.
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_renderer.h"
#include "gpu_vram_dirty.h"
#include "psx_machine.h"
#include "sw_renderer.h"

// Drawing on the GPU only widens a record of stale CPU pixels through mark_gpu_write; the
// read-back waits until ensure_cpu runs. The read slots reach it through make_cpu_current, which
// settles the 24-bit policy first. ensure_cpu draws what is queued, packs pending changes into raw
// words and copies the recorded rectangle into CPU VRAM. The scaled display read takes its pixels
// from the GPU surface where it can. Read-backs are logged by coh_record in a ring that can be
// polled without a lock, and some kinds of record also mark blocks to be presented again.
static CohEvent s_coh_ring[kCohRing];

// Corners are inclusive and the result is one bounding box, so the gap between two writes counts
// as dirty too: (0,0)-(15,15) grown by (100,0)-(115,15) gives (0,0)-(115,15).
void dirty_grow(DirtyRect *r, int x0, int y0, int x1, int y1) {
    if (!r->valid) {
        *r = DirtyRect{x0, y0, x1, y1, 1};
        return;
    }
    if (x0 < r->x0) r->x0 = x0;
    if (y0 < r->y0) r->y0 = y0;
    if (x1 > r->x1) r->x1 = x1;
    if (y1 > r->y1) r->y1 = y1;
}

bool dirty_overlaps(const DirtyRect &r, int x0, int y0, int x1, int y1) {
    return r.valid && x0 <= r.x1 && r.x0 <= x1 && y0 <= r.y1 && r.y0 <= y1;
}

void present_dirty_all(void) {
    for (uint64_t &row : g_glr.present_dirty) row = ~0ull;
}

// One bit stands for a 16x16 block, 64 to a word and 32 words down: x from 100 to 200 sets bits 6
// to 12. Returns 0 when clipping leaves nothing.
int present_dirty_rect(int x0, int y0, int x1, int y1) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > 1023) x1 = 1023;
    if (y1 > 511) y1 = 511;
    if (x1 < x0 || y1 < y0) return 0;
    uint64_t bits = 0;
    for (int t = x0 / 16; t <= x1 / 16; t++) bits |= 1ull << t;
    for (int row = y0 / 16; row <= y1 / 16; row++) g_glr.present_dirty[row] |= bits;
    return 1;
}

// The sequence is loaded and stored back plus one, not added atomically, so only one thread may
// record at a time.
void coh_record(int kind, int x0, int y0, int x1, int y1) {
    GlRenderer &r = g_glr;
    const uint64_t n = r.coh_seq.load(std::memory_order_relaxed);
    r.coh_begun.store(n + 1, std::memory_order_relaxed);
    // Orders the raised coh_begun before the slot's new bytes, so a reader that copied some of
    // them also sees that the slot was being rewritten.
    std::atomic_thread_fence(std::memory_order_release);
    s_coh_ring[n % kCohRing] =
        CohEvent{(uint32_t)psx_frame_count(), (uint8_t)kind, (int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y1};
    r.coh_seq.store(n + 1, std::memory_order_release);
    // Reads such as a copy's source (3) or a read-back (7) change no picture, so they end here.
    if (kind != 1 && kind != 2 && kind != 4 && kind != 5) return;
    if (present_dirty_rect(x0, y0, x1, y1)) r.probe_dirty_marks++;
}

uint64_t gl_renderer_coh_total(void) { return g_glr.coh_seq.load(std::memory_order_acquire); }

int gl_renderer_coh_get(uint64_t n, uint8_t out[16]) {
    const uint64_t total = g_glr.coh_seq.load(std::memory_order_acquire);
    // Record n can be read until kCohRing newer ones have followed it.
    if (n >= total || total - n > (uint64_t)kCohRing) return 0;
    const CohEvent e = s_coh_ring[n % kCohRing];
    std::atomic_thread_fence(std::memory_order_acquire);
    // A writer that began the record sharing this slot meanwhile may have torn the copy.
    if (g_glr.coh_begun.load(std::memory_order_relaxed) - n > (uint64_t)kCohRing) return 0;
    // Bytes 5, 14 and 15 stay zero; the wider fields are in host byte order.
    std::memset(out, 0, 16);
    std::memcpy(out, &e.frame, 4);
    out[4] = e.kind;
    std::memcpy(out + 6, &e.x0, 2);
    std::memcpy(out + 8, &e.y0, 2);
    std::memcpy(out + 10, &e.x1, 2);
    std::memcpy(out + 12, &e.y1, 2);
    return 1;
}

int cpu_authoritative(void) {
    const GlRenderer &r = g_glr;
    const GlRendererHooks *h = gl_hooks();
    return r.cpu_auth_dual || r.hd_native_authority || r.depth24_skip_up || (h && h->netplay_active && h->netplay_active());
}

void mark_gpu_write(int x0, int y0, int x1, int y1) {
    GlRenderer &r = g_glr;
    // A record made in these modes could outlive them and let a later read-back overwrite CPU
    // words that were the truth.
    if (r.cpu_auth_dual || r.hd_native_authority || r.depth24_skip_up) return;
    dirty_grow(&r.cpu_dirty, x0, y0, x1, y1);
    r.gpu_dirty = 1;
}

void ensure_cpu(void) {
    GlRenderer &r = g_glr;
    if (!r.raster_ok || !r.gpu_dirty) return;
    // Reading now would replace the truth with GPU words, so the pending record is dropped
    // instead.
    if (cpu_authoritative()) {
        r.gpu_dirty = 0;
        r.cpu_dirty.valid = 0;
        return;
    }
    // Drawing the open batch can grow pack_dirty, so the pack has to follow it, and the read below
    // takes the raw words the pack wrote.
    flush_batches(SITE_READ_BACK);
    flush_uploads_if_any();
    if (r.pack_dirty.valid && !r.fg_drawing) pack_flush();
    DirtyRect d = r.cpu_dirty.valid ? r.cpu_dirty : DirtyRect{0, 0, 1023, 511, 1};
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.raw_fbo);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 1024);
    g_gl.ReadPixels(d.x0, d.y0, d.x1 - d.x0 + 1, d.y1 - d.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                    r.vram + (size_t)d.y0 * 1024 + d.x0);
    g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_rows((uint32_t)d.y0, (uint32_t)(d.y1 - d.y0 + 1));
    r.gpu_dirty = 0;
    r.cpu_dirty.valid = 0;
    coh_record(7, d.x0, d.y0, d.x1, d.y1);
}

namespace {
// The policy goes first: on entering 24-bit display it calls ensure_cpu itself before raising
// depth24_skip_up, and once that flag is up ensure_cpu discards pending GPU writes.
void make_cpu_current(void) {
    if (!g_glr.raster_ok) return;
    depth24_upload_policy();
    ensure_cpu();
}

}  // namespace

// Repeats the top three of the five bits below them, so 255 stays 255 and 130 becomes 16, then
// 132. Red lands in bits 16 to 23.
uint32_t gl_host_pixel(const uint8_t *rgba) {
    uint32_t out = 0xFF000000u;
    for (int ch = 0; ch < 3; ch++) {
        const uint32_t k = rgba[ch] >> 3;
        out |= ((k << 3) | (k >> 2)) << (16 - 8 * ch);
    }
    return out;
}

uint16_t glb_vram_read(int x, int y) {
    make_cpu_current();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
    make_cpu_current();
    sw_vram_transfer_out(x, y, w, h, dst);
}

int glb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    make_cpu_current();
    return sw_render_display(out, pitch_bytes, x, y, w, h);
}

// The displayed area at the internal scale, read from the scaled surface: each channel taken
// back to its five bits and widened as the software picture is. Areas that wrap at the VRAM
// edge, and a renderer without its surfaces, give the software rasteriser's picture.
int glb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    GlRenderer &r = g_glr;
    const int s = r.out_scale;
    if (!r.raster_ok || s <= 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512)
        return glb_render_display(out, pitch_bytes, x, y, w, h);
    if (!out || w <= 0 || h <= 0) return 0;
    depth24_upload_policy();
    flush_batches(SITE_READ_BACK);
    flush_uploads_if_any();
    // In window mode the picture is the tile's; a display no tile holds is the 1x picture.
    const HiwTile *tile = r.hiw ? hiw_ensure(x, x + w) : nullptr;
    if (r.hiw && !tile) return glb_render_display(out, pitch_bytes, x, y, w, h);
    const int ow = w * s, oh = h * s;
    uint8_t *rgba = static_cast<uint8_t *>(std::malloc((size_t)ow * oh * 4));
    if (!rgba) return 0;
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, tile ? tile->framebuffer : r.hr_fbo);
    // A tile's surface starts at its own x0: with x 320, x0 256 and scale 4 the read begins at
    // column 256.
    g_gl.ReadPixels((x - (tile ? tile->x0 : 0)) * s, y * s, ow, oh, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int i = 0; i < oh; i++) {
        uint32_t *dst = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + (ptrdiff_t)i * pitch_bytes);
        const uint8_t *src = rgba + (size_t)i * ow * 4;
        for (int j = 0; j < ow; j++) dst[j] = gl_host_pixel(src + 4 * j);
    }
    std::free(rgba);
    coh_record(8, x, y, x + w - 1, y + h - 1);
    return ow * oh;
}
