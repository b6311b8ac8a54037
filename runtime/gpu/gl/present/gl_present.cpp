// Presentation into the window: the displayed area of the scaled surface, CPU-side frames, a
// blank window and the held frame; the skip of unchanged presents through the 16 x 16 tile map;
// the present ring, the probes, the bezel, aspect, scanlines, gamma and swap interval.
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl_hold.h"
#include "gl_internal.h"
#include "gl_pass.h"
#include "gl_xr.h"
#include "gl_pfx.h"
#include "gl_present_internal.h"
#include "gl_present_programs.h"
#include "gl_present_thread.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gl_swap.h"
#include "gpu.h"
#include "gpu_fmv_hd.h"
#include "gpu_services.h"
#include "psx_clock.h"
#include "psx_machine.h"
#include "psx_video_timing.h"
#include "render_pass_gen.h"
#include "ws_engine.h"

namespace {

constexpr int kRing = 4096;

struct PresentState {
    int aspect_num = 4, aspect_den = 3;
    int scan_on = 0;
    float scan_strength = 0.5f;
    float gamma = 1.0f;
    GLuint bezel_tex = 0;
    int bezel_w = 0, bezel_h = 0;
    int present_d24 = 0;
    int hold_kind = 0, hold_w = 0, hold_h = 0, hold_linear = 0, hold_43 = 0;
    GLuint hold_tex = 0, hold_fbo = 0;
    int hold_tw = 0, hold_th = 0;   // size of hold_tex
    // What the hold shows: hold_tex, or the newest blend capture (kind 2), with its size.
    GLuint hold_image = 0;
    int hold_iw = 0, hold_ih = 0;
    GLuint osd_tex = 0;
    int osd_w = 0, osd_h = 0;   // size of the image last uploaded into osd_tex
    int wide_fast = 1;
    uint32_t swap_gen = 0;
    int last_dx = 0, last_dy = 0, last_dw = 0, last_dh = 0;
    uint64_t probe_skip = 0, probe_swap = 0;
    int crop[4] = {};
    int cpu_w = 0, cpu_h = 0;   // size of the CPU frame texture
    // The HD movie frame's texture, its size and the serial of the image it holds.
    GLuint fmv_tex = 0;
    int fmv_w = 0, fmv_h = 0;
    uint64_t fmv_serial = 0;
    int win_h = 0;              // window height of the present being drawn
    // The off-screen window of contexts without one.
    GLuint off_fbo = 0, off_tex = 0;
    GLuint target_fbo = 0;      // nonzero: the window's draws go here (a held picture drawn again)
    int off_w = 0, off_h = 0;
    // The copy a local pair's shared screen draws twice.
    GLuint shared_tex = 0;
    int shared_w = 0, shared_h = 0;
};
PresentState s_p;

GlPresentRecord s_ring[kRing];
std::atomic<uint64_t> s_pres_begun{0}, s_pres_seq{0};

// The composition of the last drawn present (output scale, source size, fitted size), which the
// swaps after it report: drawn on the thread that presents, swapped there or on the present thread.
struct Composition {
    std::atomic<int> scale{1}, src_w{0}, src_h{0}, dst_w{0}, dst_h{0};
};
Composition s_composition;

int probe_on(void) {
    static const int on = [] {
        const char *v = std::getenv("PSX_GL_PRESENT_PROBE");
        return v && v[0] == '1' ? 1 : 0;
    }();
    return on;
}

int usable(void) { return g_glr.have_ctx && g_glr.raster_ok; }

void bind_window(GLenum target) { g_gl.BindFramebuffer(target, s_p.target_fbo ? s_p.target_fbo : s_p.off_fbo); }

int window_size(int *w, int *h) {
    *w = *h = 0;
    if (s_p.off_fbo) {
        *w = s_p.off_w;
        *h = s_p.off_h;
        return 1;
    }
    return g_glr.seam && g_glr.seam->drawable_size(w, h) && *w > 0 && *h > 0;
}

void set_filter(GLuint tex, int linear) {
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

// What one draw of the present program shows besides its texture and filter.
struct QuadLook {
    int sharp = 0;                       // 0 plain, 1 sharp bilinear, 2 bicubic, 3 area resolve
    float tex_w = 0, tex_h = 0;          // texture size in texels (filters and chroma smoothing)
    float sharp_w = 0, sharp_h = 0;      // destination-to-source ratio of the filters
    int chroma = 0;
    float scan_lines = 0, scan_src_h = 0, scan_dst_h = 0;   // no lines: no scanlines
    int scan_on = 0;                                        // the settings when it was made
    float scan_strength = 0;
    float gamma = 1.0f;
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};                 // left u, top v, right u, bottom v
};

// The sharp mode (0 or below, or above the filters: off) with its texture size and ratios.
void look_sharp(QuadLook *q, int mode, int tex_w, int tex_h, int dst_w, int dst_h) {
    if (mode < 1 || mode > 3 || tex_w < 1 || tex_h < 1 || dst_w < 1 || dst_h < 1) return;
    q->sharp = mode;
    q->tex_w = (float)tex_w;
    q->tex_h = (float)tex_h;
    q->sharp_w = (float)dst_w / (float)tex_w;
    q->sharp_h = (float)dst_h / (float)tex_h;
}

void look_scanlines(QuadLook *q, float lines, float src_h, float dst_h) {
    q->scan_on = s_p.scan_on;
    q->scan_strength = s_p.scan_strength;
    q->scan_lines = lines;
    q->scan_src_h = src_h;
    q->scan_dst_h = dst_h;
}

// Viewport at a rectangle given from the window's top.
void viewport_top(int x, int y, int w, int h) { g_gl.Viewport(x, s_p.win_h - y - h, w, h); }

// One full-viewport triangle of tex through the present program's form for q. Scanlines fade
// in only above one output pixel per source line, so below that the form without them draws
// the same picture.
void draw_quad(GLuint tex, int linear, const QuadLook &q) {
    const float scan_scale = q.scan_src_h > 0 ? q.scan_dst_h / q.scan_src_h : 0.0f;
    const bool scan = q.scan_on && q.scan_lines > 0 && q.scan_src_h > 0 && q.scan_dst_h > 0 && scan_scale > 1.0f;
    const bool gamma = q.gamma > 0.0f && q.gamma != 1.0f;
    const PresentProgram *p = present_program(PresentLook{q.sharp, q.chroma, scan ? 1 : 0, gamma ? 1 : 0});
    if (!p) return;
    g_gl.UseProgram(p->prog);
    g_gl.BindVertexArray(g_glr.present_vao);
    g_gl.ActiveTexture(GL_TEXTURE0);
    set_filter(tex, linear);
    g_gl.Uniform1i(p->tex, 0);
    if (q.sharp || q.chroma) g_gl.Uniform2f(p->tex_size, q.tex_w, q.tex_h);
    if (q.sharp) g_gl.Uniform2f(p->sharp_scale, q.sharp_w, q.sharp_h);
    if (scan) {
        g_gl.Uniform1f(p->scan_strength, q.scan_strength);
        g_gl.Uniform1f(p->scan_lines, q.scan_lines);
        g_gl.Uniform1f(p->scan_scale, scan_scale);
    }
    if (gamma) g_gl.Uniform1f(p->gamma, q.gamma);
    g_gl.Uniform4f(p->uv_rect, q.uv[0], q.uv[1], q.uv[2], q.uv[3]);
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    g_gl.BindVertexArray(0);
    g_gl.UseProgram(0);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
}

// The source rectangle (in extent units) of tex into the destination: nearest or linear, an
// inset of half a texel of the supersampling factor ss, rows stored top first (and scanlines)
// when top_first is set, the user's gamma when use_gamma is. A source shrunk by more than 1.25
// is resolved by area averaging.
struct PictureQuad {
    GLuint tex;
    int linear;
    QuadLook q;
    int x, y, w, h;   // the destination, from the window's top-left
};

PictureQuad target_quad(GLuint tex, float ext_w, float ext_h, float sx, float sy, float sw, float sh, int linear,
                        int dx, int dy, int dw, int dh, int top_first, int use_gamma, int ss) {
    bool area = false;
    if (ss > 1 && dw > 0 && dh > 0 && sw > 0 && sh > 0)
        area = (float)ss * sw / (float)dw > 1.25f || (float)ss * sh / (float)dh > 1.25f;
    PictureQuad pic{tex, linear || area, QuadLook{}, dx, dy, dw, dh};
    QuadLook &q = pic.q;
    q.gamma = use_gamma ? s_p.gamma : 1.0f;
    if (area) {
        q.sharp = 3;
        q.tex_w = (float)ss * ext_w;
        q.tex_h = (float)ss * ext_h;
        q.sharp_w = (float)dw / ((float)ss * sw);
        q.sharp_h = (float)dh / ((float)ss * sh);
    }
    if (top_first) look_scanlines(&q, ext_h, sh, (float)dh);
    const float inset = ss > 1 ? 0.5f / (float)ss : 0.5f;
    const float u0 = (sx + inset) / ext_w, u1 = (sx + sw - inset) / ext_w;
    const float low = (sy + inset) / ext_h, high = (sy + sh - inset) / ext_h;
    const float uv_top_first[4] = {u0, low, u1, high}, uv_bottom_first[4] = {u0, high, u1, low};
    std::memcpy(q.uv, top_first ? uv_top_first : uv_bottom_first, sizeof q.uv);
    return pic;
}

void draw_picture(const PictureQuad &pic) {
    bind_window(GL_FRAMEBUFFER);
    viewport_top(pic.x, pic.y, pic.w, pic.h);
    draw_quad(pic.tex, pic.linear, pic.q);
}

void present_target_quad(GLuint tex, float ext_w, float ext_h, float sx, float sy, float sw, float sh, int linear,
                         int dx, int dy, int dw, int dh, int top_first, int use_gamma, int ss) {
    draw_picture(target_quad(tex, ext_w, ext_h, sx, sy, sw, sh, linear, dx, dy, dw, dh, top_first, use_gamma, ss));
}

// Linear, as the bezel's texture was made.
void present_bezel(int W, int H) {
    bind_window(GL_FRAMEBUFFER);
    viewport_top(0, 0, W, H);
    draw_quad(s_p.bezel_tex, 1, QuadLook{});
}

void clear_window(int W, int H) {
    bind_window(GL_FRAMEBUFFER);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Viewport(0, 0, W, H);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
}

// A window picture held without copying the window: how it was drawn (the cleared window, the
// bezel, the picture), to be drawn again into the held texture the first time a reader asks
// for the held frame. What it samples is the picture's own texture when only the next present
// writes that (a CPU frame's), else a copy of the texels it samples, taken from the surface the
// picture came from: a present's picture comes from a small part of the surface, so the copy
// is a fraction of a window's, and drawing from it samples exactly what the window's draw did.
struct HeldDraw {
    int pending = 0;
    int W = 0, H = 0, bezel = 0, picture = 0;
    PictureQuad pic{};
    GLuint snap_tex = 0, snap_fbo = 0;   // the copy: the source's size and format
    int snap_w = 0, snap_h = 0;
    GLint snap_format = 0;
};
HeldDraw s_held;

// The swap with the host's layers drawn over the picture first.
void swap_with_layers(void) {
    bind_window(GL_FRAMEBUFFER);
    const GlRendererHooks *h = gl_hooks();
    int W, H;
    // A recorded present carries its own layers (the host's state belongs to its own thread);
    // the host's draw callbacks and shot follow them.
    if (const GlOsdLayers *ov = rt_on_render_thread() ? rth_overlay() : nullptr) {
        if (window_size(&W, &H)) {
            s_p.win_h = H;
            gl_renderer_draw_osd_layers(ov, W, H);
            bind_window(GL_FRAMEBUFFER);
            if (h && h->before_recorded_swap) {
                h->before_recorded_swap(W, H);
                bind_window(GL_FRAMEBUFFER);
            }
        }
    } else if (h && h->before_swap && !rt_on_render_thread() && window_size(&W, &H)) {
        s_p.win_h = H;
        h->before_swap(W, H);
        bind_window(GL_FRAMEBUFFER);
    }
    gl_swap_now();
    s_p.probe_swap++;
}

// A present's swap, stamped in the latency ring (a blended present's stamps are its interval's).
void swap(void) {
    gl_latency_mark(2);
    swap_with_layers();
    gl_latency_mark(3);
}

void read_pixel(int x, int y, uint8_t rgb[3]) {
    uint8_t px[4] = {};
    g_gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    std::memcpy(rgb, px, 3);
}

uint16_t u16(int v) { return (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// The common end of the drawing paths: one ring record, published when complete.
void pres_record(int path, int sx, int sy, int sw, int sh, const GlFit &d) {
    if ((path == 0 || path == 1 || path == 4) && pfx_any_active()) postfx_present(path != 4, 1, d.x, d.y, d.w, d.h);
    const uint64_t n = s_pres_seq.load(std::memory_order_relaxed);
    s_pres_begun.store(n + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    GlPresentRecord &r = s_ring[n % kRing];
    r = GlPresentRecord{};
    r.frame = (uint32_t)psx_frame_count();
    r.ms = (uint32_t)SDL_GetTicks();
    r.path = (uint8_t)path;
    s_composition.scale.store(g_glr.out_scale, std::memory_order_relaxed);
    s_composition.src_w.store(sw, std::memory_order_relaxed);
    s_composition.src_h.store(sh, std::memory_order_relaxed);
    s_composition.dst_w.store(d.w, std::memory_order_relaxed);
    s_composition.dst_h.store(d.h, std::memory_order_relaxed);
    gl_xr_note_present(path, d.x, d.y, d.w, d.h);
    const int src[4] = {sx, sy, sw, sh}, dst[4] = {d.x, d.y, d.w, d.h};
    for (int i = 0; i < 4; i++) {
        r.src[i] = u16(src[i]);
        r.dst[i] = u16(dst[i]);
    }
    if (probe_on()) {
        r.gl_error = (uint16_t)g_gl.GetError();
        if (d.w > 0 && d.h > 0) {
            bind_window(GL_READ_FRAMEBUFFER);
            read_pixel(d.x + d.w / 2, s_p.win_h - 1 - (d.y + d.h / 2), r.win_rgb);
            if (path == 0 && sw > 0 && sh > 0 && g_glr.hr_fbo) {
                const int s = g_glr.hr_scale;
                g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
                read_pixel(s * (sx + sw / 2), s * (sy + sh / 2), r.src_rgb);
                r.src_valid = 1;
            }
            g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        }
    }
    s_pres_seq.store(n + 1, std::memory_order_release);
}

void decrement_forced(void) {
    if (g_glr.force_present_remaining > 0) g_glr.force_present_remaining--;
}

// The tile mask of a clamped rectangle; false when it is empty.
struct TileSpan {
    int row0, row1;
    uint64_t bits;
};
bool tile_span(int x, int y, int w, int h, TileSpan *t) {
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w - 1 > 1023 ? 1023 : x + w - 1, y1 = y + h - 1 > 511 ? 511 : y + h - 1;
    if (x0 > x1 || y0 > y1) return false;
    t->bits = 0;
    for (int c = x0 >> 4; c <= x1 >> 4; c++) t->bits |= 1ull << c;
    t->row0 = y0 >> 4;
    t->row1 = y1 >> 4;
    return true;
}

bool span_dirty(const TileSpan &t) {
    for (int r = t.row0; r <= t.row1; r++)
        if (g_glr.present_dirty[r] & t.bits) return true;
    return false;
}

void span_clean(const TileSpan &t) {
    for (int r = t.row0; r <= t.row1; r++) g_glr.present_dirty[r] &= ~t.bits;
}

// Every present begins a new frame: depth drawn in the last one is cleared before the next test.
void perf_present_enter(void) {
    wide_backdrop_publish();
    depth_schedule_clear(GL_DEPTH_CLEAR_FRAME);
    if (!rt_on_render_thread()) psx_ws_dbg_gate_frame_snapshot();
}

// On the render thread a recorded present answers with the word its recording carried (the
// host's state belongs to the emulator thread); one not replayed from a record is not asked for.
int present_wanted_by_host(void) {
    if (gl_renderer_interpolation_owns_cadence()) return 1;
    if (rt_on_render_thread()) return rth_overlay() && rth_overlay_needs_present();
    const GlRendererHooks *h = gl_hooks();
    return h && h->present_wanted && h->present_wanted();
}

void forget_hold(void) {
    s_held.pending = 0;
    s_p.hold_kind = 0;
    s_p.hold_w = s_p.hold_h = 0;
}

void publish_hold(int kind, int w, int h, int force_4_3, int linear) {
    s_held.pending = 0;
    s_p.hold_image = s_p.hold_tex;
    s_p.hold_iw = s_p.hold_tw;
    s_p.hold_ih = s_p.hold_th;
    s_p.hold_kind = kind;
    s_p.hold_w = w;
    s_p.hold_h = h;
    s_p.hold_43 = force_4_3 ? 1 : 0;
    s_p.hold_linear = linear ? 1 : 0;
}

// The texels of the picture's texture that its draw can reach (its texture rectangle and what
// linear filtering takes beside it) copied from src_fbo to the same place of the copy texture;
// false when there is no source or that is not smaller than half the window.
bool held_copy_source(PictureQuad *pic, GLuint src_fbo, int W, int H) {
    if (!src_fbo || !pic->tex) return false;
    GLint tw = 0, th = 0, format = 0;
    g_gl.BindTexture(GL_TEXTURE_2D, pic->tex);
    g_gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    g_gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    g_gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    if (tw < 1 || th < 1) return false;
    const float *uv = pic->q.uv;
    auto lo = [](float a, float b, int n) {
        const int v = (int)std::floor(std::fmin(a, b) * (float)n) - 2;
        return v < 0 ? 0 : v;
    };
    auto hi = [](float a, float b, int n) {
        const int v = (int)std::ceil(std::fmax(a, b) * (float)n) + 2;
        return v > n ? n : v;
    };
    const int x0 = lo(uv[0], uv[2], tw), x1 = hi(uv[0], uv[2], tw);
    const int y0 = lo(uv[1], uv[3], th), y1 = hi(uv[1], uv[3], th);
    if (x0 >= x1 || y0 >= y1 || 2ll * (x1 - x0) * (y1 - y0) > (long long)W * H) return false;
    HeldDraw &h = s_held;
    if (h.snap_w != tw || h.snap_h != th || h.snap_format != format) {
        if (!h.snap_tex) h.snap_tex = new_texture();
        g_gl.BindTexture(GL_TEXTURE_2D, h.snap_tex);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, format, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
        h.snap_w = h.snap_h = 0;
        if (!h.snap_fbo) {
            if (!make_fbo(&h.snap_fbo, h.snap_tex, 0)) return false;
        } else {
            g_gl.BindFramebuffer(GL_FRAMEBUFFER, h.snap_fbo);
            g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, h.snap_tex, 0);
            const GLenum status = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
            g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            if (status != GL_FRAMEBUFFER_COMPLETE) return false;
        }
        h.snap_w = tw;
        h.snap_h = th;
        h.snap_format = format;
    }
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, h.snap_fbo);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    pic->tex = h.snap_tex;
    return true;
}

// The present just drawn into the W x H window held as drawn (kind 1): the window copied when its
// picture was drawn over (post effects) or its source is too large to copy instead, else the
// way it was drawn kept. pic null: a cleared window; src_fbo 0: the picture's texture stays.
void hold_drawn(int W, int H, int bezel, const PictureQuad *pic, GLuint src_fbo, int drawn_over) {
    PictureQuad p = pic ? *pic : PictureQuad{};
    if (drawn_over || (pic && src_fbo && !held_copy_source(&p, src_fbo, W, H))) {
        hold_capture_drawable();
        return;
    }
    publish_hold(1, W, H, 0, 0);
    HeldDraw &h = s_held;
    h.pending = 1;
    h.W = W;
    h.H = H;
    h.bezel = bezel;
    h.picture = pic ? 1 : 0;
    h.pic = p;
}

// A held picture not drawn yet drawn into the held texture now.
void held_realise(void) {
    HeldDraw &h = s_held;
    if (!h.pending || !g_glr.have_ctx) return;
    hold_ensure_tex(h.W, h.H);
    const int win_h = s_p.win_h;
    s_p.target_fbo = s_p.hold_fbo;
    s_p.win_h = h.H;
    clear_window(h.W, h.H);
    if (h.bezel && s_p.bezel_tex) present_bezel(h.W, h.H);
    if (h.picture) draw_picture(h.pic);
    s_p.target_fbo = 0;
    s_p.win_h = win_h;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    publish_hold(1, h.W, h.H, 0, 0);
}

}  // namespace

void hiw_capture_size(int w, int h, int four_by_three, int *out_w, int *out_h) {
    *out_w = w;
    *out_h = h;
    int W, H;
    if (!g_glr.hiw || !window_size(&W, &H)) return;
    const long long num = four_by_three ? 4 : s_p.aspect_num, den = four_by_three ? 3 : s_p.aspect_den;
    long long bw = W, bh = (long long)W * den / num;
    if (bh > H) {
        bh = H;
        bw = (long long)H * num / den;
    }
    if (bw * bh < (long long)w * h) {
        *out_w = (int)bw;
        *out_h = (int)bh;
    }
}

void hold_ensure_tex(int w, int h) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (!s_p.hold_tex) s_p.hold_tex = new_texture();
    const bool resized = w != s_p.hold_tw || h != s_p.hold_th;
    if (resized) {
        g_gl.BindTexture(GL_TEXTURE_2D, s_p.hold_tex);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
        s_p.hold_tw = w;
        s_p.hold_th = h;
    }
    if (!s_p.hold_fbo) make_fbo(&s_p.hold_fbo, s_p.hold_tex, 0);
    else if (resized) {
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, s_p.hold_fbo);
        g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_p.hold_tex, 0);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

