// GP0 command execution: counters, the widescreen pre-pass, and the dispatch of every opcode
// with the drawing-environment commands (E1..E6) and the fill (02).

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_services.h"
#include "ws_auto_ui.h"
#include "ws_bdx.h"
#include "ws_engine.h"

// Runs one complete GP0 command held in g_gpu.gp0_cmd_buf. gp0_execute_command counts the command,
// then the pre-pass clears stale margins and sets the wide view, so both are in place before
// anything is drawn. Drawing commands also feed the overhang, census and backdrop statistics,
// which read the packet but do not change it. The dispatch comes last and hands the packet to the
// fill, the primitives, the transfers or the environment registers. Those registers live in g_gpu
// and are mirrored to the back end, so a setting affects the commands that follow it.
GpuCounters g_gp0_counters;
// The minimum starts at the largest int and the maximum at its negative, so the first E5 offset
// replaces both.
GpuDoffStats g_doff_this = {0, 2147483647, -2147483647}, g_doff_last;

namespace {
// Storing frame + 1 keeps the zero of a fresh entry distinct from a clear made in frame 0.
uint32_t s_clear_frame[512];        // frame + 1 of the last margin clear of a band (by top row)
uint32_t s_clear_generation[512];   // 2D-background host generation at that clear

// Compares at most the first four bases, even if ws_fb_n is larger.
bool is_framebuffer_base(int x) {
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == x) return true;
    return false;
}

// Moves bit 10 up to the sign bit and shifts it back down: 0x3FF stays 1023, 0x400 becomes -1024
// and 0x7FF becomes -1.
int32_t sign_extend11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

void margin_clear(const WsView &v, uint32_t frame) {
    const WsBg2dState &bg = ws_bg2d_state();
    const bool host_area = bg.g_bg2d_host_size != 0;
    // Without an enabled view, margins are cleared only for a 2D-background host area in
    // native-wide mode on a display at most 384 wide.
    const bool applies = ws_view_enabled() ||
                         (host_area && ws_mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= 384);
    const uint32_t top = g_gpu.draw_area_top;
    // The register holds 10 bits, so top can reach 1023, while the two tables have 512 entries.
    if (!applies || top >= 512) return;
    // With a host area, a cleared margin stays valid until the host generation changes. Without
    // one, it is cleared once per frame, and only if the view has padding on some side.
    const bool stale = host_area ? s_clear_generation[top] != (uint32_t)bg.g_bg2d_host_generation
                                 : (v.pad_left || v.pad_right) && s_clear_frame[top] != frame + 1;
    if (!stale || !is_framebuffer_base((int)g_gpu.draw_area_left)) return;
    s_clear_frame[top] = frame + 1;
    s_clear_generation[top] = (uint32_t)bg.g_bg2d_host_generation;
    // The bottom row is inclusive, hence the + 1: top 0 and bottom 239 give 240 rows.
    gr_wide_clear_margins((int)g_gpu.draw_area_left, (int)top, (int)(g_gpu.draw_area_bottom - top + 1), 0, 3);
}

void view_prepass(uint8_t op, uint32_t frame) {
    if (!ws_view_camera_addr && !ws_view_manual && !ws_bg2d_state().g_bg2d_host_size) return;
    WsView v;
    ws_view_current(&v);
    // Runs on the view as first read, before ws_view_packet receives it by pointer; shift and
    // padding are taken only after that call.
    if (op >= 0x20 && op <= 0x7F) margin_clear(v, frame);
    ws_view_packet(&v);
    int shift = v.shift, pad_l = v.pad_left, pad_r = v.pad_right;
    if (ws_mode == 2 && !gpu_ws_present_native_43()) {
        // Drops the top three address bits, so 0x80012340 and 0xA0012340 both compare as
        // 0x00012340.
        const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
        int side = 0;
        // HUD packets, found by address range (upper end exclusive) or by an explicit anchor, are
        // drawn with no shift or padding. World packets skip the anchor test while a host area
        // exists.
        if (gpu_packet_known() && a >= ws_nw_left_hud_packet_lo && a < ws_nw_left_hud_packet_hi)
            shift = pad_l = pad_r = 0;
        else if (!(ws_bg2d_state().g_bg2d_host_size && gpu_packet_is_world()) && ws_explicit_hud_anchor_ex(&side, 0))
            shift = pad_l = pad_r = 0;
    }
    gr_wide_set_view(ws_view_enabled(), shift, pad_l, pad_r);
}

