// The render thread's side of the recording back end: each record of the ring is decoded and
// run through GL_BACKEND (or the renderer's own call) with the record's arguments, so that a
// recorded call means what it means when run at once. Presents that a late render thread
// reaches with two or more frames queued behind them are dropped, never two in a row. With frame
// generation on, each record is handed to its capture first and the presents to its planning.
#include <atomic>
#include <cstring>

#include "gl_internal.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gpu_services.h"

namespace {

// Everything here belongs to the render thread, except the stale count (read by the reports).
struct Replay {
    // Decoded from the header before anything else sees the record, so capture, probe and backend
    // all read the flags of the record they are handling.
    RthReplayFlags flags{};
    // The last RTH_WIDE_FACTS values, or those of rth_set_widescreen_facts. They travel as a
    // record so that a later draw reads the facts that held when it was recorded.
    int flat_bd = 0, vp_w = 0, bg_full = 0;
    GlOsdLayers ov{};
    // Gates ov and ov_needs_present: 1 just while rth_present_payload runs, because the images in
    // ov point into that record's payload.
    int ov_active = 0;
    uint32_t ov_needs_present = 0;
    RthDynDisplay dyn{};
    // 1 after a dropped present, 0 after a shown one; this keeps a render thread that stays behind
    // from dropping every frame.
    int skipped_last = 0;
    std::atomic<uint64_t> stale{0};
    RthReplayProbe probe = nullptr;
};
Replay s_rx;
const RthFgHooks *s_fgh = nullptr;

void replay_hd_note(const RthWords &a) {
    rth_apply_hd_note(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6));
}

// The vertices come first in the payload: 3 x 8 doubles are 192 bytes, or 48 words, so the integer
// arguments start at word 48. The copy gives them proper alignment for double, which a payload of
// 32-bit words does not promise.
void replay_projected(const RthWords &a, const void *payload) {
    double v[3][8];
    std::memcpy(v, payload, sizeof v);
    gl_renderer_draw_projected_triangle(v, a.i(48), a.i(49), a.i(50), a.i(51), a.i(52), a.i(53));
}

// Word 0 is the new scale, words 1 to 5 the display as it was at recording. valid is 1 just around
// dyn_apply, so a scale step taken outside a replayed record does not use this old display.
void replay_dynres(const RthWords &a) {
    s_rx.dyn = RthDynDisplay{1, a.i(1), a.i(2), a.i(3), a.i(4), a.i(5)};
    dyn_apply(a.i(0));
    s_rx.dyn.valid = 0;
}

