// The OpenGL renderer's side of a render pass: whether a pass can run now, the begin that checks
// the pass rectangle and the frame's generation and backs the surfaces up, the end that captures
// the picture and restores, local views that keep theirs, the check that the restore put every
// surface back, and the cost samples planning reads. Main thread; while the render thread holds
// the context each entry point borrows it first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl_hold.h"
#include "gl_internal.h"
#include "gl_pass.h"
#include "gl_present_internal.h"
#include "gl_rth_internal.h"
#include "gpu.h"

namespace {
// Runs four kinds of pass through one shared begin, which checks that the kind can run, flushes
// queued work, opens or checks the generation of a plain pass and takes the backup. The matching
// end flushes again, captures or keeps the picture and restores. A begin is refused while a pass
// is active, so each successful one needs its end before the next. s_diag is rebuilt by each begin
// and holds the reason of a refusal, while s_local marks a pass that gl_renderer_local_view_end
// may finish.
RenderPassJournal s_journal{};
RenderPassBeginDiag s_diag{};
int s_refuse = -1;   // PSX_RENDER_PASS_REFUSE, read once; the debug switch sets it
int s_local = 0;
int s_verified = 1;
// Taken at the begin, so pass_allocated_since_begin can tell a pass that had to make GL objects
// from one that reused them.
uint64_t s_allocs_at_begin = 0;

// Verification: the pass rectangle of the scaled and raw surfaces and the CPU copy's hash at the
// begin.
struct Before {
    std::vector<uint8_t> scaled, raw;
    uint64_t hash = 0;
    int have = 0;
} s_before;

// Unset, empty or starting with 0 means off. The value -1 stands for not read yet, so the
// environment and the message are handled once.
int forced_refusal(void) {
    if (s_refuse < 0) {
        const char *v = std::getenv("PSX_RENDER_PASS_REFUSE");
        s_refuse = v && v[0] && v[0] != '0';
        if (s_refuse) std::fprintf(stderr, "psxzorvek: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return s_refuse;
}

bool display_24bit(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.depth24 != 0;
}

int not_ready(void) {
    const GlRenderer &r = g_glr;
    return !r.have_ctx || !r.raster_ok || !r.hr_fbo;
}

// bytes is the size of one pixel in the given format. Alignment 1 keeps rows tight: 321 raw pixels
// are 642 bytes, which alignment 4 would pad to 644, past the end of out.
void read_rect(GLuint fbo, int x, int y, int w, int h, GLenum format, GLenum type, size_t bytes, std::vector<uint8_t> &out) {
    out.resize((size_t)w * (size_t)h * bytes);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl.ReadPixels(x, y, w, h, format, type, out.data());
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
}

// The scaled surface is read at the pass rectangle times the scale, the raw one at the rectangle
// itself. Queued tile draws are flushed first so that both reads include them.
void read_surfaces(std::vector<uint8_t> &scaled, std::vector<uint8_t> &raw) {
    const GlRenderer &r = g_glr;
    const int s = r.hr_scale;
    hiw_flush_queue();
    read_rect(r.hr_fbo, r.pass_x * s, r.pass_y * s, r.pass_w * s, r.pass_h * s, GL_RGBA, GL_UNSIGNED_BYTE, 4, scaled);
    read_rect(r.raw_fbo, r.pass_x, r.pass_y, r.pass_w, r.pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, raw);
}

// Restores the surfaces; with verification on, a plain restore is compared with the begin.
void restore(int keep) {
    transaction_restore_ex(keep);
    s_local = 0;
    // A kept picture is meant to differ from the begin, so nothing is compared; 1 therefore also
    // means not checked.
    if (keep || !render_pass_verification_enabled()) {
        s_verified = 1;
        return;
    }
    std::vector<uint8_t> scaled, raw;
    GlRenderer &r = g_glr;
    r.pass_active = 1;   // the rectangle read back is the pass's
    read_surfaces(scaled, raw);
    r.pass_active = 0;
    s_verified = s_before.have && scaled == s_before.scaled && raw == s_before.raw && render_pass_vram_hash(r.vram) == s_before.hash;
}

// The plain pass's generation step; 0 with the reason when refused.
int generation_step(int slot, int x, int y, int w, int h, int open_generation, uint32_t period) {
    const GlRenderer &r = g_glr;
    const int s = r.hr_scale;
    // The part of the pass rectangle to capture, in unscaled units; a present crop narrows it
    // below.
    int cap[4] = {x, y, w, h};
    // The blender shows the native-wide surface of the display at x: the whole surface's rows.
    int wide_w = 0, wide_h = 0;
    const int path = s_diag.source_path == 1 && wide_surface_framebuffer(x, &wide_w, &wide_h) ? 1 : 0;
    s_diag.wide = path;
    if (path) {
        s_diag.requested_w = wide_w;
        // wide_h / 512 is the surface's scale: 2048 rows give 4, so a pass 240 high asks for 960
        // rows.
        s_diag.requested_h = wide_h / 512 * h;
    } else {
        int crop[4];
        // The crop is relative to the pass corner: x = 320 with a crop of 304 from 8 captures
        // columns 328 to 631.
        if (gl_present_crop(crop)) {
            cap[0] = x + crop[0];
            cap[1] = y + crop[1];
            cap[2] = crop[2];
            cap[3] = crop[3];
            if (cap[0] < x || cap[1] < y || cap[0] + cap[2] > x + w || cap[1] + cap[3] > y + h)
                return s_diag.reason = "present_crop", 0;
        }
        s_diag.requested_w = s * cap[2];
        s_diag.requested_h = s * cap[3];
    }
    if (open_generation) {
        // pass_gen_present shows only generations of the history's size, so one of another size
        // would be captured for nothing.
        if (s_diag.requested_w != s_diag.capture_w || s_diag.requested_h != s_diag.capture_h)
            return s_diag.reason = "capture_size", 0;
        const int pass[4] = {x, y, w, h};
        const char *resource = nullptr;
        if (!pass_gen_open(slot, cap, pass, s_diag.requested_w, s_diag.requested_h, path, period, pass_gen_flip_shown(),
                           &resource)) {
            s_diag.resource = resource;
            return s_diag.reason = "generation_reserve", 0;
        }
    } else {
        const PassGeneration g = pass_gen_slot(slot);
        // A later pass must find its generation still open, not yet promoted and made for the same
        // rectangle; otherwise its image would join pictures of another frame or place.
        if (!g.open || g.promoted || g.pass[0] != x || g.pass[1] != y || g.pass[2] != w || g.pass[3] != h)
            return s_diag.reason = "generation_state", 0;
    }
    const PassGeneration g = pass_gen_slot(slot);
    std::memcpy(s_diag.generation_rect, g.cap, sizeof g.cap);
    return 1;
}

int unavailable_of(int kind) {
    switch (kind) {
    case RENDER_PASS_KIND_PLAIN: return gl_renderer_pass_unavailable();
    case RENDER_PASS_KIND_LOCAL: return gl_renderer_local_view_unavailable();
    case RENDER_PASS_KIND_PAIR: return gl_renderer_local_pair_unavailable();
    default: return gl_renderer_stereo_unavailable();
    }
}

// Returns 1 with the backup taken, or 0 with s_diag.reason set. The order matters: earlier draws
// are flushed, then a new generation captures image 0, then the surfaces are backed up, all before
// the pass draws anything.
int begin(int kind, int x, int y, int w, int h, int open_generation, uint32_t period, int reuse) {
    rth_borrow("pass_begin");
    GlRenderer &r = g_glr;
    s_diag = RenderPassBeginDiag{};
    const int status = unavailable_of(kind);
    const GlInterpHistory hist = interp_history();
    s_diag.status = (uint32_t)status;
    s_diag.active = r.pass_active;
    s_diag.open_gen = open_generation;
    s_diag.hr_scale = r.hr_scale;
    s_diag.out_scale = r.out_scale;
    s_diag.source_path = hist.path;
    s_diag.capture_w = hist.w;
    s_diag.capture_h = hist.h;
    const int plain = kind == RENDER_PASS_KIND_PLAIN;
    // A new slot is chosen only when this begin passes the first checks. A begin refused because a
    // pass is running thus leaves s_write alone, and the running pass still adds its image to its
    // own slot.
    const int slot = plain ? pass_gen_write_slot(open_generation && status == 0 && !r.pass_active) : -1;
    if (plain) {
        const PassGeneration g = pass_gen_slot(slot);
        s_diag.generation = slot;
        s_diag.valid = (int)g.open;
        s_diag.promoted = (int)g.promoted;
        std::memcpy(s_diag.generation_rect, g.cap, sizeof g.cap);
    }
    if (status) return s_diag.reason = "gl_status", 0;
    if (r.pass_active) return s_diag.reason = "gl_active", 0;
    // The rectangle must lie within 1024 x 512: x = 960 with w = 128 ends at 1088 and is refused.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return s_diag.reason = "rect_range", 0;
    // Noted before the generation and backup steps, so textures made there count as this pass's
    // allocations.
    s_allocs_at_begin = r.pass_allocs;
    // Draws queued before the pass belong to the guest's picture. Left queued, they would miss the
    // capture and the backup, and the restore would wipe them out.
    flush_batches(SITE_PASS_BACKUP);
    if (r.raster_ok) flush_uploads_if_any();
    if (plain && !generation_step(slot, x, y, w, h, open_generation, period)) return 0;
    const char *reason = nullptr;
    r.pj_cpu = &s_journal;
    drain_gl_errors();
    if (!pass_backup_take(x, y, w, h, reuse, &reason)) {
        s_diag.reason = s_diag.resource = reason;
        s_diag.gl_error = g_gl.GetError();
        s_diag.fbo_status = r.last_fbo_status;
        // Closes the generation this begin has just opened, since no pass will fill it. One opened
        // by an earlier pass keeps the images it has.
        if (plain && open_generation) interp_pass_gens()->slot[slot] = GlPassGen{};
        return 0;
    }
    // A pair counts as local only under cpu_auth_dual; otherwise gl_renderer_local_view_end
    // refuses it.
    s_local = kind == RENDER_PASS_KIND_LOCAL ? 1 : kind == RENDER_PASS_KIND_PAIR ? r.cpu_auth_dual : 0;
    s_before.have = 0;
    if (render_pass_verification_enabled()) {
        read_surfaces(s_before.scaled, s_before.raw);
        s_before.hash = render_pass_vram_hash(r.vram);
        s_before.have = 1;
    }
    return 1;
}

void diag_out(RenderPassBeginDiag *out) {
    if (out) *out = s_diag;
}

int plain_begin(int x, int y, int w, int h, int open_generation, uint32_t period, int reuse) {
    return gl_renderer_pass_begin(x, y, w, h, open_generation, period, reuse);
}

uint32_t plan(uint32_t period, uint32_t offset, uint32_t *phases, uint32_t capacity, uint32_t *wanted) {
    return gl_renderer_pass_plan(period, offset, phases, capacity, wanted);
}

// Filled by position, so the entries must follow the member order of RenderPassRenderer.
const RenderPassRenderer kGlSide = {
    unavailable_of,
    plain_begin,
    gl_renderer_pass_end,
    gl_renderer_local_view_begin,
    gl_renderer_local_view_end,
    diag_out,
    gl_renderer_pass_leaks,
    gl_renderer_pass_verify_vram,
    gl_renderer_pass_note_cost,
    gl_renderer_pass_service_presents,
    plan,
    gl_renderer_pass_set_flip_shown,
};
}  // namespace

const RenderPassRenderer *gl_pass_renderer(void) { return &kGlSide; }

int gl_renderer_pass_unavailable(void) {
    const GlRenderer &r = g_glr;
    const GlBlendFacts b = interp_blend_facts();
    if (!r.have_ctx || !r.raster_ok || !b.enabled || b.suspended || interp_source() != 1 || !(b.source_hz > 0))
        return RENDER_PASS_RENDERER_NOT_READY;
    if ((r.cpu_auth_dual && !render_pass_netplay_enabled()) || forced_refusal() || r.hiw)
        return RENDER_PASS_RENDERER_REFUSED;
    // The capture size comes from the blender's history, so a plain pass waits until that holds a
    // picture.
    if (interp_history().valid <= 0) return RENDER_PASS_BUSY;
    return RENDER_PASS_READY;
}

int gl_renderer_local_view_unavailable(void) {
    const GlRenderer &r = g_glr;
    if (not_ready() || display_24bit()) return RENDER_PASS_RENDERER_NOT_READY;
    // Unlike the plain and stereo passes, a local view requires cpu_auth_dual.
    if (!r.cpu_auth_dual || r.hiw || forced_refusal()) return RENDER_PASS_RENDERER_REFUSED;
    return RENDER_PASS_READY;
}

int gl_renderer_local_pair_unavailable(void) {
    const GlRenderer &r = g_glr;
    if (not_ready() || display_24bit()) return RENDER_PASS_RENDERER_NOT_READY;
    if (r.hd_native_authority || r.hiw || forced_refusal()) return RENDER_PASS_RENDERER_REFUSED;
    return RENDER_PASS_READY;
}

int gl_renderer_stereo_unavailable(void) {
    const GlRenderer &r = g_glr;
    // While the render thread is recording, the display's colour depth is not asked for.
    if (not_ready() || (!rth_recording() && display_24bit())) return RENDER_PASS_RENDERER_NOT_READY;
    if (r.cpu_auth_dual || r.hd_native_authority || r.hiw || wide_surface_count() > 0 || forced_refusal())
        return RENDER_PASS_RENDERER_REFUSED;
    return RENDER_PASS_READY;
}

int gl_renderer_pass_ready(void) { return gl_renderer_pass_unavailable() == RENDER_PASS_READY; }

// Overrides the environment setting from now on and returns the new state, 0 or 1.
int gl_renderer_pass_force_refuse(int on) {
    forced_refusal();
    return s_refuse = on ? 1 : 0;
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, uint32_t plan_period, int reuse) {
    return begin(RENDER_PASS_KIND_PLAIN, x, y, w, h, open_generation, plan_period, reuse);
}

int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    return begin(RENDER_PASS_KIND_LOCAL, x, y, w, h, 0, 0, 0);
}

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    if (!begin(RENDER_PASS_KIND_EYE, x, y, w, h, 0, 0, reuse)) return 0;
    gl_stereo_note_begin(x, y, w, h);
    return 1;
}

