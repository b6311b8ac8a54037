// A generated frame drawn by replay: the source list's records run again into frame
// generation's own surface, each triangle at its generated position, then presented the way the
// held real present was (its overlays too). The scaled VRAM surface and every piece of drawing
// state the real frames rely on are left as they were.
#include <cmath>
#include <cstring>
#include <vector>

#include "gl_frame_gen_internal.h"
#include "gpu_hd_textures.h"
#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gl_swap.h"
#include "gpu_services.h"

namespace {

uint64_t s_region_copies = 0;   // real regions copied under generated frames

// The drawing state a replay changes, put back afterwards.
struct Saved {
    int semi_en, semi_mode, mask_set, mask_check, tw[4], mod[4], area[4], off[2], dither;
    int pc_valid, pq_valid, pz_valid, uv_valid, depth_used, depth_need_clear, stencil_valid, gpu_dirty;
    int force_present;
    DirtyRect pack_dirty, stencil_stale, cpu_dirty;
    uint64_t present_dirty[32];
};

Saved save(void) {
    const GlRenderer &r = g_glr;
    Saved s{};
    s.semi_en = r.semi_en;
    s.semi_mode = r.semi_mode;
    s.mask_set = r.mask_set;
    s.mask_check = r.mask_check;
    const int tw[4] = {r.tw_mask_x, r.tw_mask_y, r.tw_off_x, r.tw_off_y}, mod[4] = {r.mod_r, r.mod_g, r.mod_b, r.mod_raw};
    const int area[4] = {r.area_x1, r.area_y1, r.area_x2, r.area_y2};
    std::memcpy(s.tw, tw, sizeof tw);
    std::memcpy(s.mod, mod, sizeof mod);
    std::memcpy(s.area, area, sizeof area);
    s.off[0] = r.off_x;
    s.off[1] = r.off_y;
    s.dither = r.dither_bit;
    s.pc_valid = r.pc_valid;
    s.pq_valid = r.pq_valid;
    s.pz_valid = r.pz_valid;
    s.uv_valid = r.projected_uv_valid;
    s.depth_used = r.depth_used;
    s.depth_need_clear = r.depth_need_clear;
    s.stencil_valid = r.stencil_valid;
    s.gpu_dirty = r.gpu_dirty;
    s.force_present = r.force_present_remaining;
    s.pack_dirty = r.pack_dirty;
    s.stencil_stale = r.stencil_stale;
    s.cpu_dirty = r.cpu_dirty;
    std::memcpy(s.present_dirty, r.present_dirty, sizeof s.present_dirty);
    return s;
}

void set_words(const int32_t *w) {
    GlRenderer &r = g_glr;
    r.semi_en = w[0];
    r.semi_mode = w[1] & 3;
    GL_BACKEND.set_mask_bits(w[2], w[3]);
    r.tw_mask_x = w[4];
    r.tw_mask_y = w[5];
    r.tw_off_x = w[6];
    r.tw_off_y = w[7];
    r.mod_r = w[8];
    r.mod_g = w[9];
    r.mod_b = w[10];
    r.mod_raw = w[11];
    GL_BACKEND.set_draw_area(w[12], w[13], w[14], w[15]);
    GL_BACKEND.set_draw_offset(w[16], w[17]);
}

void restore(const Saved &s) {
    GlRenderer &r = g_glr;
    const int32_t w[FG_STATE_WORDS] = {s.semi_en, s.semi_mode, s.mask_set, s.mask_check, s.tw[0], s.tw[1], s.tw[2],
                                       s.tw[3], s.mod[0], s.mod[1], s.mod[2], s.mod[3], s.area[0], s.area[1],
                                       s.area[2], s.area[3], s.off[0], s.off[1]};
    set_words(w);
    r.dither_bit = s.dither;
    r.pc_valid = s.pc_valid;
    r.pq_valid = s.pq_valid;
    r.pz_valid = s.pz_valid;
    r.projected_uv_valid = s.uv_valid;
    r.depth_used = s.depth_used;
    r.depth_need_clear = s.depth_need_clear;
    r.stencil_valid = s.stencil_valid;
    r.gpu_dirty = s.gpu_dirty;
    r.force_present_remaining = s.force_present;
    r.pack_dirty = s.pack_dirty;
    r.stencil_stale = s.stencil_stale;
    r.cpu_dirty = s.cpu_dirty;
    std::memcpy(r.present_dirty, s.present_dirty, sizeof s.present_dirty);
}

void clear_precise(void) {
    GlRenderer &r = g_glr;
    r.pc_valid = r.pq_valid = r.projected_uv_valid = r.pz_valid = 0;
}

// RthWords per vertex of the four integer triangle records.
int stride_of(int op) {
    switch (op) {
    case RTH_FLAT_TRIANGLE: return 2;
    case RTH_GOURAUD_TRIANGLE: return 3;
    case RTH_TEXTURED_TRIANGLE: return 4;
    case RTH_SHADED_TEXTURED_TRIANGLE: return 5;
    default: return 0;
    }
}

void draw_integer_triangle(int op, const RthWords &a, const int x[3], const int y[3]) {
    const GpuBackend &b = GL_BACKEND;
    switch (op) {
    case RTH_FLAT_TRIANGLE: b.draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], a.h(6)); break;
    case RTH_GOURAUD_TRIANGLE:
        b.draw_gouraud_triangle(x[0], y[0], a.h(2), x[1], y[1], a.h(5), x[2], y[2], a.h(8));
        break;
    case RTH_TEXTURED_TRIANGLE:
        b.draw_textured_triangle(x[0], y[0], a.i(2), a.i(3), x[1], y[1], a.i(6), a.i(7), x[2], y[2], a.i(10), a.i(11),
                                 a.h(12), a.h(13), a.h(14));
        break;
    default:
        b.draw_shaded_textured_triangle(x[0], y[0], a.i(2), a.i(3), a.u(4), x[1], y[1], a.i(7), a.i(8), a.u(9), x[2],
                                        y[2], a.i(12), a.i(13), a.u(14), a.h(15), a.h(16), a.h(17), a.i(18));
        break;
    }
}