// With three or more frames behind it a present is dropped, unless the last one was. With frame
// generation on, planning decides (by the same rule) and presents.
void replay_present(int op, const void *payload, uint32_t bytes) {
    // Here planning does the presenting, and a zero result counts as a stale present; skipped_last
    // is neither read nor changed on this path.
    if (const RthFgHooks *fg = rth_fg_on()) {
        if (!fg->present(op, payload, bytes)) s_rx.stale.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // If the thread stays 3 frames behind, presents go drop, show, drop, show: the drop sets
    // skipped_last, which lets the next one through and is cleared there. Relaxed order is enough
    // for stale, as no other data is published through it.
    if (rt_frames_ahead() >= 2 && !s_rx.skipped_last) {
        s_rx.stale.fetch_add(1, std::memory_order_relaxed);
        s_rx.skipped_last = 1;
        return;
    }
    s_rx.skipped_last = 0;
    rth_present_payload(op, payload);
}

// Unpacks the words by position, so each index here must match the place where the recorder stored
// that argument; a field added to a record has to be added on both sides. The byte count is passed
// on for presents alone.
void replay(int op, const void *payload, uint32_t bytes) {
    const RthWords a{static_cast<const uint32_t *>(payload)};
    const GpuBackend &b = GL_BACKEND;
    switch (op) {
    case RTH_SEMI: b.set_semi_transparency(a.i(0), a.i(1)); break;
    case RTH_MASK_BITS: b.set_mask_bits(a.i(0), a.i(1)); break;
    case RTH_TEXTURE_WINDOW: b.set_texture_window(a.u(0)); break;
    case RTH_COLOR_MODULATION: b.set_color_modulation(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case RTH_PRECISE_TRIANGLE: b.set_precise_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6)); break;
    case RTH_PERSPECTIVE_TRIANGLE: b.set_perspective_triangle(a.i(0), a.f(1), a.f(2), a.f(3)); break;
    case RTH_FILL: b.fill_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4)); break;
    case RTH_COPY: b.copy_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5)); break;
    case RTH_FLAT_TRIANGLE: b.draw_flat_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.h(6)); break;
    case RTH_GOURAUD_TRIANGLE:
        b.draw_gouraud_triangle(a.i(0), a.i(1), a.h(2), a.i(3), a.i(4), a.h(5), a.i(6), a.i(7), a.h(8));
        break;
    case RTH_TEXTURED_TRIANGLE:
        b.draw_textured_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.i(8), a.i(9),
                                 a.i(10), a.i(11), a.h(12), a.h(13), a.h(14));
        break;
    case RTH_SHADED_TEXTURED_TRIANGLE:
        b.draw_shaded_textured_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.u(4), a.i(5), a.i(6), a.i(7), a.i(8), a.u(9),
                                        a.i(10), a.i(11), a.i(12), a.i(13), a.u(14), a.h(15), a.h(16), a.h(17),
                                        a.i(18));
        break;
    case RTH_FLAT_RECT: b.draw_flat_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4)); break;
    case RTH_TEXTURED_RECT:
        b.draw_textured_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.h(6), a.h(7), a.h(8));
        break;
    case RTH_TEXTURED_RECT_SCALED:
        b.draw_textured_rect_scaled(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.h(8), a.h(9),
                                    a.h(10));
        break;
    case RTH_LINE: b.draw_line(a.i(0), a.i(1), a.i(2), a.i(3), a.h(4)); break;
    case RTH_SHADED_LINE: b.draw_shaded_line(a.i(0), a.i(1), a.h(2), a.i(3), a.i(4), a.h(5)); break;
    case RTH_VRAM_WRITE: b.vram_write(a.i(0), a.i(1), a.h(2)); break;
    case RTH_TRANSFER_IN:
        // The pixels follow the four rectangle words, 16 bytes into the payload, and are handed
        // over in place without a copy.
        b.vram_transfer_in(a.i(0), a.i(1), a.i(2), a.i(3), reinterpret_cast<const uint16_t *>(a.w + 4));
        break;
    case RTH_DRAW_AREA: b.set_draw_area(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case RTH_DRAW_OFFSET: b.set_draw_offset(a.i(0), a.i(1)); break;
    case RTH_WIDE_CONFIGURE:
        // Without a working raster path the configuration is dropped here, while the record still
        // counts as handled.
        if (g_glr.raster_ok) b.wide_configure(a.i(0), a.i(1));
        break;
    case RTH_WIDE_VIEW: b.wide_set_view(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case RTH_WIDE_TARGET: b.wide_set_target(a.i(0)); break;
    case RTH_WIDE_DISABLE: b.wide_disable_target(); break;
    case RTH_WIDE_CLEAR: b.wide_clear(a.i(0), a.i(1), a.i(2), a.h(3)); break;
    case RTH_WIDE_CLEAR_MARGINS: b.wide_clear_margins(a.i(0), a.i(1), a.i(2), a.h(3), a.i(4)); break;
    case RTH_PROJECTED_TRIANGLE: replay_projected(a, payload); break;
    case RTH_WIDE_RECOVERY: gl_renderer_note_wide_triangle_recovery(a.i(0)); break;
    case RTH_INTERPOLATION_SUSPENDED: gl_renderer_set_interpolation_suspended(a.i(0)); break;
    case RTH_PRESENT_VRAM:
    case RTH_PRESENT_WIDE: replay_present(op, payload, bytes); break;
    case RTH_WIDE_FACTS:
        s_rx.flat_bd = a.i(0);
        s_rx.vp_w = a.i(1);
        s_rx.bg_full = a.i(2);
        break;
    case RTH_FBO_PEEK: {
        // The record carries the caller's address in words 4 and 5. memcpy reads it because a
        // 64-bit value at a word offset need not be 8-byte aligned. The caller's buffer has to
        // stay alive until this record has been replayed.
        uint64_t dst;
        std::memcpy(&dst, a.w + 4, sizeof dst);
        gl_renderer_fbo_peek(a.i(0), a.i(1), a.i(2), a.i(3), reinterpret_cast<uint16_t *>(dst));
        break;
    }
    case RTH_DYNRES_APPLY: replay_dynres(a); break;
    case RTH_DEPTH_TRIANGLE: b.set_depth_triangle(a.i(0), a.f(1), a.f(2), a.f(3)); break;
    case RTH_HD_NOTE: replay_hd_note(a); break;
    case RTH_DITHER: b.set_dither(a.i(0)); break;
    case RTH_WIDE_FEEDBACK:
        b.wide_feedback_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.i(8), a.i(9), a.i(10),
                             a.i(11));
        break;
    default: break;   // the frame-generation source (frame generation is off), unknown types
    }
}
}  // namespace