void hold_capture_drawable(void) {
    int W, H;
    if (!g_glr.have_ctx || !window_size(&W, &H)) return;
    hold_ensure_tex(W, H);
    bind_window(GL_READ_FRAMEBUFFER);
    g_gl.BindTexture(GL_TEXTURE_2D, s_p.hold_tex);
    g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    publish_hold(1, W, H, 0, 0);
}

void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear) {
    if (!g_glr.have_ctx || !fbo || w <= 0 || h <= 0) return;
    const int O = g_glr.out_scale > 1 ? g_glr.out_scale : 1;
    int cw, ch;
    hiw_capture_size(w * O, h * O, force_4_3, &cw, &ch);
    hold_ensure_tex(cw, ch);
    // An unscaled copy stays exact whatever filter was asked.
    const bool exact = cw == w * O && ch == h * O;
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_p.hold_fbo);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BlitFramebuffer(x * O, y * O, (x + w) * O, (y + h) * O, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT,
                         !exact && linear ? GL_LINEAR : GL_NEAREST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    publish_hold(2, cw, ch, force_4_3, linear);
}

void hold_publish_blend_capture(GLuint tex, int w, int h, int force_4_3, int linear) {
    publish_hold(2, w, h, force_4_3, linear);
    s_p.hold_image = tex;
    s_p.hold_iw = w;
    s_p.hold_ih = h;
}