// First vertex of a drawing command and its X extent: over every vertex of a polygon, else
// the first vertex's X. The overhang count and the census share one decoding.
struct DrawSpan {
    int x, y, lo, hi;
};

// A line or rectangle keeps lo and hi at its first vertex, so the far end of a line is not
// included.
DrawSpan draw_span(uint8_t op) {
    DrawSpan s;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &s.x, &s.y);
    s.lo = s.hi = s.x;
    if (op <= 0x3F) {
        // Words per vertex: the position, one more for a colour (bit 4) and one for texture
        // coordinates (bit 2). For 3C the step is 3, which puts the vertices at words 1, 4, 7 and
        // 10.
        const int step = 1 + ((op >> 4) & 1) + ((op >> 2) & 1);
        for (int k = 1; k < ((op & 8) ? 4 : 3); k++) {
            int vx, vy;
            parse_vertex(g_gpu.gp0_cmd_buf[1 + k * step], &vx, &vy);
            s.lo = vx < s.lo ? vx : s.lo;
            s.hi = vx > s.hi ? vx : s.hi;
        }
    }
    return s;
}

// Polygons overhanging the 4:3 screen by more than 24 pixels; a frame with at least 4 is stamped.
void overhang_count(const DrawSpan &s, uint32_t frame) {
    // On a 320-wide display, X from -24 to 344 still passes; -25 or 345 counts as overhang.
    if (s.lo >= -24 && s.hi <= ws_disp_w() + 24) return;
    if (ws_ovh_frame != (int32_t)frame) {
        // The old count carries over only from the frame directly before; after a gap it becomes
        // 0.
        ws_ovh_prev = ws_ovh_frame == (int32_t)(frame - 1) ? ws_ovh_count : 0;
        ws_ovh_frame = (int32_t)frame;
        ws_ovh_count = 1;
        return;
    }
    // The fourth overhanging polygon stamps the frame, and the second test keeps later ones from
    // stamping it again. The sustained stamp must be judged before ws_last_ovh_stamp is
    // overwritten, since it needs the previous frame's value.
    if (++ws_ovh_count > 3 && ws_last_ovh_stamp != frame) {
        if (ws_last_ovh_stamp == frame - 1) ws_sust_ovh_stamp = frame;
        ws_last_ovh_stamp = frame;
    }
}

// Backdrop coverage of native-wide frames: the frame's first drawing command opens a run, its
// leading textured rectangles are tracked, and its first polygon or line closes the run; the
// widescreen engine judges whether they cover the widened screen. Positions are the commands'
// own, without the drawing offset.
void backdrop_coverage(uint8_t op, uint32_t frame) {
    if (ws_mode != 2) return;
    const int offset = ws_nw_configured_offset();
    if (offset <= 0) return;
    WsBdx &r = ws_bdx;
    if (!r.enabled || r.frame != frame) {
        // The signed difference is negative when the frame number has gone backwards; the old run
        // is then dropped. Otherwise a run still open from an earlier frame is evaluated before
        // the new one replaces it.
        if ((int32_t)(frame - r.frame) < 0) ws_bdx_clear();
        else if (r.open) ws_bdx_evaluate();
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        ws_bdx_open(frame, ws_disp_w(), (int)d.visible_height, offset);
    }
    if (op <= 0x5F) {
        // Clearing open first limits a run to one evaluation here; later polygons of the frame
        // return without effect.
        if (r.open) {
            r.open = 0;
            ws_bdx_evaluate();
        }
        return;
    }
    // Untextured rectangles neither extend the run nor close it.
    if (!(op & 4) || !r.open) return;
    const bool tagged = g_gpu.gp0_cmd_source_addr != 0xFFFFFFFFu && psx_ws_prim_is_tagged();
    if (tagged || psx_ws_prim_in_backdrop_uncounted() || ws_bg2d_host_packet()) return;
    int x, y;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
    const int kind = (op >> 3) & 3;
    // Indexed by opcode bits 3 and 4: 74 gives 8 and 7C gives 16. Index 0 is the variable size,
    // read from word 3 after the position and texture words.
    static const int kSide[4] = {0, 1, 8, 16};
    int w = kSide[kind], h = kSide[kind];
    if (kind == 0) {
        const uint32_t size = g_gpu.gp0_cmd_buf[3];
        w = (int)(size & 0x3FF);
        h = (int)((size >> 16) & 0x1FF);
    }
    ws_bdx_track_rect(x, y, w, h);
}

