// The surfaces a render pass draws on, backed up at its begin and put back at its end: the
// pass rectangle of the scaled surface (colour and stencil), of the raw words and of the CPU
// copy, the rows of the native-wide surface it lies on, every journaled write outside it, and
// the renderer's dirty tracking.
#include <cstring>
#include <vector>

#include "gl_internal.h"
#include "gl_pass.h"
#include "render_pass.h"

namespace {
// The renderer's stale-area bookkeeping as it stood when the pixels were saved. It has to go back
// together with them, or the flags would describe the pass's drawing instead of the restored
// surfaces.
struct DirtyTracking {
    DirtyRect cpu_dirty, pack_dirty, stencil_stale;
    int up_rects[16][5];
    int up_nrects;
    uint64_t present_dirty[32];
    int gpu_dirty, stencil_valid, force_present_remaining, last_present_path;
};

// The backup outlives its pass, so a later begin on the same rectangle can reuse it. The fields
// describe usable content only while valid is 1.
struct SurfaceBackup {
    std::vector<uint16_t> cpu;   // w x h words, grown only
    DirtyTracking dirty{};
    int x = 0, y = 0, w = 0, h = 0, scale = 0, valid = 0;
    GLuint wide = 0;   // the native-wide framebuffer whose rows were saved, 0 none
    int wide_w = 0, wide_scale = 0;
    uint64_t reused = 0;
};
SurfaceBackup s_backup;

// The framebuffers past the journal's entries hold the pass rectangle's backup.
constexpr int kBackupEntry = RENDER_PASS_JOURNAL_ENTRIES;

// The initialiser is positional, so its order must follow the fields of DirtyTracking. The two
// arrays start zeroed and are filled by the copies below.
DirtyTracking take_tracking(const GlRenderer &r) {
    DirtyTracking d{r.cpu_dirty, r.pack_dirty, r.stencil_stale, {}, r.up_nrects, {}, r.gpu_dirty, r.stencil_valid,
                    r.force_present_remaining, r.last_present_path};
    std::memcpy(d.up_rects, r.up_rects, sizeof d.up_rects);
    std::memcpy(d.present_dirty, r.present_dirty, sizeof d.present_dirty);
    return d;
}

void put_tracking(GlRenderer &r, const DirtyTracking &d) {
    r.cpu_dirty = d.cpu_dirty;
    r.pack_dirty = d.pack_dirty;
    r.stencil_stale = d.stencil_stale;
    std::memcpy(r.up_rects, d.up_rects, sizeof d.up_rects);
    r.up_nrects = d.up_nrects;
    std::memcpy(r.present_dirty, d.present_dirty, sizeof d.present_dirty);
    r.gpu_dirty = d.gpu_dirty;
    r.stencil_valid = d.stencil_valid;
    r.force_present_remaining = d.force_present_remaining;
    r.last_present_path = d.last_present_path;
}
}  // namespace

// Returns 1 with the pass active, or 0 with reason set and pass_active unchanged. The rectangle
// may touch the VRAM edge: x 1000 with w 24 ends at 1024 and is accepted, w 25 is refused.
int pass_backup_take(int x, int y, int w, int h, int reuse, const char **reason) {
    GlRenderer &r = g_glr;
    *reason = "";
    if (r.pass_active) return *reason = "gl_active", 0;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return *reason = "rect_range", 0;
    // Queued drawing belongs to the state before the pass, so it must reach the surfaces before
    // they and the tracking are copied. Otherwise the restore would lose it.
    flush_batches(SITE_PASS_BACKUP);
    if (r.raster_ok) flush_uploads_if_any();
    const int s = r.hr_scale;
    int wide_w = 0, wide_h = 0;
    const GLuint wide = wide_surface_framebuffer(x, &wide_w, &wide_h);
    // Only position, size, scale and wide framebuffer are compared, not pixels. The caller's reuse
    // flag has to vouch that the contents have not changed.
    const bool same = s_backup.valid && s_backup.x == x && s_backup.y == y && s_backup.w == w && s_backup.h == h &&
                      s_backup.scale == s && s_backup.wide == wide;
    if (reuse && same) {
        s_backup.reused++;
    } else {
        // Cleared before the first copy and set after the last, so a failure halfway never leaves
        // a mixed backup to be reused.
        s_backup.valid = 0;
        unsigned scaled = 0, raw = 0;
        if (!pass_make_color_fbo(kBackupEntry, 0, w * s, h * s, &scaled)) return *reason = "backup_hr", 0;
        if (!pass_make_color_fbo(kBackupEntry, 1, w, h, &raw)) return *reason = "backup_raw", 0;
        pass_blit(r.hr_fbo, scaled, x * s, y * s, 0, 0, w * s, h * s, 0x4400);
        pass_blit(r.raw_fbo, raw, x, y, 0, 0, w, h, 0x4000);
        s_backup.wide = 0;
        if (wide) {
            // The wide surface covers the 512 VRAM rows, so a height of 2048 gives a scale of 4.
            // Its rows are saved at full width.
            const int ws = wide_h / 512;
            unsigned rows = 0;
            if (!pass_make_color_fbo(kBackupEntry, 2, wide_w, h * ws, &rows)) return *reason = "backup_wide", 0;
            pass_blit(wide, rows, 0, y * ws, 0, 0, wide_w, h * ws, 0x4400);
            s_backup.wide = wide;
            s_backup.wide_w = wide_w;
            s_backup.wide_scale = ws;
        }
        s_backup.cpu.resize((size_t)w * (size_t)h);
        for (int row = 0; row < h; row++)
            std::memcpy(&s_backup.cpu[(size_t)row * (size_t)w], r.vram + (size_t)(y + row) * 1024 + (size_t)x,
                        (size_t)w * 2);
        s_backup.dirty = take_tracking(r);
        s_backup.x = x;
        s_backup.y = y;
        s_backup.w = w;
        s_backup.h = h;
        s_backup.scale = s;
        s_backup.valid = 1;
    }
    r.pass_x = x;
    r.pass_y = y;
    r.pass_w = w;
    r.pass_h = h;
    r.pass_active = 1;
    return 1;
}