GlHeldFrame hold_current(void) {
    held_realise();
    return GlHeldFrame{s_p.hold_kind, s_p.hold_kind ? s_p.hold_image : 0, s_p.hold_w, s_p.hold_h, s_p.hold_43,
                       s_p.hold_linear};
}

GlFit gl_present_fit(int W, int H, int num, int den) {
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    const long long full_h = (long long)W * den / num;
    if (full_h > H) {
        const int w = (int)((long long)H * num / den);
        return GlFit{(W - w) / 2, 0, w, H};
    }
    return GlFit{0, (H - (int)full_h) >> 1, W, (int)full_h};
}

void gl_present_setup(void) {
    present_programs_forget();
    s_held = HeldDraw{};
    const PresentProgram *plain = present_program(PresentLook{0, 0, 0, 0});
    g_glr.present_prog = plain ? plain->prog : 0;
    g_glr.force_present_remaining = 0;
    s_p.last_dx = s_p.last_dy = s_p.last_dw = s_p.last_dh = 0;
    s_p.cpu_w = s_p.cpu_h = 0;
    s_p.hold_tex = s_p.hold_fbo = s_p.osd_tex = s_p.hold_image = 0;
    s_p.hold_tw = s_p.hold_th = 0;
    s_p.osd_w = s_p.osd_h = 0;
    forget_hold();
    interp_forget();
    pfx_forget();
    s_p.bezel_tex = 0;
    s_p.off_fbo = s_p.off_tex = 0;
    s_p.off_w = s_p.off_h = 0;
    s_p.shared_tex = 0;
    s_p.shared_w = s_p.shared_h = 0;
}