// One triangle at its generated position P (display origin added); 1 when drawn.
int draw_triangle(int op, const void *payload, const float px[3], const float py[3]) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(px[k]) || !std::isfinite(py[k])) return 0;   // a NaN never reaches an int
    if (op == RTH_PROJECTED_TRIANGLE) {
        double v[3][8];
        std::memcpy(v, payload, sizeof v);
        for (int k = 0; k < 3; ++k) {
            v[k][0] = px[k];
            v[k][1] = py[k];
        }
        const RthWords a{static_cast<const uint32_t *>(payload)};
        gl_renderer_draw_projected_triangle(v, a.i(48), a.i(49), a.i(50), a.i(51), a.i(52), a.i(53));
        return 1;
    }
    int x[3], y[3];
    bool whole = !g_glr.pz_valid;
    for (int k = 0; k < 3; ++k) {
        x[k] = (int)std::floor(px[k] + 0.5f);
        y[k] = (int)std::floor(py[k] + 0.5f);
        whole = whole && (float)x[k] == px[k] && (float)y[k] == py[k];
    }
    GlRenderer &r = g_glr;
    if (!whole) {
        r.pc_valid = 1;
        for (int k = 0; k < 3; ++k) {
            r.pc_x[k] = (float)(std::nearbyint((double)px[k] * 65536.0) / 65536.0);
            r.pc_y[k] = (float)(std::nearbyint((double)py[k] * 65536.0) / 65536.0);
        }
    }
    draw_integer_triangle(op, RthWords{static_cast<const uint32_t *>(payload)}, x, y);
    return 1;
}

// The positions of one recorded triangle, display origin added; 0: skipped.
int triangle_position(const FgList &l, const FgDrawJob &job, FgCarScan &cars, uint32_t pi, int op, const RthWords &a,
                      float px[3], float py[3]) {
    const FgPrim &p = l.prims.p[pi];
    if (!job.objects_only && !job.px && op != RTH_PROJECTED_TRIANGLE) {   // recorded: the record's own
        const int st = stride_of(op);
        for (int k = 0; k < 3; ++k) px[k] = (float)a.i(k * st), py[k] = (float)a.i(k * st + 1);
        return 1;
    }
    if (!job.objects_only || (job.px && job.needle && job.needle[pi])) {
        for (int k = 0; k < 3; ++k) {
            px[k] = (job.px ? job.px[3 * pi + k] : p.sx[k]) + (float)l.x;
            py[k] = (job.py ? job.py[3 * pi + k] : p.sy[k]) + (float)l.y;
        }
        return 1;
    }
    const int textured = op == RTH_TEXTURED_TRIANGLE || op == RTH_SHADED_TEXTURED_TRIANGLE || op == RTH_PROJECTED_TRIANGLE;
    if (!fg_car_position(&cars, &l.prims, job.marks, job.fit, pi, textured, (float)job.t, px, py)) return 0;
    for (int k = 0; k < 3; ++k) px[k] += (float)l.x, py[k] += (float)l.y;
    return 1;
}

}  // namespace