// Undoes the journaled writes, then the pass rectangle, then the tracking. A nonzero keep leaves
// the drawn colour on the scaled and wide surfaces, while stencil, raw words and CPU copy still go
// back.
void transaction_restore_ex(int keep) {
    GlRenderer &r = g_glr;
    if (!r.pass_active) return;
    flush_batches(SITE_PASS_BACKUP);
    const int s = r.hr_scale;
    RenderPassJournal *j = r.pj_cpu;
    // Newest entry first, so where writes overlap the oldest saved content lands last. Without a
    // journal the index starts at -1 and the loop is skipped.
    for (int i = j ? render_pass_journal_count(j) - 1 : -1; i >= 0; i--) {
        unsigned scaled = 0, raw = 0;
        if (pass_make_color_fbo(i, 0, j->w[i] * s, j->h[i] * s, &scaled))
            pass_blit(scaled, r.hr_fbo, 0, 0, j->x[i] * s, j->y[i] * s, j->w[i] * s, j->h[i] * s, 0x4400);
        if (pass_make_color_fbo(i, 1, j->w[i], j->h[i], &raw))
            pass_blit(raw, r.raw_fbo, 0, 0, j->x[i], j->y[i], j->w[i], j->h[i], 0x4000);
    }
    if (j) render_pass_journal_rollback(j, r.vram, 1024);
    const SurfaceBackup &b = s_backup;
    unsigned scaled = 0, raw = 0;
    if (pass_make_color_fbo(kBackupEntry, 0, b.w * s, b.h * s, &scaled))
        pass_blit(scaled, r.hr_fbo, 0, 0, b.x * s, b.y * s, b.w * s, b.h * s, keep ? 0x0400 : 0x4400);
    if (pass_make_color_fbo(kBackupEntry, 1, b.w, b.h, &raw)) pass_blit(raw, r.raw_fbo, 0, 0, b.x, b.y, b.w, b.h, 0x4000);
    unsigned rows = 0;
    // The wide surface is looked up again, and its rows are written only if it is still the
    // framebuffer they came from.
    if (b.wide && wide_surface_framebuffer(b.x, nullptr, nullptr) == b.wide &&
        pass_make_color_fbo(kBackupEntry, 2, b.wide_w, b.h * b.wide_scale, &rows)) {
        pass_blit(rows, b.wide, 0, 0, 0, b.y * b.wide_scale, b.wide_w, b.h * b.wide_scale, keep ? 0x0400 : 0x4400);
        present_dirty_rect(0, b.y, 1023, b.y + b.h - 1);   // the wide present reads those rows again
    }
    for (int row = 0; row < b.h; row++)
        std::memcpy(r.vram + (size_t)(b.y + row) * 1024 + (size_t)b.x, &b.cpu[(size_t)row * (size_t)b.w], (size_t)b.w * 2);
    put_tracking(r, b.dirty);
    r.pass_active = 0;
    // The kept picture no longer matches the backup, so the next begin must copy afresh. The tiles
    // are marked after put_tracking, which replaces present_dirty and would erase the mark.
    if (keep) {
        // The picture drawn inside the rectangle stays: only its tiles need composing again.
        s_backup.valid = 0;
        present_dirty_rect(b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
    }
}

uint64_t gl_renderer_pass_backups_reused(void) { return s_backup.reused; }

// Also zeroes the reuse count. The GL framebuffers holding the copies are not deleted here.
void pass_backup_forget(void) { s_backup = SurfaceBackup{}; }