// The context's objects go with it; only the names are forgotten.
void gl_present_forget(void) {
    present_programs_forget();
    s_held = HeldDraw{};
    s_p.osd_tex = 0;
    s_p.osd_w = s_p.osd_h = 0;
    s_p.hold_tex = s_p.hold_fbo = s_p.bezel_tex = s_p.off_fbo = s_p.off_tex = s_p.hold_image = 0;
    s_p.hold_tw = s_p.hold_th = 0;
    s_p.off_w = s_p.off_h = 0;
    s_p.cpu_w = s_p.cpu_h = 0;
    s_p.fmv_tex = 0;
    s_p.fmv_w = s_p.fmv_h = 0;
    s_p.shared_tex = 0;
    s_p.shared_w = s_p.shared_h = 0;
    forget_hold();
    interp_forget();
    pfx_forget();
}

void gl_present_compose_telemetry(void) {
    const GlRendererHooks *h = gl_hooks();
    if (!h || !h->telemetry_compose) return;
    int W = 0, H = 0;
    window_size(&W, &H);
    const Composition &c = s_composition;
    h->telemetry_compose(2, c.scale.load(std::memory_order_relaxed), c.src_w.load(std::memory_order_relaxed),
                         c.src_h.load(std::memory_order_relaxed), W, H, c.dst_w.load(std::memory_order_relaxed),
                         c.dst_h.load(std::memory_order_relaxed));
}

int gl_present_window(GLuint *fbo, int *w, int *h) {
    *fbo = s_p.off_fbo;
    return window_size(w, h);
}

int gl_present_interp_begin(int force_4_3, GlFit *d) {
    int W, H;
    if (!g_glr.have_ctx || !window_size(&W, &H)) return 0;
    s_p.win_h = H;
    *d = force_4_3 ? gl_present_fit(W, H, 4, 3) : gl_present_fit(W, H, s_p.aspect_num, s_p.aspect_den);
    const bool covers = d->x == 0 && d->y == 0 && d->w == W && d->h == H;
    if (!covers) clear_window(W, H);
    if (s_p.bezel_tex && !covers) present_bezel(W, H);
    bind_window(GL_FRAMEBUFFER);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_BLEND);
    viewport_top(d->x, d->y, d->w, d->h);
    return 1;
}

void gl_present_interp_end(int blend_w, int blend_h, const GlFit &d) {
    pres_record(4, 0, 0, blend_w, blend_h, d);
    swap_with_layers();
}

int gl_present_offscreen_window(int w, int h) {
    rth_borrow("offscreen_window");
    if (!g_glr.have_ctx || w < 1 || h < 1) return 0;
    if (!s_p.off_tex) g_gl.GenTextures(1, &s_p.off_tex);
    g_gl.BindTexture(GL_TEXTURE_2D, s_p.off_tex);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    if (!s_p.off_fbo && !make_fbo(&s_p.off_fbo, s_p.off_tex, 0)) return 0;
    s_p.off_w = w;
    s_p.off_h = h;
    return 1;
}

int gl_renderer_offscreen_window(int w, int h) { return gl_present_offscreen_window(w, h); }