int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse) {
    rth_borrow("local_pair_begin");
    // Skipped when the begin would be refused anyway; otherwise done before the backup is taken.
    if (!g_glr.pass_active && gl_renderer_local_pair_unavailable() == RENDER_PASS_READY) ensure_cpu();
    if (!begin(RENDER_PASS_KIND_PAIR, x, y, w, h, 0, 0, reuse)) return 0;
    gl_stereo_note_begin(x, y, w, h);
    return 1;
}

// The order is flush, capture, restore: an image taken before the flush would lack the last draws,
// and one taken after the restore would show the guest's picture. With ok 0 or phase 0 no image is
// added, but the surfaces are still restored.
void gl_renderer_pass_end(uint32_t alpha_q16, int ok) {
    rth_borrow("pass_end");
    if (!g_glr.pass_active) return;
    flush_batches(SITE_PASS_BACKUP);
    flush_uploads_if_any();
    if (ok && alpha_q16 > 0) pass_gen_add_image(pass_gen_write_slot(0), alpha_q16);
    restore(0);
}

// Returns 0 and leaves the pass active when it isn't a local one. A nonzero ok keeps the drawn
// picture, 0 restores the earlier one.
int gl_renderer_local_view_end(int ok) {
    rth_borrow("local_view_end");
    if (!g_glr.pass_active || !s_local) return 0;
    flush_batches(SITE_PASS_BACKUP);
    flush_uploads_if_any();
    restore(ok ? 1 : 0);
    return 1;
}

void gl_renderer_pass_begin_diag(RenderPassBeginDiag *out) { diag_out(out); }
uint64_t gl_renderer_pass_leaks(void) { return g_glr.pass_leaks; }
int gl_renderer_pass_verify_vram(void) { return s_verified; }
// The debug server's render-pass statistics (writes journaled outside pass rectangles).
uint64_t gl_renderer_pass_journaled(void) { return g_glr.pj_total; }

int pass_allocated_since_begin(void) { return g_glr.pass_allocs != s_allocs_at_begin; }

void gl_renderer_pass_diag(GlPassDiag *out) {
    if (!out) return;
    // Must come first, because it overwrites the whole record, including the cost fields set next.
    pass_gen_diag(out);
    out->cost_us = pass_cost_estimate_us();
    out->cost_rewarms = pass_cost_rewarms();
}

void gl_pass_release(int context_current) {
    // Detached before the journal is freed, so the renderer keeps no pointer into released memory;
    // another journal's pointer is left alone.
    if (g_glr.pj_cpu == &s_journal) g_glr.pj_cpu = nullptr;
    render_pass_journal_free(&s_journal);
    pass_gens_release(context_current);
    pass_backup_forget();
    s_before = Before{};
    s_local = 0;
}