// The list's records over the current target: in full replay over the copied real frame, in
// objects-only replay only the needles and cars over the reprojected one.
void gl_fg_replay_list(const FgList &l, const FgDrawJob &job, const GlFgWide &wide) {
    GlRenderer &r = g_glr;
    gpu_hd_textures_suppress_dumps(1);   // drawn again, not new textures
    set_words(l.state);
    clear_precise();
    gl_fg_wide_start(l, wide);
    const GpuBackend &b = GL_BACKEND;
    const int full = !job.objects_only;
    int drawn = 0;
    FgCarScan cars{};
    for (uint32_t e = 0; e < l.count; ++e) {
        const uint8_t *rec = l.bytes + l.offsets[e];
        uint16_t op;
        std::memcpy(&op, rec, 2);
        const void *payload = rec + 8;
        const RthWords a{static_cast<const uint32_t *>(payload)};
        const int overlap = full && l.x <= r.area_x2 && l.x + l.w > r.area_x1 && l.y <= r.area_y2 && l.y + l.h > r.area_y1;
        switch (op) {
        case RTH_SEMI:
            r.semi_en = a.i(0) != 0;
            r.semi_mode = a.i(1) & 3;
            break;
        case RTH_MASK_BITS: b.set_mask_bits(a.i(0), a.i(1)); break;
        case RTH_TEXTURE_WINDOW:
            r.tw_mask_x = (int)(a.u(0) & 31);
            r.tw_mask_y = (int)(a.u(0) >> 5 & 31);
            r.tw_off_x = (int)(a.u(0) >> 10 & 31);
            r.tw_off_y = (int)(a.u(0) >> 15 & 31);
            break;
        case RTH_COLOR_MODULATION:
            r.mod_r = a.i(0);
            r.mod_g = a.i(1);
            r.mod_b = a.i(2);
            r.mod_raw = a.i(3);
            break;
        case RTH_PERSPECTIVE_TRIANGLE:
            r.pq_valid = a.i(0) && a.f(1) > 0 && a.f(2) > 0 && a.f(3) > 0;
            for (int k = 0; k < 3; ++k) r.pq[k] = a.f(1 + k);
            break;
        case RTH_DEPTH_TRIANGLE:
            r.pz_valid = a.i(0) && a.f(1) > 0 && a.f(2) > 0 && a.f(3) > 0;
            for (int k = 0; k < 3; ++k) r.pz[k] = a.f(1 + k);
            break;
        case RTH_FILL:   // the frame's own clear, before anything is drawn, stays the real frame's
            if (full && drawn && a.i(0) < l.x + l.w && l.x < a.i(0) + a.i(2) && a.i(1) < l.y + l.h && l.y < a.i(1) + a.i(3))
                b.fill_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4));
            break;
        case RTH_FLAT_TRIANGLE:
        case RTH_GOURAUD_TRIANGLE:
        case RTH_TEXTURED_TRIANGLE:
        case RTH_SHADED_TEXTURED_TRIANGLE:
        case RTH_PROJECTED_TRIANGLE: {
            const uint32_t pi = l.map && e < l.map_cap ? l.map[e] : 0xFFFFFFFFu;
            if (pi == 0xFFFFFFFFu || pi >= l.prims.count) {
                clear_precise();
                break;
            }
            float px[3], py[3];
            if (!triangle_position(l, job, cars, pi, op, a, px, py)) break;
            drawn |= draw_triangle(op, payload, px, py);
            clear_precise();
            break;
        }
        case RTH_FLAT_RECT:
            if (overlap) b.draw_flat_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4)), drawn = 1;
            break;
        case RTH_TEXTURED_RECT:
            if (overlap) b.draw_textured_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.h(6), a.h(7), a.h(8)), drawn = 1;
            break;
        case RTH_TEXTURED_RECT_SCALED:
            if (overlap)
                b.draw_textured_rect_scaled(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.h(8),
                                            a.h(9), a.h(10)),
                    drawn = 1;
            break;
        case RTH_LINE:
            if (overlap) b.draw_line(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4)), drawn = 1;
            break;
        case RTH_SHADED_LINE:
            if (overlap) b.draw_shaded_line(a.i(0), a.i(1), a.h(2), a.i(3), a.i(4), a.h(5)), drawn = 1;
            break;
        case RTH_DRAW_AREA: b.set_draw_area(a.i(0), a.i(1), a.i(2), a.i(3)); break;
        case RTH_DRAW_OFFSET: b.set_draw_offset(a.i(0), a.i(1)); break;
        case RTH_DITHER: r.dither_bit = a.i(0) != 0; break;
        default: gl_fg_wide_op(op, a.w, l, wide, full); break;
        }
    }
    flush_batches(SITE_FRAME_GEN);
    if (r.hiw) hiw_flush_queue();
    gpu_hd_textures_suppress_dumps(0);
}