namespace {

// One ARGB image scaled to dw x dh with its top-left at (x, y) from the window's top-left,
// clipped at the right and bottom edges. Blending is off: the image replaces its rectangle.
int gl_draw_osd_image(const uint32_t *pixels, int w, int h, int dw, int dh, int x, int y, int W, int H) {
    if (!pixels || w < 1 || h < 1 || dw < 1 || dh < 1 || !g_glr.present_prog || W < 1 || H < 1) return 0;
    if (!s_p.osd_tex) g_gl.GenTextures(1, &s_p.osd_tex);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, s_p.osd_tex);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w == s_p.osd_w && h == s_p.osd_h) {
        g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_p.osd_w = w;
        s_p.osd_h = h;
    }
    // Clipped, not squeezed: the part past the edge is cut off the texture rectangle too.
    const int cw = x + dw > W ? W - x : dw, ch = y + dh > H ? H - y : dh;
    if (cw < 1 || ch < 1) return 0;
    s_p.win_h = H;
    bind_window(GL_DRAW_FRAMEBUFFER);
    viewport_top(x, y, cw, ch);
    g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    QuadLook q;
    q.uv[2] = (float)cw / (float)dw;
    q.uv[3] = (float)ch / (float)dh;
    draw_quad(s_p.osd_tex, 0, q);
    return 1;
}

}  // namespace

void gl_osd_layer_scale(int H, int *scale, int *margin) {
    *scale = H < 480 ? 1 : H >= 4320 ? 8 : H / 480;
    *margin = 8 * *scale;
}

void gl_renderer_draw_osd_layers(const GlOsdLayers *l, int W, int H) {
    if (!l || !g_glr.have_ctx || !g_glr.present_prog || W < 1 || H < 1) return;
    int s, m;
    gl_osd_layer_scale(H, &s, &m);
    const GlOsdImage &msg = l->image[GL_OSD_MESSAGE], &vol = l->image[GL_OSD_VOLUME];
    const GlOsdImage &strip = l->image[GL_OSD_REWIND], &menu = l->image[GL_OSD_MENU];
    gl_draw_osd_image(msg.px, msg.w, msg.h, msg.w * s, msg.h * s, m, m, W, H);
    if (vol.px) {
        const int vw = vol.w * s, vh = vol.h * s;
        gl_draw_osd_image(vol.px, vol.w, vol.h, vw, vh, m + vw < W ? W - vw - m : m, vh < H ? (H - vh) / 2 : m, W, H);
    }
    if (strip.px && strip.h > 0) {
        const int d = (long long)H * strip.h < 3840 ? strip.h : (int)((long long)H * strip.h / 480);
        gl_draw_osd_image(strip.px, strip.w, strip.h, W, d, 0, H - (int)(d * l->slide + 0.5f), W, H);
    }
    gl_draw_osd_image(menu.px, menu.w, menu.h, W, H, 0, 0, W, H);
}

int gl_renderer_read_window(uint8_t *rgba) { return gl_present_read_window(rgba); }

int gl_present_read_window(uint8_t *rgba) {
    int W, H;
    if (!g_glr.have_ctx || !window_size(&W, &H)) return 0;
    bind_window(GL_READ_FRAMEBUFFER);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int y = 0; y < H; y++)
        g_gl.ReadPixels(0, H - 1 - y, W, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba + (size_t)y * W * 4);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return 1;
}

int gl_present_crop(int out[4]) {
    if (s_p.crop[2] <= 0 || s_p.crop[3] <= 0) return 0;
    std::memcpy(out, s_p.crop, sizeof s_p.crop);
    return 1;
}

