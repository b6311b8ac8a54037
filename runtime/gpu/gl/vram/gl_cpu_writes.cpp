// CPU-side writes (pokes and transfers) land in CPU VRAM through the software rasteriser and
// are queued for upload; 24-bit display frames stay out of the GPU while they are shown; and
// while a render pass runs, every VRAM write is backed up first or refused.
#include <cstdio>

#include "gl_hold.h"
#include "gl_internal.h"
#include "gpu.h"
#include "gpu_renderer_contexts.h"
#include "sw_renderer.h"

namespace {
const GlPassOps kRunnerOps = {render_pass_vram_policy, render_pass_journal_count, render_pass_journal_add,
                              pass_make_color_fbo, pass_blit};
const GlPassOps *s_pass_ops = &kRunnerOps;
}  // namespace

void gl_pass_ops_set(const GlPassOps *ops) { s_pass_ops = ops ? ops : &kRunnerOps; }

int pass_backup_step(const char *word, int x, int y, int w, int h) {
    GlRenderer &r = g_glr;
    if (!r.pass_active) return 1;
    const GlPassOps &ops = *s_pass_ops;
    int cx = x, cy = y, cw = w, ch = h;
    const int verdict = ops.policy(r.pj_cpu, r.pass_x, r.pass_y, r.pass_w, r.pass_h, 1024, 512, 1, &cx, &cy, &cw, &ch);
    if (verdict == 0) return 1;
    if (verdict == 1) {
        const int i = ops.journal_count(r.pj_cpu);
        const int s = r.hr_scale;
        unsigned scaled = 0, raw = 0;
        if (i <= 63 && ops.make_fbo(i, 0, cw * s, ch * s, &scaled) && ops.make_fbo(i, 1, cw, ch, &raw)) {
            flush_batches(SITE_PASS_BACKUP);
            flush_uploads_if_any();
            if (ops.journal_add(r.pj_cpu, r.vram, 1024, cx, cy, cw, ch) == i) {
                ops.blit(r.hr_fbo, scaled, cx * s, cy * s, 0, 0, cw * s, ch * s, 0x4400);
                ops.blit(r.raw_fbo, raw, cx, cy, 0, 0, cw, ch, 0x4000);
                r.pj_total++;
                return 1;
            }
        }
    }
    if (r.pass_leaks < 8)
        std::fprintf(stderr, "psxzorvek: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", word, cx, cy, cw, ch,
                     r.pass_x, r.pass_y, r.pass_w, r.pass_h);
    r.pass_leaks++;
    return 0;
}

namespace {
struct Band {
    int x, y, w, h;
};

// The VRAM a 24-bit display reads: (3·width + 1) / 2 columns from its origin.
Band display_band(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int bw = (3 * (int)info.width + 1) / 2, bh = (int)info.visible_height;
    return Band{(int)info.x, (int)info.y, bw > 8 ? bw : 8, bh > 1 ? bh : 1};
}

// A transfer of a whole 24-bit frame over the displayed band.
bool withheld(int x, int y, int w, int h) {
    if (!g_glr.depth24_skip_up || !gpu_display_is_depth24() || w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
    const Band b = display_band();
    x &= 1023;
    y &= 511;
    if (x >= b.x + b.w || b.x >= x + w || y >= b.y + b.h || b.y >= y + h) return false;
    const bool frame_rows = h >= b.h - 8 && h <= b.h + 16 && w >= 3 * b.w / 4;
    return frame_rows || (int64_t)w * h >= (int64_t)b.w * b.h / 2;
}
}  // namespace

void depth24_mark_scanout_band(void) {
    const Band b = display_band();
    const int x1 = b.x + b.w - 1 < 1023 ? b.x + b.w - 1 : 1023;
    const int y1 = b.y + b.h - 1 < 511 ? b.y + b.h - 1 : 511;
    if (x1 < b.x || y1 < b.y) return;
    dirty_grow(&g_glr.d24_skip_fb, b.x, b.y, x1, y1);
}

// While the display shows 24-bit colour the CPU copy is the truth. Leaving the mode gives the
// GPU back the band the withheld frames went to, from that copy, so VRAM keeps the frames.
void depth24_upload_policy(void) {
    GlRenderer &r = g_glr;
    if (gpu_display_is_depth24()) {
        if (!r.depth24_skip_up) {
            ensure_cpu();
            flush_uploads_if_any();
            r.d24_skip_fb.valid = 0;
        }
        r.depth24_skip_up = 1;
        return;
    }
    if (!r.depth24_skip_up) return;
    r.depth24_skip_up = 0;
    if (r.raster_ok) {
        if (r.d24_skip_fb.valid) {
            const DirtyRect b = r.d24_skip_fb;
            r.d24_skip_fb.valid = 0;
            flush_batches(SITE_DEPTH24);
            up_add(b.x0, b.y0, b.x1, b.y1);
        }
        flush_uploads_if_any();
    }
    gpu_depth24_upload_span_reset();
    // The pictures held from the 24-bit frames are no longer what the display shows.
    gl_renderer_invalidate_present();
    interp_drop_history();
}

void glb_vram_write(int x, int y, uint16_t value) {
    if (!pass_backup_step("poke", x & 1023, y & 511, 1, 1)) return;
    if (g_glr.raster_ok) depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
    if (!pass_backup_step("upload", x, y, w, h)) return;
    if (g_glr.raster_ok) depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, src);
    if (w <= 0 || h <= 0 || !src) return;
    if (withheld(x, y, w, h)) {
        if (w >= 1024 && h >= 512) {
            up_add_transfer(x, y, w, h);
            g_glr.d24_skip_fb.valid = 0;
        }
        depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(9, x, y, x + w - 1, y + h - 1);
}