namespace {

std::vector<uint8_t> s_present;   // the held present, pointed at the source list's buffer
std::vector<float> s_obj_x, s_obj_y;   // the objects' replay positions: recorded, the HUD moved

void blit(GLuint from, GLuint to, int x, int from_y, int y, int w, int h, GLbitfield what) {
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BlitFramebuffer(x, from_y, x + w, from_y + h, x, y, x + w, y + h, what, GL_NEAREST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void swap_surfaces(GlFgSurface &fg) {
    GlRenderer &r = g_glr;
    std::swap(r.hr_fbo, fg.fbo);
    std::swap(r.hr_tex, fg.tex);
    std::swap(r.hr_rb, fg.rb);
}

// The strips go where the frame is shown from: the exchanged wide surface of a wide list, else
// the scaled surface (the surfaces are exchanged: fg holds the real frame now).
void copy_strips(const FgDrawJob &job, const FgList &src, const GlFgSurface &fg, const GlFgWide &wide, int y0,
                 int real_y0, int rows) {
    if (wide.exchanged) {
        const GlFgSurface *fw = gl_fg_wide_surface();
        int pw = 0, ph = 0;
        const GLuint gen = wide_surface_framebuffer(src.x, &pw, &ph);
        gl_fg_copy_border_strips(job, {fw->fbo, gen, fw->scale, src.wide_off, y0, real_y0, src.w, rows, src.wide_off});
        return;
    }
    gl_fg_copy_border_strips(job, {fg.fbo, g_glr.hr_fbo, g_glr.hr_scale, src.x, y0, real_y0, src.w, rows, 0});
}

// The objects-only replay over a reprojected frame: needles at their HUD-moved positions (when
// there is a needle flag for every primitive), cars where they stand at t.
void replay_objects(const FgList &src, const FgDrawJob &job, const GlFgWide &wide) {
    FgDrawJob o = job;
    o.objects_only = 1;
    o.needle = rp_needles(&o.needle_n);
    o.px = o.py = nullptr;
    const FgList *other = fg_list(job.other);
    const uint32_t n = src.prims.count;
    if (o.needle && o.needle_n == n && other) {
        s_obj_x.resize(3 * (size_t)n);
        s_obj_y.resize(3 * (size_t)n);
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) s_obj_x[3 * i + k] = src.prims.p[i].sx[k], s_obj_y[3 * i + k] = src.prims.p[i].sy[k];
        fg_hud_lerp(&src.prims, &other->prims, 1.0 - job.t, s_obj_x.data(), s_obj_y.data(), 24.0f);
        o.px = s_obj_x.data();
        o.py = s_obj_y.data();
    }
    gl_fg_replay_list(src, o, wide);
}

// The real frame's region (colour, depth, stencil) from real under the frame drawn at y0.
void copy_region(const FgList &src, GLuint real, int ry0, int y0, int h) {
    const int S = g_glr.hr_scale;
    blit(real, g_glr.hr_fbo, src.x * S, ry0 * S, y0 * S, src.w * S, h * S,
         GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    s_region_copies++;
}

// Whether the real frame's region need not be copied under the generated one: reprojection of
// the newer list with an accepted fit and a saved image of it, whose base blit covers the region
// (for a wide list the exchanged wide surface's rows too).
int copy_skipped(const FgDrawJob &job) {
    return job.reproject && job.fit && !job.source_older && gl_fg_saved_of(job.source);
}

// The real frame put back under a frame that is replayed after all (its copy was skipped).
void copy_back(const FgList &src, const GlFgWide &wide, GLuint real, int ry0, int y0, int h) {
    copy_region(src, real, ry0, y0, h);
    gl_fg_wide_copy_real(wide, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// The warp into the surface the frame is shown from: the exchanged wide surface at the wide
// width with the display's origin at the wide offset for a wide list, else the scaled surface
// over the display. The mask test of the objects then reads the real frame's stencil.
int reproject_into(const FgList &src, const FgDrawJob &job, const GlFgWide &wide, GLuint real, int ry0, int y0, int h) {
    GlRenderer &r = g_glr;
    const int S = r.hr_scale;
    const GlFgSurface *fw = gl_fg_wide_surface();
    const GLuint target = wide.exchanged ? wide_surface_framebuffer(src.x, nullptr, nullptr) : r.hr_fbo;
    const int drawn = wide.exchanged
                          ? fg_reproject(job, job.t, target, 0, y0, src.wide_w, h, (float)src.wide_off, fw->scale)
                          : fg_reproject(job, job.t, target, src.x, y0, src.w, h, 0.0f, S);
    if (!drawn) return 0;
    blit(real, r.hr_fbo, src.x * S, ry0 * S, y0 * S, src.w * S, h * S, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl_fg_wide_copy_real(wide, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return 1;
}

// Reprojection when asked for, then the objects over it; when it fails the full replay draws
// over the real frame's region (copied back here when it was skipped). Programs that cannot be
// built switch reprojection off. 1 when a wide list was reprojected: its wide surface then holds
// the whole picture (the objects drawn into its centre too) until it is presented.
int draw_frame(const FgList &src, const FgDrawJob &job, const GlFgWide &wide, GLuint real, int ry0, int y0, int y1,
               int copied) {
    const int h = y1 - y0;
    if (!job.reproject) {
        gl_fg_replay_list(src, job, wide);
        return 0;
    }
    if (!rp_resources()) {
        fg_reproject_off();
    } else if (reproject_into(src, job, wide, real, ry0, y0, h)) {
        if (wide.exchanged) wide_hold_whole(1);
        replay_objects(src, job, wide);
        return wide.exchanged;
    }
    if (!copied) copy_back(src, wide, real, ry0, y0, h);
    gl_fg_replay_list(src, job, wide);
    return 0;
}

}  // namespace

uint64_t gl_fg_region_copies(void) { return s_region_copies; }

int gl_fg_replay_frame(const FgDrawJob *job) {
    GlRenderer &r = g_glr;
    const FgList *src = fg_list(job->source);
    GlFgSurface *fg = gl_fg_surface();
    // The high-resolution window and a surface of another scale are not drawn here, nor while a
    // scale change waits for the next real present.
    if (!src || !src->valid || r.hiw || !fg->fbo || fg->scale != r.hr_scale || !job->present ||
        job->present_bytes < sizeof(RthPresentHead) || (r.hr_alloc && r.hr_alloc != r.hr_scale) || dyn_pending())
        return 0;
    flush_batches(SITE_FRAME_GEN);
    flush_uploads_if_any();
    const Saved saved = save();
    // The real frame's display rows (depth and stencil too, for the mask test) under the replay,
    // at the source list's rows. The real frame is the newer list's: when the source is the
    // older list, its own buffer is where the guest now draws the next frame.
    const FgList *real = job->source_older ? fg_list(job->other) : src;
    const int y0 = src->y < 0 ? 0 : src->y, y1 = src->y + src->h > 512 ? 512 : src->y + src->h;
    if (!real || !real->valid || real->x != src->x || real->w != src->w) return 0;
    const int ry0 = real->y < 0 ? 0 : real->y, ry1 = real->y + real->h > 512 ? 512 : real->y + real->h;
    const int copied = !copy_skipped(*job);
    GlFgWide wide{};
    if (y1 <= y0 || ry1 - ry0 != y1 - y0 || !gl_fg_wide_begin(*src, y0, y1, ry0, copied, &wide)) return 0;
    swap_surfaces(*fg);
    if (copied) copy_region(*src, fg->fbo, ry0, y0, y1 - y0);
    r.fg_drawing = 1;
    const int whole = draw_frame(*src, *job, wide, fg->fbo, ry0, y0, y1, copied);
    copy_strips(*job, *src, *fg, wide, y0, ry0, y1 - y0);
    r.force_present_remaining = 1;   // shown even where the real frame's tiles were clean
    const uint64_t swaps = gl_swaps_total();
    // The held present shows the newer buffer; the replay drew the source list's, which is the
    // older one when the fit ran backwards: the present is pointed at the source's rows.
    s_present.assign(static_cast<const uint8_t *>(job->present), static_cast<const uint8_t *>(job->present) + job->present_bytes);
    RthPresentHead head;
    std::memcpy(&head, s_present.data(), sizeof head);
    if (job->present_type == RTH_PRESENT_VRAM && head.word_count >= 2) {
        head.words[0] = (uint32_t)src->x;
        head.words[1] = (uint32_t)src->y;
        std::memcpy(s_present.data(), &head, sizeof head);
    }
    // A reprojected wide frame's centre is the warp's, not composed again from VRAM.
    rth_present_payload(job->present_type, s_present.data());
    if (whole) wide_hold_whole(0);
    r.fg_drawing = 0;
    swap_surfaces(*fg);
    gl_fg_wide_end(&wide, *src);
    restore(saved);
    return gl_swaps_total() > swaps;   // without a window nothing was shown
}