namespace {
// After a drawn present of path 0 or 1: the held frame, the swap, the shown tiles clean, and the
// rectangle the next present of the path compares with.
void remember_rect(int path, int x, int y, int w, int h) {
    s_p.last_dx = x;
    s_p.last_dy = y;
    s_p.last_dw = w;
    s_p.last_dh = h;
    g_glr.last_present_path = path;
}

// The picture came from src_fbo's colour texture into a W x H window (after the bezel when one
// was drawn).
void present_done(int path, int x, int y, int w, int h, const TileSpan *shown, int W, int H, int bezel,
                  const PictureQuad &pic, GLuint src_fbo) {
    hold_drawn(W, H, bezel, &pic, src_fbo, pfx_any_active());
    swap();
    if (shown) span_clean(*shown);
    decrement_forced();
    remember_rect(path, x, y, w, h);
}
// A published stereo or local-view pair, fresh and made for this display area: both eyes side by
// side (8:3 for a local pair, twice the display aspect for stereo), or the one eye the VR
// desktop mirror shows. False when the pair does not apply and the display is presented instead.
bool present_stereo_pair(int w, int h) {
    GlRenderer &r = g_glr;
    GlStereoShown p{};
    if (r.pass_active || !gl_stereo_shown_pair(&p)) return false;
    if (!render_pass_stereo_pair_fresh(p.guest_cycle, psx_cycle_count, g_psx_video.vblank_cycles)) return false;
    if (p.pass[2] != w || p.pass[3] != h || p.eye_w != w * r.hr_scale || p.eye_h <= 0) return false;
    const int status = p.mode == 2 ? gl_renderer_local_pair_unavailable() : gl_renderer_stereo_unavailable();
    int W, H;
    if (status != RENDER_PASS_READY || !window_size(&W, &H)) return false;
    s_p.win_h = H;
    const int mirror = p.mode != 2 && xr_mirror_active() ? xr_mirror_mode() : 0;
    const bool one_eye = mirror == 1 || mirror == 3;
    const GlFit d = p.mode == 2 ? gl_present_fit(W, H, 8, 3)
                    : one_eye   ? gl_present_fit(W, H, p.eye_w, p.eye_h)
                                : gl_present_fit(W, H, 2 * s_p.aspect_num, s_p.aspect_den);
    clear_window(W, H);
    const float ew = (float)p.eye_w, eh = (float)p.eye_h;
    if (one_eye) {
        present_target_quad(p.tex[mirror == 3], ew, eh, 0, 0, ew, eh, 0, d.x, d.y, d.w, d.h, 1, 1, 1);
    } else {
        const int half = d.w / 2;
        present_target_quad(p.tex[0], ew, eh, 0, 0, ew, eh, 0, d.x, d.y, half, d.h, 1, 1, 1);
        present_target_quad(p.tex[1], ew, eh, 0, 0, ew, eh, 0, d.x + half, d.y, d.w - half, d.h, 1, 1, 1);
    }
    pres_record(5, p.pass[0], p.pass[1], w, h, d);
    hold_capture_drawable();
    swap();
    gl_stereo_note_presented();
    TileSpan span{};
    if (tile_span(p.pass[0], p.pass[1], w, h, &span)) span_clean(span);
    decrement_forced();
    r.last_present_path = 5;
    return true;
}

void present_vram_body(int x, int y, int w, int h, int smooth, int force_4_3) {
    GlRenderer &r = g_glr;
    if (rth_recording()) {
        const uint32_t words[6] = {(uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h, (uint32_t)smooth,
                                   (uint32_t)force_4_3};
        if (rth_record_present(RTH_PRESENT_VRAM, 6, words)) return;
        rth_borrow("present_oversize");
    }
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    s_p.crop[0] = x - (int)info.x;
    s_p.crop[1] = y - (int)info.y;
    s_p.crop[2] = w;
    s_p.crop[3] = h;
    if (!usable()) return;
    perf_present_enter();
    flush_batches(SITE_PRESENT);
    flush_uploads_if_any();
    if (present_stereo_pair(w, h)) return;
    TileSpan span{};
    const bool any = tile_span(x, y, w, h, &span);
    const bool same = r.last_present_path == 0 && x == s_p.last_dx && y == s_p.last_dy && w == s_p.last_dw &&
                      h == s_p.last_dh;
    if (r.force_present_remaining <= 0 && same && (!any || !span_dirty(span)) && !present_wanted_by_host()) {
        s_p.probe_skip++;
        gpu_timeline_note(7, 2, (uint32_t)(x | y << 16));
        return;
    }
    // In window mode the display's tile is the source; a display no tile holds shows the 1x
    // surface, which blending cannot capture at the output scale.
    const HiwTile *tile = r.hiw ? hiw_ensure(x, x + w) : nullptr;
    const GLuint capture = tile ? tile->framebuffer : r.hiw ? 0 : r.hr_fbo;
    if (interp_hand_off(capture, tile ? x - tile->x0 : x, y, w, h, smooth, force_4_3, 0, x, y,
                        any && span_dirty(span))) {
        if (any) span_clean(span);
        decrement_forced();
        remember_rect(0, x, y, w, h);
        return;
    }
    int W, H;
    if (!window_size(&W, &H)) return;
    s_p.win_h = H;
    const GlFit d = force_4_3 ? gl_present_fit(W, H, 4, 3) : gl_present_fit(W, H, s_p.aspect_num, s_p.aspect_den);
    const bool covers = d.x == 0 && d.y == 0 && d.w == W && d.h == H;
    if (!covers) clear_window(W, H);
    if (s_p.bezel_tex && !covers) present_bezel(W, H);
    GLuint tex = r.hr_tex;
    float ext_w = 1024.0f, ext_h = 512.0f, sx = (float)x;
    int ss = r.hiw ? r.hr_scale : r.out_scale;
    if (tile) {
        tex = tile->texture;
        ext_w = (float)(tile->x1 - tile->x0);
        sx = (float)(x - tile->x0);
        ss = r.out_scale;
    } else if (r.hr_alloc > r.hr_scale && r.hr_scale > 0) {
        ext_w *= (float)r.hr_alloc / (float)r.hr_scale;
        ext_h *= (float)r.hr_alloc / (float)r.hr_scale;
    }
    const PictureQuad pic =
        target_quad(tex, ext_w, ext_h, sx, (float)y, (float)w, (float)h, smooth, d.x, d.y, d.w, d.h, 1, 1, ss);
    draw_picture(pic);
    const GLuint src_fbo = tile ? tile->framebuffer : r.hr_fbo;
    postfx_note_source(src_fbo, tex, (int)ext_w, (int)ext_h, (int)sx, y, w, h);
    pres_record(0, x, y, w, h, d);
    gpu_timeline_note(6, 2, (uint32_t)(x | y << 16));
    present_done(0, x, y, w, h, any ? &span : nullptr, W, H, s_p.bezel_tex && !covers, pic, src_fbo);
    coh_record(8, x, y, x + w - 1, y + h - 1);
}

int present_wide_body(int base, int y, int h, int smooth) {
    GlRenderer &r = g_glr;
    if (rth_recording()) {
        const uint32_t words[4] = {(uint32_t)base, (uint32_t)y, (uint32_t)h, (uint32_t)smooth};
        if (rth_record_present(RTH_PRESENT_WIDE, 4, words)) return 1;
        rth_borrow("present_oversize");
    }
    if (!usable()) return 0;
    GLuint fbo = 0;
    int wide_w = 0, scale = 0;
    const GLuint tex = wide_present_source(base, &fbo, &wide_w, &scale);
    if (!tex) return 0;
    wide_note_presented(base, y, h);
    perf_present_enter();
    const int y0 = y > 0 ? y : 0, y1 = y + h - 1 < 511 ? y + h - 1 : 511;
    TileSpan rows{};
    const bool any = y0 <= y1 && tile_span(0, y0, 1024, y1 - y0 + 1, &rows);
    const bool same = r.last_present_path == 1 && base == s_p.last_dx && y == s_p.last_dy && wide_w == s_p.last_dw &&
                      h == s_p.last_dh;
    if (r.force_present_remaining <= 0 && same && (!any || !span_dirty(rows)) && !present_wanted_by_host()) {
        s_p.probe_skip++;
        gpu_timeline_note(7, 1, (uint32_t)(base | y << 16));
        return 1;
    }
    const int out_s = r.out_scale > 0 ? r.out_scale : 1;
    if (scale == out_s && h > 0 && wide_w > 0 &&
        interp_hand_off(fbo, 0, y, wide_w, h, smooth, 0, 1, base, y, any && span_dirty(rows))) {
        if (any) span_clean(rows);
        decrement_forced();
        remember_rect(1, base, y, wide_w, h);
        return 1;
    }
    int W, H;
    if (!window_size(&W, &H)) return 0;
    s_p.win_h = H;
    const GlFit d = gl_present_fit(W, H, s_p.aspect_num, s_p.aspect_den);
    const bool covers = d.x == 0 && d.y == 0 && d.w == W && d.h == H;
    if (!covers) clear_window(W, H);
    if (s_p.bezel_tex && !covers) present_bezel(W, H);
    const int out = r.out_scale > 0 ? r.out_scale : 1;
    const float f = scale > out ? (float)scale / (float)out : 1.0f;
    const PictureQuad pic = target_quad(tex, (float)wide_w * f, 512.0f * f, 0.0f, (float)y, (float)wide_w, (float)h,
                                        smooth, d.x, d.y, d.w, d.h, 1, 1, out);
    draw_picture(pic);
    postfx_note_source(fbo, tex, (int)((float)wide_w * f), (int)(512.0f * f), 0, y, wide_w, h);
    wide_note_centre_mask(base, y, h);
    pres_record(1, base, y, wide_w, h, d);
    gpu_timeline_note(6, 1, (uint32_t)(base | y << 16));
    present_done(1, base, y, wide_w, h, any ? &rows : nullptr, W, H, s_p.bezel_tex && !covers, pic, fbo);
    coh_record(8, 0, y0, wide_w - 1, y1);
    return 1;
}

// Once a VRAM or wide picture is out on this thread (a present only recorded does this when the
// render thread replays it): it showed no movie frame, so the HD movie tracking starts again
// with the next one, and a level change waiting for a present is applied.
void picture_out(void) {
    if (rth_recording()) return;
    gpu_fmv_hd_reset_tracking();
    dyn_apply_pending();
}

}  // namespace

void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3) {
    present_vram_body(x, y, w, h, smooth, force_4_3);
    picture_out();
}

int gl_renderer_present_wide_fbo(int base, int y, int h, int smooth) {
    const int shown = present_wide_body(base, y, h, smooth);
    picture_out();
    return shown;
}