void fill(void) {
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    const uint16_t colour = gpu_c15(w[0]);
    // X snaps down to a multiple of 16 and the width rounds up to one: 1 becomes 16, 1023 becomes
    // 1024 and 0 stays 0. The drawing offset is not added.
    const int x = (int)(w[1] & 0x3F0), y = (int)((w[1] >> 16) & 511);
    const int fw = (int)(((w[2] & 1023) + 15) & ~15u), fh = (int)((w[2] >> 16) & 511);
    gr_fill_rect(x, y, fw, fh, colour);
    gpu_timeline_note(9, (uint32_t)x | (uint32_t)y << 16, (uint32_t)fw | (uint32_t)fh << 16);
    int target = 0;
    // The wide copy is cleared only if the fill starts at a framebuffer's left edge or at the
    // local viewport's draw target.
    if (ws_mode == 2 && !gpu_ws_present_native_43() &&
        (is_framebuffer_base(x) || (ws_local_viewport_draw_target(&target) && target == x)))
        gr_wide_clear(x, y, fh, colour);
}

void environment(uint8_t op, uint32_t w) {
    GpuRegs &r = g_gpu;
    switch (op) {
    case 0xE1:
        r.texpage_x = w & 0xF;
        r.texpage_y = (w >> 4) & 1;
        r.semi_transparency = (w >> 5) & 3;
        r.texpage_colors = (w >> 7) & 3;
        r.dither_enabled = (w >> 9) & 1;
        r.draw_to_display = (w >> 10) & 1;
        // Bit 11 takes effect only while texture_disable_allowed has its low bit set.
        r.texture_disable = (w >> 11) & r.texture_disable_allowed & 1;
        gr_set_dither((int)r.dither_enabled);
        break;
    case 0xE2:
        r.texture_window_value = w & 0xFFFFF;
        gr_set_texture_window(r.texture_window_value);
        break;
    case 0xE3:
    // Either corner sends the whole rectangle, so between E3 and E4 the back end holds one new
    // corner and one old one.
    case 0xE4:
        if (op == 0xE3) {
            r.draw_area_left = w & 1023;
            r.draw_area_top = (w >> 10) & 1023;
        } else {
            r.draw_area_right = w & 1023;
            r.draw_area_bottom = (w >> 10) & 1023;
        }
        split_trace_note_draw_area();
        gr_set_draw_area((int)r.draw_area_left, (int)r.draw_area_top, (int)r.draw_area_right, (int)r.draw_area_bottom);
        ws_nw_sync_target();
        if (op == 0xE3) gpu_timeline_note(3, r.draw_area_left, r.draw_area_top);
        break;
    case 0xE5:
        r.draw_offset_x = sign_extend11(w & 0x7FF);
        r.draw_offset_y = sign_extend11((w >> 11) & 0x7FF);
        if (r.draw_offset_y < g_doff_this.min_y) g_doff_this.min_y = r.draw_offset_y;
        if (r.draw_offset_y > g_doff_this.max_y) g_doff_this.max_y = r.draw_offset_y;
        g_doff_this.count++;
        gr_set_draw_offset(r.draw_offset_x, r.draw_offset_y);
        break;
    case 0xE6:
        // The bits are also kept here because upload_word applies them itself when it writes
        // pixels.
        r.set_mask_bit = w & 1;
        r.check_mask_bit = (w >> 1) & 1;
        gr_set_mask_bits((int)r.set_mask_bit, (int)r.check_mask_bit);
        break;
    default: break;
    }
}

