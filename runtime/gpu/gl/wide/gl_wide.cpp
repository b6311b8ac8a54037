// Native-wide surfaces: for each displayed framebuffer (up to four), a colour and depth-stencil
// target wider than the console picture at the output scale. While one is current every draw
// is made into VRAM and a second time into the surface, shifted by its margin; the picture is
// read from the surface instead of the VRAM rectangle. In fast mode the centre is not drawn but
// composed from VRAM when the surface is read.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "gl_internal.h"
#include "gl_rth_internal.h"
#include "gl_pfx.h"
#include "gl_renderer.h"
#include "gpu_services.h"
#include "widescreen/ws_engine.h"

namespace {
constexpr int kSlots = 4;

// A slot is in use while fbo is nonzero; base is then the VRAM x of the display it belongs to. The
// width is shared by all slots and lives in WideState, while scale is kept per slot because
// wide_rescale replaces surfaces one at a time.
struct WideSlot {
    int base = -1;
    GLuint fbo = 0, tex = 0, rb = 0;
    int scale = 0;
    DirtyRect stale{};   // native pixels whose stencil no longer follows the colour's alpha
    int shown_y0 = 0, shown_y1 = 0;   // rows [y0, y1) last presented; a live step keeps only them
};

// w is the surface width and off the margin on each side, both in native pixels. cur_slot is -1
// while draws go into VRAM only. The view shift and paddings are zero whenever view_on is 0.
struct WideState {
    int w = 0, off = 0;
    int cur_slot = -1, cur_base = 0;
    int view_on = 0, view_shift = 0, pad_l = 0, pad_r = 0;
    int limit_logged = 0;
    int mirror_off = 0;   // a full-width rectangle draws its own band
    int whole = 0;        // the surfaces hold their whole picture: nothing composed from VRAM
    uint64_t creates = 0, clears = 0;
};

WideSlot s_slot[kSlots];
WideState s_ws;
// The frame's draws into a wide surface and, of them, the backdrop ones stretched; published
// with the surface's state at each present for the debug readout.
int s_bdg_prims = 0, s_bdg_applied = 0;
// Atomics because the debug readout may come from another thread than the one that presents.
std::atomic<int> s_bdg_shown[6];

int out_scale(void) { return g_glr.out_scale > 1 ? g_glr.out_scale : 1; }
// Columns between the margins: a width of 426 with a margin of 53 leaves 320.
int inner_width(void) { return s_ws.w - 2 * s_ws.off; }

void delete_slot(WideSlot &t) {
    if (t.fbo) g_gl.DeleteFramebuffers(1, &t.fbo);
    if (t.rb) g_gl.DeleteRenderbuffers(1, &t.rb);
    if (t.tex) g_gl.DeleteTextures(1, &t.tex);
    t = WideSlot{};
}

// The current slot is cleared as well, since it would otherwise index a slot with no framebuffer.
void free_all(void) {
    for (WideSlot &t : s_slot) delete_slot(t);
    s_ws.cur_slot = -1;
}

// Texture, depth-stencil and framebuffer of (width x 512) native pixels at scale s, cleared to
// transparent black with the mask clear; 0 (nothing kept) on any failure.
int alloc_surface(WideSlot &t, int s) {
    // A 426-wide surface at scale 4 is 1704 x 2048 pixels.
    const int pw = s_ws.w * s, ph = 512 * s;
    if (!make_colour_depth_target(pw, ph, &t.tex, &t.rb, &t.fbo)) {
        delete_slot(t);
        return 0;
    }
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl.Viewport(0, 0, pw, ph);
    // Clears obey both the scissor and the stencil mask, so both are opened before the new surface
    // is wiped.
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    g_gl.ClearStencil(0);
    g_gl.ClearDepth(1.0);
    g_gl.StencilMask(0xFF);
    g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    t.scale = s;
    s_ws.creates++;
    return 1;
}

// The slot of the display at VRAM x = base, made on first use; -1 when none can be had.
int slot_for(int base, int create) {
    if (s_ws.w <= 0) return -1;
    for (int i = 0; i < kSlots; i++)
        if (s_slot[i].fbo && s_slot[i].base == base) return i;
    // Readers pass create = 0, so asking about a display does not allocate a surface for it.
    if (!create) return -1;
    const GlRenderer &r = g_glr;
    // The limit is tested at the larger of the output and allocation scales. With a width of 426,
    // scale 2 and alloc_scale 8, it is 3408 x 4096 that must fit, not 852 x 1024.
    const int s = out_scale(), checked = r.alloc_scale > s ? r.alloc_scale : s;
    if (r.gl_max_dim > 0 && (s_ws.w * checked > r.gl_max_dim || 512 * checked > r.gl_max_dim)) {
        // Reported once; glb_wide_configure rearms the message when the width changes.
        if (!s_ws.limit_logged) {
            s_ws.limit_logged = 1;
            std::printf("psxzorvek: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                        s_ws.w * checked, 512 * checked, checked, r.gl_max_dim);
        }
        return -1;
    }
    for (int i = 0; i < kSlots; i++) {
        if (s_slot[i].fbo) continue;
        if (!alloc_surface(s_slot[i], s)) return -1;
        s_slot[i].base = base;
        return i;
    }
    return -1;   // four displays hold surfaces: a fifth draws into VRAM only
}

// Native rectangle [x0, x1) x [y0, y1) of the slot marked stale, clamped to the surface.
void stale_add(WideSlot &t, int x0, int y0, int x1, int y1) {
    // The arguments are half-open while DirtyRect is inclusive, hence the - 1 below: columns [53,
    // 373) are recorded as 53 to 372.
    x0 = x0 > 0 ? x0 : 0, y0 = y0 > 0 ? y0 : 0;
    x1 = x1 < s_ws.w ? x1 : s_ws.w, y1 = y1 < 512 ? y1 : 512;
    if (x0 >= x1 || y0 >= y1) return;
    dirty_grow(&t.stale, x0, y0, x1 - 1, y1 - 1);
}

// The mark is dropped only when the rebuild succeeds, so a failed one is tried again at the next
// need.
void stale_rebuild(WideSlot &t) {
    if (!t.stale.valid) return;
    const int s = t.scale;
    if (rebuild_target_stencil_tiled(t.fbo, s_ws.w * s, 512 * s, t.stale.x0 * s, t.stale.y0 * s,
                                     (t.stale.x1 - t.stale.x0 + 1) * s, (t.stale.y1 - t.stale.y0 + 1) * s))
        t.stale.valid = 0;
}

// The centre comes from VRAM: no split-screen half, no background composed whole, no view. On
// the render thread the widescreen facts come from the last record that carried them.
bool centre_from_vram(void) {
    int left = 0, width = 0, flat = 0, full = 0;
    if (rt_on_render_thread()) {
        rth_widescreen_facts(&flat, &width, &full);
    } else {
        // A layout that cannot be had counts as no split screen.
        if (!ws_local_viewport_layout(&left, nullptr, &width, nullptr)) width = 0;
        full = gpu_ws_background_requires_full_composite();
    }
    return gl_renderer_get_wide_fast() && width <= 0 && !full && !s_ws.view_on;
}

// The centre is composed from VRAM when the surface is read, unless it holds its whole picture now.
bool composed(void) { return centre_from_vram() && !s_ws.whole; }

// The drawing area's rows over surface columns [x, x + w), native pixels: x, y, w, h.
void band_rect(int x, int w, int out[4]) {
    // Only the rows of the clip area are used; its columns are VRAM positions and do not apply to
    // the surface. y2 is inclusive: rows 8 to 231 give y = 8 and h = 224. An empty area yields
    // zero sizes, not negative ones, which glScissor rejects.
    int x1, y1, x2, y2;
    draw_clip_area(&x1, &y1, &x2, &y2);
    const int y = y1 > 0 ? y1 : 0;
    int h = y2 >= 512 ? 512 - y : y2 + 1 - y;
    out[0] = x, out[1] = y, out[2] = w > 0 ? w : 0, out[3] = h > 0 ? h : 0;
}

void band_scissor(int x, int w) {
    int b[4];
    band_rect(x, w, b);
    // Uses the output scale and not the slot's own, so the current surface must already be at that
    // scale.
    const int s = out_scale();
    g_gl.Scissor(b[0] * s, b[1] * s, b[2] * s, b[3] * s);
}

// Binds the current surface for a draw whose native x gains x_offset, scissored to columns
// [x, x + w) of the surface and the drawing area's rows.
void target_bind(int x_offset, int x, int w) {
    const GlRenderer &r = g_glr;
    const int s = out_scale();
    // Ablation 3 measures the second draws without their framebuffer switches.
    if (r.ws_ablate != 3) g_gl.BindFramebuffer(GL_FRAMEBUFFER, s_slot[s_ws.cur_slot].fbo);
    g_gl.Viewport(0, 0, s_ws.w * s, 512 * s);
    g_gl.Enable(GL_SCISSOR_TEST);
    band_scissor(x, w);
    // The programs get the horizontal shift and half the target's width. wide_target_end puts back
    // 512, half of VRAM's 1024.
    programs_place(r.shift_hi, (float)x_offset, (float)s_ws.w / 2.0f, s);
}

// The surface's centre columns taken from VRAM (or the window's tiles), 1:1 at the output scale.
void blit_centre(WideSlot &t) {
    // Copies the display's inner columns from the scaled VRAM surface into the space between the
    // margins. Does nothing when the surface already holds its whole picture.
    const GlRenderer &r = g_glr;
    const int inner = inner_width(), base = t.base, s = t.scale, hs = r.hr_scale;
    if (!composed() || s_ws.w < 1 || inner <= 0) return;
    // The copy stops at VRAM's right edge: base 800 with 320 inner columns takes 800 to 1023 and
    // leaves the rest of the centre untouched.
    int x1 = base + inner < 1024 ? base + inner : 1024;
    if (base < 0 || base >= x1) return;
    // The blit moves colour only, so the stencil under the centre no longer matches it.
    stale_add(t, s_ws.off, 0, s_ws.off + inner, 512);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    // A tile returned here supplies the picture by itself. With none, the VRAM surface is copied
    // first and the tiles that overlap the range are laid over it.
    const HiwTile *tile = r.hiw ? hiw_ensure(base, x1) : nullptr;
    const auto dst = [&](int a) { return (a - base + s_ws.off) * s; };
    if (!tile) {
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.hr_fbo);
        g_gl.BlitFramebuffer(base * hs, 0, x1 * hs, 512 * hs, dst(base), 0, dst(x1), 512 * s, GL_COLOR_BUFFER_BIT,
                             GL_NEAREST);
    }
    for (int i = 0; r.hiw && i < hiw_tile_count(); i++) {
        const HiwTile *o = hiw_tile(i);
        if (tile && o != tile) continue;
        // Part of the tile inside the display: for base 0, x1 320 and a tile of columns 256 to
        // 511, it is [256, 320), read from the tile's own column 0.
        const int a = o->x0 > base ? o->x0 : base, b = o->x1 < x1 ? o->x1 : x1;
        if (a >= b) continue;
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, o->framebuffer);
        g_gl.BlitFramebuffer((a - o->x0) * s, 0, (b - o->x0) * s, 512 * s, dst(a), 0, dst(b), 512 * s,
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// y and h are native rows, while col0 and col1 are already in surface pixels. Creates the surface
// if the display has none yet.
void clear_rows(int base, int y, int h, uint16_t c15, int col0, int col1) {
    const int i = slot_for(base, 1);
    if (i < 0) return;
    WideSlot &t = s_slot[i];
    const int64_t s = t.scale;
    // 64-bit arithmetic, then clipping to the surface: y = -8 and h = 16 at scale 2 give rows 0 to
    // 15.
    const int64_t r0 = (int64_t)y * s > 0 ? (int64_t)y * s : 0;
    const int64_t r1 = ((int64_t)y + h) * s < 512 * s ? ((int64_t)y + h) * s : 512 * s;
    if (r0 >= r1 || col0 >= col1) return;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl.Viewport(0, 0, s_ws.w * (int)s, 512 * (int)s);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Scissor(col0, (int)r0, col1 - col0, (int)(r1 - r0));
    g_gl.ClearColor(gl_unit_colour(c15 & 31), gl_unit_colour((c15 >> 5) & 31), gl_unit_colour((c15 >> 10) & 31),
                    (c15 & 0x8000) ? 1.0f : 0.0f);
    // Bit 15 goes into both alpha and stencil, so they agree after the clear and nothing has to be
    // marked stale.
    g_gl.ClearStencil(c15 >> 15);
    g_gl.StencilMask(0xFF);
    g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s_ws.clears++;
}

// The surface of base composed and read as host pixels (rows [row0, row0 + rows) of it) into
// out, rows stride bytes apart; pixels written.
int read_surface(int i, uint32_t *out, int stride, int row0, int rows) {
    WideSlot &t = s_slot[i];
    const int pw = s_ws.w * t.scale;
    if (rows <= 0) return 0;
    std::vector<uint8_t> rgba;
    try {
        // The buffer grows with scale squared; if it cannot be had, the caller gets 0 pixels and
        // out stays unwritten.
        rgba.resize((size_t)pw * rows * 4);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    g_gl.ReadPixels(0, row0, pw, rows, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int r = 0; r < rows; r++) {
        // The offset is computed in bytes because stride may include padding beyond the row's
        // pixels.
        uint32_t *dst = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + (ptrdiff_t)r * stride);
        const uint8_t *src = rgba.data() + (size_t)r * pw * 4;
        for (int j = 0; j < pw; j++) dst[j] = gl_host_pixel(src + 4 * j);
    }
    return pw * rows;
}

// Everything drawn so far, and the centre composed, before a surface is read or presented: its
// slot, or -1 when the display has none.
int ready_slot(int base, int site) {
    if (!g_glr.raster_ok || !g_glr.have_ctx || s_ws.w <= 0) return -1;
    const int i = slot_for(base, 0);
    if (i < 0) return -1;
    // The order matters: queued draws and CPU writes must reach the VRAM surface before
    // blit_centre copies the centre out of it.
    flush_batches(site);
    flush_uploads_if_any();
    blit_centre(s_slot[i]);
    return i;
}

int ready_to_read(int base) {
    const int i = ready_slot(base, SITE_READ_BACK);
    if (i >= 0) g_gl.Finish();
    return i;
}
}  // namespace

// A new width frees every surface, as their size depends on it; they are made again on demand. A
// change of margin alone keeps them. A width below 1 turns the feature off.
void glb_wide_configure(int width, int margin) {
    if (!g_glr.raster_ok) return;
    flush_batches(SITE_WIDE);
    if (width < 1) {
        free_all();
        s_ws.w = s_ws.off = 0;
        return;
    }
    if (width != s_ws.w) {
        free_all();
        s_ws.limit_logged = 0;
    }
    s_ws.w = width;
    s_ws.off = margin;
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (!enabled) shift = pad_left = pad_right = 0;
    // An unchanged view returns before the flush, so repeated calls do not split batches.
    if ((enabled != 0) == (s_ws.view_on != 0) && shift == s_ws.view_shift && pad_left == s_ws.pad_l &&
        pad_right == s_ws.pad_r)
        return;
    // Draws already queued belong to the old view and must be placed with its shift and paddings.
    if (g_glr.raster_ok) flush_batches(SITE_WIDE);
    s_ws.view_on = enabled != 0;
    s_ws.view_shift = shift, s_ws.pad_l = pad_left, s_ws.pad_r = pad_right;
}

// Later draws are doubled into the surface of this display, made here if needed. Returning 0 is
// not fatal: drawing goes on into VRAM alone.
int glb_wide_set_target(int base) {
    if (!g_glr.raster_ok) {
        s_ws.cur_slot = -1;
        return 0;
    }
    flush_batches(SITE_WIDE);
    s_ws.cur_slot = slot_for(base, 1);
    s_ws.cur_base = base;
    return s_ws.cur_slot >= 0;
}

void glb_wide_disable_target(void) {
    if (g_glr.raster_ok) flush_batches(SITE_WIDE);
    s_ws.cur_slot = -1;
}

void glb_wide_clear(int base, int y, int h, uint16_t c15) {
    if (!g_glr.raster_ok || g_glr.ws_ablate == 1) return;
    flush_batches(SITE_WIDE);
    clear_rows(base, y, h, c15, 0, s_ws.w * out_scale());
}

// Bit 0 of flags clears the left margin and bit 1 the right one. At width 426, margin 53 and scale
// 2, those are pixel columns 0 to 105 and 746 to 851.
void glb_wide_clear_margins(int base, int y, int h, uint16_t c15, int flags) {
    if (!g_glr.raster_ok || g_glr.ws_ablate == 1 || s_ws.off <= 0) return;
    flush_batches(SITE_WIDE);
    const int s = out_scale(), e = s_ws.off * s, width = s_ws.w * s;
    // Margins that meet or overlap leave no centre, so nothing is cleared.
    if (2 * e >= width) return;
    if (flags & 1) clear_rows(base, y, h, c15, 0, e);
    if (flags & 2) clear_rows(base, y, h, c15, width - e, width);
}

// Draws a rectangle of one display's surface into the current one, margins included. Both ends get
// the same margin and view shift, then each is made relative to its own display's base.
void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g, int b,
                            int raw, int semi) {
    if (!g_glr.raster_ok || s_ws.cur_slot < 0 || w <= 0 || h <= 0 || s_ws.w < 1) return;
    const int src = slot_for(src_base, 0);
    // GL leaves sampling a texture undefined while it is also the render target, so a display
    // cannot feed itself here.
    if (src < 0 || src == s_ws.cur_slot) return;
    flush_batches(SITE_WIDE);
    WideSlot &t = s_slot[s_ws.cur_slot];
    const WideSlot &from = s_slot[src];
    const int shift = s_ws.off + s_ws.view_shift;
    const int dx = dst_x + shift - s_ws.cur_base, sx = src_x + shift - src_base;
    // The destination rectangle within the view's band.
    int band[4];
    band_rect(s_ws.pad_l, s_ws.w - s_ws.pad_l - s_ws.pad_r, band);
    // Clipping the destination needs no matching change to the source, because the draw below gets
    // the difference between the two positions: sx = 70 and dx = 63 give 7 wherever the clipped
    // rectangle starts.
    const int x0 = dx > band[0] ? dx : band[0], y0 = dst_y > band[1] ? dst_y : band[1];
    const int x1 = dx + w < band[0] + band[2] ? dx + w : band[0] + band[2];
    const int y1 = dst_y + h < band[1] + band[3] ? dst_y + h : band[1] + band[3];
    if (x0 >= x1 || y0 >= y1) return;
    const int s = t.scale;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl.Viewport(0, 0, s_ws.w * s, 512 * s);
    g_gl.Enable(GL_SCISSOR_TEST);
    g_gl.Scissor(x0 * s, y0 * s, (x1 - x0) * s, (y1 - y0) * s);
    // The stencil is not written by this draw, which is why the rectangle is marked stale at the
    // end.
    g_gl.Disable(GL_STENCIL_TEST);
    wide_feedback_draw(from.tex, from.scale, s, (float)(sx - dx), (float)(src_y - dst_y), raw, r, g, b, semi);
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    stale_add(t, x0, y0, x1, y1);
}

void wide_note_presented(int base, int y, int h) {
    const int i = slot_for(base, 0);
    if (i < 0) return;
    const int y0 = y > 0 ? y : 0, y1 = y + h < 512 ? y + h : 512;
    // An empty range is stored as 0 and 0, which wide_rescale reads as nothing shown yet.
    s_slot[i].shown_y0 = y0 < y1 ? y0 : 0;
    s_slot[i].shown_y1 = y0 < y1 ? y1 : 0;
}

// Returns the composed surface ready to sample. When it returns 0 the output arguments are left
// untouched.
GLuint wide_present_source(int base, GLuint *fbo, int *width, int *scale) {
    const int i = ready_slot(base, SITE_PRESENT);
    if (i < 0) return 0;
    *fbo = s_slot[i].fbo;
    *width = s_ws.w;
    *scale = s_slot[i].scale;
    return s_slot[i].tex;
}

// Tells the post effects which part of VRAM's depth and stencil lies behind the composed centre.
// For width 426 and margin 53 the centre spans fractions 0.124 to 0.876 of the picture.
void wide_note_centre_mask(int base, int y, int h) {
    const GlRenderer &r = g_glr;
    const int centre = s_ws.w - 2 * s_ws.off;
    if (r.hiw || !composed() || centre <= 0 || !(r.bcls_on || pfx_depth_wanted()) || !r.hr_fbo || !r.hr_rb)
        return;
    // The attachments may be allocated for a larger scale than the one in use, so their full size
    // is passed separately from the rectangle.
    const int s = r.hr_scale > 0 ? r.hr_scale : 1, alloc = r.hr_alloc > s ? r.hr_alloc : s;
    const PfxRect rect{base * s, y * s, (base + centre) * s, (y + h) * s};
    postfx_note_centre(r.hr_fbo, r.hr_rb, rect, 1024 * alloc, 512 * alloc, (float)s_ws.off / (float)s_ws.w,
                       (float)(s_ws.off + centre) / (float)s_ws.w);
}

int glb_render_wide_display(uint32_t *out, int stride, int base, int y, int h) {
    if (!out) return 0;
    const int i = ready_to_read(base);
    if (i < 0) return 0;
    const int s = s_slot[i].scale;
    if ((int64_t)stride < (int64_t)s_ws.w * s * 4) return 0;   // rows would overlap the caller's next ones
    const int64_t r0 = (int64_t)y * s > 0 ? (int64_t)y * s : 0;
    const int64_t want = (int64_t)h * s, left = 512 * s - r0;
    return read_surface(i, out, stride, (int)r0, (int)(want < left ? want : left));
}

int glb_wide_dump_full(uint32_t *out, int max_pixels, int *out_w, int *out_h, int base) {
    if (!out) return 0;
    const int i = ready_to_read(base);
    if (i < 0) return 0;
    const int pw = s_ws.w * s_slot[i].scale, ph = 512 * s_slot[i].scale;
    int rows = ph;
    // The limit is rounded down to whole rows: 100000 pixels at a row of 852 allow 117 rows.
    if (max_pixels > 0 && (int64_t)max_pixels < (int64_t)pw * ph) rows = max_pixels / pw;
    const int n = read_surface(i, out, pw * 4, 0, rows);
    if (n && out_w) *out_w = pw;
    if (n && out_h) *out_h = rows;
    return n;
}

// Asks whether a draw covering native columns x_min to x_max should be repeated into the wide
// surface, and binds the surface if so. After a return of 1 the caller draws and then calls
// wide_target_end.
int wide_target_begin(float x_min, float x_max, int gate) {
    if (s_ws.cur_slot < 0 || s_ws.mirror_off || g_glr.ws_ablate == 2) return 0;
    // Rounded outwards, so a primitive reaching even slightly past the centre is still drawn into
    // the margins. A nonzero gate skips this shortcut.
    const int base = s_ws.cur_base, lo = (int)std::floor(x_min), hi = (int)std::ceil(x_max);
    if (!gate && composed() && lo >= base && hi < base + inner_width()) return 0;   // the centre comes from VRAM
    // Comes before the bind, since a stencil rebuild works on framebuffers of its own accord.
    wide_stencil_ready();
    // The offset moves the display's left edge to the margin: with base 320, margin 53 and no view
    // shift, native x 320 lands in column 53.
    target_bind(s_ws.off + s_ws.view_shift - base, s_ws.pad_l, s_ws.w - s_ws.pad_l - s_ws.pad_r);
    return 1;
}

// Restores the placement for VRAM draws only; the framebuffer and viewport are left to the caller.
void wide_target_end(void) {
    const GlRenderer &r = g_glr;
    programs_place(r.shift_hr, 0.0f, 512.0f, r.hr_scale);
}

int wide_clip_frame(int *width, int *base, int *offset, int *shift) {
    if (s_ws.cur_slot < 0) return 0;
    *width = s_ws.w;
    *base = s_ws.cur_base;
    *offset = s_ws.off;
    *shift = s_ws.view_shift;
    return 1;
}

// A percentage below 1 means automatic: 426 over 320 gives 1.33125, just enough to fill the
// surface. Otherwise 150 gives 1.5. inner must not be zero, which wide_backdrop_gate tests first.
float backdrop_scale(int inner) {
    return g_ws_bd_stretch_pct < 1 ? (float)s_ws.w / (float)inner : (float)g_ws_bd_stretch_pct / 100.0f;
}

// Counts as well as decides, so it should be called once per primitive. A scale of exactly 1 still
// returns on but is not counted as applied.
int wide_backdrop_gate(void) {
    if (s_ws.cur_slot >= 0) s_bdg_prims++;
    const int on = g_ws_bd_stretch_on && s_ws.cur_slot >= 0 && !g_glr.pc_valid && inner_width() > 0 &&
                   (rt_on_render_thread() ? rth_replay_flags().backdrop : psx_ws_prim_in_backdrop());
    if (on && backdrop_scale(inner_width()) != 1.0f) s_bdg_applied++;
    return on;
}

// Call once per present: it also restarts the frame's counters. The six values are stored
// independently, so a reader may see some from one frame and some from the next.
void wide_backdrop_publish(void) {
    const int shown[6] = {s_bdg_applied, s_bdg_prims, s_ws.cur_slot >= 0, s_ws.cur_base, s_ws.w, s_ws.off};
    for (int i = 0; i < 6; i++) s_bdg_shown[i].store(shown[i], std::memory_order_relaxed);
    s_bdg_applied = s_bdg_prims = 0;
}

void gl_renderer_backdrop_diag(GlBackdropDiag *out) {
    int v[6];
    for (int i = 0; i < 6; i++) v[i] = s_bdg_shown[i].load(std::memory_order_relaxed);
    *out = GlBackdropDiag{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Stretches a native x about the middle of the display and rounds to the nearest pixel, halves
// away from zero. For base 0, 320 inner columns and width 426, x = 0 becomes -53 and x = 320
// becomes 373.
int wide_backdrop_x(int x) {
    const int inner = inner_width();
    const float k = backdrop_scale(inner);
    const float m = (float)s_ws.cur_base + (float)inner / 2.0f;
    const float xs = ((float)x - m) * k + m, r = xs >= 0.0f ? xs + 0.5f : xs - 0.5f;
    // Converting NaN or an out-of-range float to int is undefined, so those results are replaced
    // or clamped first. 2147483520 is the largest float below 2 to the 31st.
    if (!(r == r)) return 0;
    if (r >= 2147483520.0f) return 2147483647;
    if (r <= -2147483648.0f) return -2147483647 - 1;
    return (int)r;
}

int wide_full_width(int x, int w) {
    const int inner = inner_width();
    // True when the rectangle spans the display from edge to edge: for base 320 and 320 inner
    // columns, x = 320 with w = 320 does and x = 330 does not. The 64-bit sum cannot overflow.
    return s_ws.cur_slot >= 0 && inner > 0 && x <= s_ws.cur_base && (int64_t)x + w - s_ws.cur_base >= inner;
}

// While held, wide_target_begin refuses the ordinary second draw, but wide_band_begin still binds
// the surface for the rectangle's own one.
void wide_mirror_hold(int held) { s_ws.mirror_off = held; }
// While held, composed() is false: draws inside the centre are made into the surface too, and
// blit_centre does not overwrite them.
void wide_hold_whole(int held) { s_ws.whole = held; }
int wide_centre_composed(void) { return composed(); }

// Binds the full surface with no shift, so the caller's x values are surface columns. Returns the
// width in native pixels, or 0 when there is nothing to draw into.
int wide_band_begin(void) {
    if (s_ws.cur_slot < 0 || g_glr.ws_ablate == 2) return 0;
    wide_stencil_ready();
    target_bind(0, 0, s_ws.w);
    return s_ws.w;
}

void wide_stencil_ready(void) {
    // The environment is read on the first call only; the exact value 1 makes this function return
    // without rebuilding.
    static const int full = [] {
        const char *v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        return v && v[0] == '1' && v[1] == 0;
    }();
    // The stencil is brought up to date lazily, only when a draw is about to test the mask.
    if (s_ws.cur_slot < 0 || !g_glr.mask_check || full) return;
    WideSlot &t = s_slot[s_ws.cur_slot];
    // With the centre taken from VRAM the rebuild is skipped and the mark stays, so it can still
    // happen once that changes.
    if (!t.stale.valid || centre_from_vram()) return;
    stale_rebuild(t);
}

int wide_surface_count(void) {
    int n = 0;
    for (const WideSlot &t : s_slot) n += t.fbo != 0;
    return n;
}

// Looks up an existing surface without composing its centre or flushing. Either size pointer may
// be null.
GLuint wide_surface_framebuffer(int base, int *w, int *h) {
    const int i = slot_for(base, 0);
    if (i < 0) return 0;
    if (w) *w = s_ws.w * s_slot[i].scale;
    if (h) *h = 512 * s_slot[i].scale;
    return s_slot[i].fbo;
}

// Moves every surface to a new scale while keeping its picture; returns how many were remade. The
// old surface is resampled into a fresh one, so both exist for a moment.
int wide_rescale(int to) {
    int remade = 0;
    // When the centre will be composed from VRAM anyway, the two margins are enough to carry over.
    const bool bands = centre_from_vram() && s_ws.off > 0 && inner_width() > 0;
    for (WideSlot &old : s_slot) {
        if (!old.fbo || old.scale == to) continue;
        WideSlot fresh{};
        // Without memory for the new surface the display loses its old one too, because its scale
        // would no longer match the draws.
        if (!alloc_surface(fresh, to)) {
            std::printf("psxzorvek: GL native-wide surface of display x=%d dropped at %dx (allocation failed)\n", old.base,
                        to);
            delete_slot(old);
            continue;
        }
        fresh.base = old.base;
        fresh.shown_y0 = old.shown_y0;
        fresh.shown_y1 = old.shown_y1;
        const int from = old.scale, right = s_ws.w - s_ws.off;
        const bool shown = old.shown_y0 < old.shown_y1;
        // Only the rows last presented are carried over; the others stay cleared. Before any
        // present, all 512 are copied.
        const int y0 = shown ? old.shown_y0 : 0, rows = shown ? old.shown_y1 - old.shown_y0 : 512;
        if (bands) {
            dyn_rescale_rect(old.tex, 0, y0 * from, from, fresh.fbo, 0, y0, s_ws.off, rows, to);
            dyn_rescale_rect(old.tex, right * from, y0 * from, from, fresh.fbo, right, y0, s_ws.off, rows, to);
        } else {
            dyn_rescale_rect(old.tex, 0, y0 * from, from, fresh.fbo, 0, y0, s_ws.w, rows, to);
        }
        // The resampling supplies colour, so the whole stencil is rebuilt from it. This leaves the
        // fresh slot with nothing stale.
        rebuild_target_stencil_tiled(fresh.fbo, s_ws.w * to, 512 * to, 0, 0, s_ws.w * to, 512 * to);
        delete_slot(old);
        old = fresh;
        remade++;
    }
    // If the current surface was dropped above, doubling stops until a target is set again.
    for (int i = 0; i < kSlots; i++)
        if (!s_slot[i].fbo && s_ws.cur_slot == i) s_ws.cur_slot = -1;
    return remade;
}

// The GL objects are deleted before wide_forget wipes the names that refer to them.
void wide_release(void) {
    free_all();
    wide_feedback_release();
    wide_forget();
}

// Makes no GL call for the slots, so names still in them are not deleted. The configured width
// goes too, and no surface can be made until glb_wide_configure runs again.
void wide_forget(void) {
    wide_feedback_forget();
    for (WideSlot &t : s_slot) t = WideSlot{};
    s_ws = WideState{};
}

// Exchanges the names and leaves base, scale and stale as they were, so the objects passed in must
// have the same size as the slot's. The caller then owns the former ones.
int wide_swap_surface(int base, GLuint *fbo, GLuint *tex, GLuint *rb) {
    const int i = slot_for(base, 0);
    if (i < 0) return 0;
    std::swap(s_slot[i].fbo, *fbo);
    std::swap(s_slot[i].tex, *tex);
    std::swap(s_slot[i].rb, *rb);
    return 1;
}

GlWideCurrent wide_current(void) {
    return GlWideCurrent{s_ws.cur_slot, s_ws.cur_base, s_ws.view_on, s_ws.view_shift, s_ws.pad_l, s_ws.pad_r};
}

// Puts back a state taken with wide_current. The slot may have been freed in between, so one
// without a framebuffer becomes -1. Flushes nothing, so queued draws must be dealt with
// beforehand.
void wide_set_current(const GlWideCurrent &c) {
    s_ws.cur_slot = c.slot >= 0 && c.slot < kSlots && s_slot[c.slot].fbo ? c.slot : -1;
    s_ws.cur_base = c.base;
    s_ws.view_on = c.view_on != 0;
    s_ws.view_shift = c.view_on ? c.view_shift : 0;
    s_ws.pad_l = c.view_on ? c.pad_left : 0;
    s_ws.pad_r = c.view_on ? c.pad_right : 0;
}

int wide_slot_of(int base) { return slot_for(base, 0); }

void gl_wide_mirror(GlWideMirror *out) {
    out->width = s_ws.w;
    out->offset = s_ws.off;
    out->current = s_ws.cur_slot >= 0;
    // Free slots are reported as -1, which keeps them distinct from a display at VRAM x = 0.
    for (int i = 0; i < kSlots; i++) out->base[i] = s_slot[i].fbo ? s_slot[i].base : -1;
    out->current_base = s_ws.cur_base;
    out->view_on = s_ws.view_on;
    out->view_shift = s_ws.view_shift;
    out->pad_left = s_ws.pad_l;
    out->pad_right = s_ws.pad_r;
}