namespace {

// The common end of a CPU-side frame's present into the W x H window (pic null: nothing drawn).
// Its texture is written again only by the next such present, which holds its own picture.
void cpu_present_done(int src_w, int src_h, const GlFit &d, int W, int H, const PictureQuad *pic) {
    pres_record(2, 0, 0, src_w, src_h, d);
    hold_drawn(W, H, 0, pic, 0, 0);
    swap();
    decrement_forced();
    g_glr.last_present_path = 2;
}

// An HD movie frame in place of the source frame: filtered, its texture loaded again only when
// the image changed.
PictureQuad present_fmv_hd(const FmvHdFrame &hd, const GlFit &d) {
    if (!s_p.fmv_tex) s_p.fmv_tex = new_texture();
    g_gl.BindTexture(GL_TEXTURE_2D, s_p.fmv_tex);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (hd.width != s_p.fmv_w || hd.height != s_p.fmv_h) {
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hd.width, hd.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, hd.pixels);
        s_p.fmv_w = hd.width;
        s_p.fmv_h = hd.height;
        s_p.fmv_serial = hd.serial;
    } else if (hd.serial != s_p.fmv_serial) {
        g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hd.width, hd.height, GL_BGRA, GL_UNSIGNED_BYTE, hd.pixels);
        s_p.fmv_serial = hd.serial;
    }
    PictureQuad pic{s_p.fmv_tex, 1, QuadLook{}, d.x, d.y, d.w, d.h};
    pic.q.gamma = s_p.gamma;
    look_scanlines(&pic.q, (float)hd.height, (float)hd.height, (float)d.h);
    const float iw = 0.5f / (float)hd.width, ih = 0.5f / (float)hd.height;
    const float uv[4] = {iw, ih, 1.0f - iw, 1.0f - ih};
    std::memcpy(pic.q.uv, uv, sizeof uv);
    draw_picture(pic);
    return pic;
}

}  // namespace

void gl_renderer_present(const uint32_t *pixels, int width, int height, int smooth, int force_4_3, int visible_width,
                         const FmvHdQuery *movie) {
    rth_borrow("present");
    int W, H;
    if (!g_glr.have_ctx) return;
    perf_present_enter();
    interp_reset_history();
    if (!window_size(&W, &H)) return;
    s_p.win_h = H;
    clear_window(W, H);
    FmvHdFrame hd{};
    if (!s_p.present_d24) {
        gpu_fmv_hd_reset_tracking();
    } else if (movie && gpu_fmv_hd_lookup(pixels, width, height, visible_width, movie, &hd)) {
        const GlFit fit = gl_present_fit(W, H, hd.width, hd.height);
        const PictureQuad pic = present_fmv_hd(hd, fit);
        cpu_present_done(hd.width, hd.height, fit, W, H, &pic);
        return;
    }
    GlFit d = force_4_3 ? gl_present_fit(W, H, 4, 3) : gl_present_fit(W, H, s_p.aspect_num, s_p.aspect_den);
    if (height >= 1 && height <= 191) {
        const long long p = (long long)height * d.h;
        const int dh = p < 240 ? 1 : (int)(p / 240);
        d.y += (d.h - dh) / 2;
        d.h = dh;
    }
    float end_x = 1.0f;
    if (width >= 1 && visible_width >= 1 && visible_width < width) {
        const int dw = (int)((long long)visible_width * d.w / width);
        d.w = dw < 1 ? 1 : dw;
        end_x = (float)visible_width / (float)width;
    }
    const int filter = g_glr.fmv_filter;
    const int linear = smooth && filter >= 1;
    const int sharp = smooth ? filter - 1 : -1;
    const bool drawable = pixels && width >= 1 && height >= 1;
    PictureQuad pic{g_glr.present_tex, linear, QuadLook{}, d.x, d.y, d.w, d.h};
    if (drawable) {
        g_gl.BindTexture(GL_TEXTURE_2D, g_glr.present_tex);
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (width != s_p.cpu_w || height != s_p.cpu_h) {
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            s_p.cpu_w = width;
            s_p.cpu_h = height;
        } else {
            g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        }
        QuadLook &q = pic.q;
        look_sharp(&q, sharp, width, height, d.w, d.h);
        q.gamma = s_p.gamma;
        look_scanlines(&q, (float)height, (float)height, (float)d.h);
        if (g_glr.fmv_chroma && s_p.present_d24) {
            q.chroma = 1;
            q.tex_w = (float)width;
            q.tex_h = (float)height;
            g_glr.fmv_chroma_frames++;
        }
        const float iw = 0.5f / (float)width, ih = 0.5f / (float)height;
        const float uv[4] = {iw, ih, end_x - iw, 1.0f - ih};
        std::memcpy(q.uv, uv, sizeof uv);
        draw_picture(pic);
    }
    cpu_present_done(width, height, d, W, H, drawable ? &pic : nullptr);
}

void gl_renderer_present_blank(void) {
    rth_borrow("present_blank");
    int W, H;
    if (!g_glr.have_ctx) return;
    perf_present_enter();
    interp_reset_history();
    if (!window_size(&W, &H)) return;
    s_p.win_h = H;
    clear_window(W, H);
    pres_record(3, 0, 0, 0, 0, GlFit{0, 0, W, H});
    hold_drawn(W, H, 0, nullptr, 0, 0);
    swap();
    decrement_forced();
    g_glr.last_present_path = 3;
}

int local_pair_present_shared(int *x, int *y, int *w, int *h) {
    int W, H;
    if (gl_stereo_mode() != 2 || g_glr.pass_active || !g_glr.have_ctx || !window_size(&W, &H)) return 0;
    const int rx = *x, ry = *y, rw = *w, rh = *h;
    if (rw <= 0 || rh <= 0 || rx < 0 || ry < 0 || rx > W - rw || ry > H - rh) return 0;
    if (!s_p.shared_tex) s_p.shared_tex = new_texture();
    g_gl.BindTexture(GL_TEXTURE_2D, s_p.shared_tex);
    if (s_p.shared_w != rw || s_p.shared_h != rh) {
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rw, rh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s_p.shared_w = rw;
        s_p.shared_h = rh;
    }
    bind_window(GL_READ_FRAMEBUFFER);
    g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rx, H - ry - rh, rw, rh);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    s_p.win_h = H;
    clear_window(W, H);
    const GlFit d = gl_present_fit(W, H, 8, 3);
    const int half = d.w / 2;
    const float fw = (float)rw, fh = (float)rh;
    present_target_quad(s_p.shared_tex, fw, fh, 0, 0, fw, fh, 0, d.x, d.y, half, d.h, 0, 0, 1);
    present_target_quad(s_p.shared_tex, fw, fh, 0, 0, fw, fh, 0, d.x + half, d.y, d.w - half, d.h, 0, 0, 1);
    *x = d.x, *y = d.y, *w = d.w, *h = d.h;
    return 1;
}