// A centred split-screen interface item is drawn once in each player's half.
void draw(uint8_t op) {
    if (!ws_shared_ui_copy_wanted(op)) {
        gp0_draw_primitive(op);
        return;
    }
    // A reference to shared state, so code called by the primitive can see which copy, 0 or 1, is
    // being drawn. It must go back to -1 after the loop.
    int &copy = ws_auto_ui_state().ws_shared_ui_copy;
    for (copy = 0; copy < 2; copy++) gp0_draw_primitive(op);
    copy = -1;
}

void unimplemented(uint8_t op) { gpu_unknown_command(0, op, g_gpu.gp0_cmd_buf[0], "unimplemented"); }
}  // namespace

static void gp0_dispatch_command(uint8_t op);

// Needs every word of the packet in gp0_cmd_buf. Polylines do not pass through here; command_word
// counts them itself.
void gp0_execute_command(void) {
    const uint8_t op = (uint8_t)(g_gpu.gp0_cmd_buf[0] >> 24);
    const uint32_t frame = gpu_frame_number();
    g_gp0_counters.opcode[op]++;
    // The first command of a new frame reopens the background phase, and the first shaded polygon
    // (30..3F) ends it.
    if (frame != s_bg_phase_frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
    if (op >= 0x30 && op <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = frame;
    }
    view_prepass(op, frame);
    if (op >= 0x20 && op <= 0x7F) {
        DrawSpan span{};
        bool spanned = false;
        // Tagged polygons are left out of the overhang count unless widescreen is off, in which
        // case the tag is not consulted.
        if (op <= 0x3F && (ws_mode == 0 || !psx_ws_prim_is_tagged())) {
            span = draw_span(op);
            spanned = true;
            overhang_count(span, frame);
        }
        if (gpu_ws_census_on()) {
            if (!spanned) span = draw_span(op);
            const uint32_t src = g_gpu.gp0_cmd_source_addr;
            const bool tagged = ws_mode != 0 && src != 0xFFFFFFFFu && psx_ws_prim_is_tagged();
            gpu_ws_census_note({frame, src, span.x, span.y, span.lo, span.hi, (int)g_gpu.draw_area_left, op,
                                (uint8_t)tagged});
        }
        backdrop_coverage(op, frame);
        g_gp0_counters.draw++;
    } else if (op <= 0x01) {
        g_gp0_counters.nop++;
    } else if (op == 0x02) {
        g_gp0_counters.fill++;
    } else if (op >= 0x80 && op <= 0xDF) {
        // Covers all three transfer directions. Opcodes outside these classes, such as E0, appear
        // only in the per-opcode counter.
        g_gp0_counters.copy++;
    } else if (op >= 0xE1 && op <= 0xE6) {
        g_gp0_counters.env++;
    }
    gp0_dispatch_command(op);
}

static void gp0_dispatch_command(uint8_t op) {
    // The unimplemented test must come before the drawing range, because 48..4F and 58..5F lie
    // inside 20..7F. Opcodes that match no branch, such as 00, E0 or FF, do nothing.
    if (op == 0x02) fill();
    else if (op == 0x1F || (op >= 0x48 && op <= 0x4F) || (op >= 0x58 && op <= 0x5F) || (op >= 0xF0 && op <= 0xFE))
        unimplemented(op);
    else if (op >= 0x20 && op <= 0x7F) draw(op);
    else if (op >= 0x80 && op <= 0x9F) gp0_copy_vram();
    else if (op >= 0xA0 && op <= 0xBF) gp0_start_cpu_to_vram();
    else if (op >= 0xC0 && op <= 0xDF) gp0_start_vram_to_cpu();
    else if (op >= 0xE1 && op <= 0xE6) environment(op, g_gpu.gp0_cmd_buf[0]);
}