// Entry point for each record, handed to gl_rth_start. The order is flags, cost measurement,
// capture, probe, then the GL work, so the observers see a record before its effects.
void gl_rth_exec(void *, const RtCmdHeader *head, const void *payload) {
    const int flags = head->flags;
    // Bit 0, bit 1, then bits 2 and 3 as one number: flags 13 (binary 1101) gives 1, 0 and 3.
    s_rx.flags = RthReplayFlags{flags & 1, flags >> 1 & 1, flags >> 2 & 3};
    const int op = head->type;
    // A boundary ends the cost measurement of the frame and draws nothing, so it returns before
    // the hooks and the probe.
    if (op == RTH_FRAME_BOUNDARY) {
        rthf_close();
        s_rx.flags.prim = 0;
        return;
    }
    const RthFgHooks *fg = rth_fg_on();
    // While costs are wanted, rthf_open runs for each record and not just for the first of a
    // frame; with frame generation alone it runs when nothing is open yet.
    if (rthf_wanted() || (fg && !rthf_is_open())) rthf_open();
    if (fg) fg->capture(op, flags, payload, head->payload_bytes);
    if (s_rx.probe) s_rx.probe(op, s_rx.flags);
    replay(op, payload, head->payload_bytes);
    // prim holds for the span of one record. The other flags keep their values until the next
    // record arrives.
    s_rx.flags.prim = 0;
}

// Builds the layer table over the payload without copying pixels, so out is valid no longer than
// the payload. Returns the head's needs_present.
uint32_t rth_present_layers(const void *payload, GlOsdLayers *out) {
    RthPresentHead head;
    std::memcpy(&head, payload, sizeof head);
    const uint8_t *px = static_cast<const uint8_t *>(payload) + sizeof head;
    *out = GlOsdLayers{};
    for (int i = 0; i < GL_OSD_LAYERS; i++) {
        // A layer whose mask bit is clear takes no bytes, so the next present layer follows the
        // last present one directly. A 320x16 layer moves px on by 320 * 16 * 4 = 20480 bytes.
        if (!(head.layer_mask & 1u << i)) continue;
        out->image[i] = GlOsdImage{reinterpret_cast<const uint32_t *>(px), (int)head.width[i], (int)head.height[i]};
        px += (size_t)head.width[i] * head.height[i] * 4;
    }
    out->slide = head.slide;
    return head.needs_present;
}

// Shared by the plain path and others that hold a present payload. The overlay is made visible
// through rth_overlay for the length of the call, since the present functions do not take it as an
// argument.
void rth_present_payload(int opcode, const void *payload) {
    RthPresentHead head;
    std::memcpy(&head, payload, sizeof head);
    s_rx.ov_needs_present = rth_present_layers(payload, &s_rx.ov);
    s_rx.ov_active = 1;
    const uint32_t *w = head.words;
    if (opcode == RTH_PRESENT_VRAM)
        gl_renderer_present_vram((int)w[0], (int)w[1], (int)w[2], (int)w[3], (int)w[4], (int)w[5]);
    else
        gl_renderer_present_wide_fbo((int)w[0], (int)w[1], (int)w[2], (int)w[3]);
    // A scale step put off by an active pass gets its chance here, after the frame has been
    // presented at the old scale.
    dyn_apply_pending();
    s_rx.ov_active = 0;
}

RthReplayFlags rth_replay_flags(void) { return s_rx.flags; }

void rth_widescreen_facts(int *flat_bd, int *vp_w, int *bg_full) {
    *flat_bd = s_rx.flat_bd;
    *vp_w = s_rx.vp_w;
    *bg_full = s_rx.bg_full;
}

// Takes effect at once, not in record order, and is overwritten by the next RTH_WIDE_FACTS record.
void rth_set_widescreen_facts(int flat_bd, int vp_w, int bg_full) {
    s_rx.flat_bd = flat_bd;
    s_rx.vp_w = vp_w;
    s_rx.bg_full = bg_full;
}

// Null outside a present, so callers must not keep the pointer past it.
const GlOsdLayers *rth_overlay(void) { return s_rx.ov_active ? &s_rx.ov : nullptr; }

uint32_t rth_overlay_needs_present(void) { return s_rx.ov_active ? s_rx.ov_needs_present : 0; }

// Kept for the scale step's display, read while a recorded step is replayed.
RthDynDisplay rth_dyn_display(void) { return s_rx.dyn; }

uint64_t rth_presents_stale(void) { return s_rx.stale.load(std::memory_order_relaxed); }

// Clears what belongs to a run of the thread. The probe, the frame-generation hooks and the stale
// count survive; ov keeps its old contents but cannot be reached with ov_active at 0.
void rth_replay_reset(void) {
    const RthReplayProbe probe = s_rx.probe;
    s_rx.flags = RthReplayFlags{};
    s_rx.flat_bd = s_rx.vp_w = s_rx.bg_full = 0;
    s_rx.ov_active = 0;
    s_rx.dyn = RthDynDisplay{};
    s_rx.skipped_last = 0;
    s_rx.probe = probe;
}

void rth_set_replay_probe(RthReplayProbe probe) { s_rx.probe = probe; }

void rth_set_fg_hooks(const RthFgHooks *hooks) { s_fgh = hooks; }
const RthFgHooks *rth_fg_hooks(void) { return s_fgh; }
// Asks on() at each call, so the answer can change between records. Null means either no hooks or
// hooks that are switched off.
const RthFgHooks *rth_fg_on(void) { return s_fgh && s_fgh->on() ? s_fgh : nullptr; }