int gl_renderer_present_hold_last(void) {
    rth_borrow("present_hold_last");
    int W, H;
    held_realise();
    if (!g_glr.have_ctx || s_p.hold_kind == 0 || !s_p.hold_image || !window_size(&W, &H)) return 0;
    s_p.win_h = H;
    clear_window(W, H);
    GlFit d{0, 0, W, H};
    if (s_p.hold_kind == 2) {
        // A game framebuffer's copy: rows top first, fitted as the display is.
        d = s_p.hold_43 ? gl_present_fit(W, H, 4, 3) : gl_present_fit(W, H, s_p.aspect_num, s_p.aspect_den);
        present_target_quad(s_p.hold_image, (float)s_p.hold_iw, (float)s_p.hold_ih, 0, 0, (float)s_p.hold_w,
                            (float)s_p.hold_h, s_p.hold_linear, d.x, d.y, d.w, d.h, 1, 0, 1);
        // A local pair's shared screen is held as drawn, so that it is not doubled again.
        if (local_pair_present_shared(&d.x, &d.y, &d.w, &d.h)) hold_capture_drawable();
    } else {
        // Fitted by the copy's own width:height, each side at least 1.
        const long long a = (long long)W * s_p.hold_h, b = (long long)H * s_p.hold_w;
        if (a > b) {
            d.w = (int)(b / s_p.hold_h);
            if (d.w < 1) d.w = 1;
            d.x = (W - d.w) / 2;
        } else if (a < b) {
            d.h = (int)(a / s_p.hold_w);
            if (d.h < 1) d.h = 1;
            d.y = (H - d.h) / 2;
        }
        present_target_quad(s_p.hold_image, (float)s_p.hold_iw, (float)s_p.hold_ih, 0, 0, (float)s_p.hold_w,
                            (float)s_p.hold_h, 0, d.x, d.y, d.w, d.h, 0, 0, 1);
    }
    gpu_timeline_note(6, 4, 0);
    swap();
    return 1;
}

void gl_renderer_invalidate_present(void) {
    gl_stereo_invalidate();
    present_dirty_all();
    g_glr.last_present_path = -1;
    g_glr.force_present_remaining = 8;
    forget_hold();
    interp_reset_history();
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    TileSpan span{};
    return tile_span(x, y, w, h, &span) && span_dirty(span) ? 1 : 0;
}

void gl_renderer_present_probe_reset(void) {
    s_p.probe_skip = s_p.probe_swap = 0;
    g_glr.probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t *swaps, uint64_t *skipped, uint64_t *dirty_marks, int *forced_left) {
    if (swaps) *swaps = s_p.probe_swap;
    if (skipped) *skipped = s_p.probe_skip;
    if (dirty_marks) *dirty_marks = g_glr.probe_dirty_marks;
    if (forced_left) *forced_left = g_glr.force_present_remaining;
    gl_renderer_present_probe_reset();
}

uint64_t gl_renderer_pres_total(void) { return s_pres_seq.load(std::memory_order_acquire); }

int gl_renderer_pres_get(uint64_t n, GlPresentRecord *out) {
    if (!out) return 0;
    const uint64_t total = s_pres_seq.load(std::memory_order_acquire);
    if (n >= total || total - n > kRing) return 0;
    const GlPresentRecord copy = s_ring[n % kRing];
    std::atomic_thread_fence(std::memory_order_acquire);
    // A writer that began the record sharing this slot meanwhile may have torn the copy.
    if (s_pres_begun.load(std::memory_order_relaxed) - n > kRing) return 0;
    *out = copy;
    return 1;
}

int gl_renderer_note_present_depth24(int flag) {
    s_p.present_d24 = flag ? 1 : 0;
    return s_p.present_d24;
}

void gl_renderer_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    s_p.aspect_num = num;
    s_p.aspect_den = den;
}

int gl_renderer_set_scanlines(int on, float strength) {
    s_p.scan_on = on ? 1 : 0;
    s_p.scan_strength = !(strength > 0.0f) ? 0.0f : strength > 1.0f ? 1.0f : strength;
    return s_p.scan_on;
}

int gl_renderer_get_scanlines(float *strength) {
    if (strength) *strength = s_p.scan_strength;
    return s_p.scan_on;
}

void gl_renderer_set_post_gamma(float gamma) {
    float g = std::isfinite(gamma) ? gamma : 1.0f;
    if (g < 0.5f) g = 0.5f;
    if (g > 3.0f) g = 3.0f;
    if (std::fabs(g - 1.0f) <= 0.005f) g = 1.0f;
    if (g == s_p.gamma) return;
    g_glr.last_present_path = -1;
    g_glr.force_present_remaining = 2;
    forget_hold();
    s_p.gamma = g;
    present_dirty_all();
}

float gl_renderer_get_post_gamma(void) { return s_p.gamma; }

int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height) {
    rth_borrow("set_bezel");
    held_realise();   // a held picture not drawn yet shows the bezel it was presented with
    // Only a live context owns the old texture's name.
    if (s_p.bezel_tex && g_glr.have_ctx) g_gl.DeleteTextures(1, &s_p.bezel_tex);
    s_p.bezel_tex = 0;
    if (!rgba || width <= 0 || height <= 0) return 1;
    if (!usable()) return 0;
    g_gl.GenTextures(1, &s_p.bezel_tex);
    if (!s_p.bezel_tex) return 0;
    g_gl.BindTexture(GL_TEXTURE_2D, s_p.bezel_tex);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    s_p.bezel_w = width;
    s_p.bezel_h = height;
    return 1;
}

int gl_renderer_has_bezel(void) { return s_p.bezel_tex ? 1 : 0; }

int gl_renderer_bezel_size(int *width, int *height) {
    const int have = s_p.bezel_tex ? 1 : 0;
    if (width) *width = have ? s_p.bezel_w : 0;
    if (height) *height = have ? s_p.bezel_h : 0;
    return have;
}

void gl_renderer_set_swap_interval(int interval) {
    GlRenderer &r = g_glr;
    s_p.swap_gen++;
    r.swap_interval = interval;
    if (!r.have_ctx) return;
    if (gl_pt_on()) return gl_pt_set_swap_interval(interval);
    if (!r.seam->set_swap_interval(interval) && interval < 0) {
        r.seam->set_swap_interval(1);
        r.swap_interval = 1;
    }
}

int gl_renderer_get_swap_interval(void) {
    if (!g_glr.have_ctx) return -2;
    int v = 0;
    return g_glr.seam->get_swap_interval(&v) ? v : -2;
}

void gl_renderer_set_wide_fast(int on) { s_p.wide_fast = on ? 1 : 0; }

// The debug server's gl_wide_fast reads it back.
int gl_renderer_get_wide_fast(void) { return s_p.wide_fast; }

int gl_renderer_fit_wide_aspect(int base_w, int *num, int *den) {
    const GlRenderer &r = g_glr;
    if (!usable() || r.gl_max_dim <= 0 || base_w <= 0 || !num || !den) return 0;
    int scale = r.out_scale > r.alloc_scale ? r.out_scale : r.alloc_scale;
    if (scale < 1) scale = 1;
    int limit = scale * 512 > r.gl_max_dim ? 1 : r.gl_max_dim / scale;
    if (limit < 1) limit = 1;
    const long long n = *num, d = *den;
    long long need = base_w;
    if (n > 0 && d > 0 && 3 * n > 4 * d) need = base_w + 2 * ((4 * d + (long long)base_w * (3 * n - 4 * d)) / (8 * d));
    if (need <= limit) return 0;
    if (base_w >= limit - 1) {
        *num = 4;
        *den = 3;
        return 1;
    }
    long long a = 4ll * (limit - 1), b = 3ll * base_w;
    long long x = a, y = b;
    while (y) {
        const long long t = x % y;
        x = y;
        y = t;
    }
    *num = (int)(a / x);
    *den = (int)(b / x);
    return 1;
}
