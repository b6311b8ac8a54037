// Vertex decoding, what the current packet is (known address, world role, 2D-background host
// slot), its native-wide view, and the drawing-area tests of the GP0 primitives.
#include "gpu.h"
#include "gpu_internal.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "ws_engine.h"

namespace {
// Bit 10 is moved to the sign bit and shifted back down: 0x3FF gives 1023, 0x400 gives -1024 and
// 0x7FF gives -1.
int32_t sign_extend11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

bool is_framebuffer_base(int x) {
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == x) return true;
    return false;
}

bool native_wide_frame(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }

// Native-wide applies to this draw (no 4:3 scene or frame) and it targets a wide framebuffer.
bool widening_applies(void) {
    if (!native_wide_frame()) return false;
    if (s_ws_native_scene_predicate && s_ws_native_scene_predicate()) return false;
    return gpu_draws_to_wide_framebuffer();
}
}  // namespace

bool gpu_guest_word(uint32_t phys, uint32_t *out) {
    // Checking for at least 4 bytes first keeps the unsigned subtraction from wrapping. The word
    // is then assembled from bytes, so phys need not be aligned.
    if (!g_psx_ram || g_psx_ram_size < 4 || phys > g_psx_ram_size - 4) return false;
    const uint8_t *p = g_psx_ram + phys;
    *out = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    return true;
}

// The 2D-background host slot test of a packet address; *marker gets the slot's marker index.
static bool gpu_bg2d_host_slot(uint32_t a, int *marker) {
    const WsBg2dState &bg = ws_bg2d_state();
    if (!bg.g_bg2d_host_size || a == 4) return false;
    const uint32_t base = bg.g_bg2d_host_base & 0x1FFFFFFF, size = (uint32_t)bg.g_bg2d_host_size;
    // A packet starts 4 bytes into its 32-byte slot. This test keeps rel from wrapping below zero,
    // and the size check does the same for size - 32.
    if (a < base + 4 || size < 32) return false;
    const uint32_t rel = a - base - 4;
    uint32_t word;
    // With base 0x1000, address 0x1044 gives rel 0x40, the third slot. The marker is the slot's
    // last word, at a + 24.
    if (rel % 32 || rel > size - 32 || !gpu_guest_word(a + 24, &word)) return false;
    for (int i = 0; i < 2; i++) {
        if ((word & 0x7FFFFFFF) == (ws_bg2d_host_markers[i] & 0x7FFFFFFF)) {
            *marker = i;
            return true;
        }
    }
    return false;
}

bool gpu_packet_is_world(void) {
    if (!gpu_packet_known()) return false;
    const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr - 4);
    if (!key) return false;
    const uint32_t frame = gpu_frame_number();
    for (uint32_t i = 0; i < 4; i++) {
        const WsPrimitiveRole &e = ws_primitive_roles[((key >> 2) + i) & 0xFFF];
        // The unsigned difference also rejects entries stamped with a later frame, because it
        // wraps to a huge value. The first fresh match decides, even when it says the packet is
        // not world.
        if (e.key == key && frame - e.frame <= 2) return e.world != 0;
    }
    return false;
}

bool gpu_draws_to_wide_framebuffer(void) {
    int x = 0;
    return ws_local_viewport_draw_target(&x) || ws_display_viewport_draw_target(nullptr) ||
           is_framebuffer_base((int)g_gpu.draw_area_left);
}

int gpu_ws_squeeze_x(int a, int x) {
    const int64_t n = (int64_t)(x - a) * ws_xnum, d = ws_xden;
    if (d == 0) return x;
    // Rounds to nearest with halves away from zero, which keeps the result symmetric about the
    // anchor. At 3/4 about 160, x 162 stays 162 and x 158 stays 158, as 1.5 rounds to 2 on either
    // side.
    const int64_t mag = ((n < 0 ? -n : n) * 2 + (d < 0 ? -d : d)) / (2 * (d < 0 ? -d : d));
    return a + (int)(((n < 0) != (d < 0)) ? -mag : mag);
}

void parse_vertex(uint32_t word, int *x, int *y) {
    *y = sign_extend11((word >> 16) & 0x7FF);
    // World and background packets may hold x beyond the 11-bit range, so their full 16 bits are
    // kept. Read as 11 bits, 1100 would wrap to -948. y stays at 11 bits in both cases.
    bool wide_x = false;
    int marker;
    if (ws_bg2d_state().g_bg2d_host_size && gpu_packet_known() &&
        gpu_bg2d_host_slot(g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF, &marker))
        wide_x = true;
    else if (ws_mode == 2 && !gpu_ws_present_native_43() && gpu_packet_is_world())
        wide_x = true;
    *x = wide_x ? (int)(int16_t)(word & 0xFFFF) : sign_extend11(word & 0x7FF);
}

void ws_view_packet(WsView *out) {
    const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
    int marker;
    uint32_t cam, pad_l, pad_r;
    if (gpu_packet_known() && gpu_bg2d_host_slot(a, &marker) && gpu_guest_word(a + 12, &cam) &&
        gpu_guest_word(a + 16, &pad_l) && gpu_guest_word(a + 20, &pad_r)) {
        const int cx = marker == 1 ? (int)(int16_t)(cam & 0xFFFF) : (int)cam;
        const int o = native_wide_frame() ? ws_nw_configured_offset() : 0;
        // The two extras and the two pads add up to 2 * o. With cx 10, o 52 and pads 4 and 6,
        // extra_left is 58 and extra_right is 36.
        out->extra_left = cx + o - (int)pad_l;
        out->extra_right = 2 * o - out->extra_left - (int)pad_l - (int)pad_r;
        out->shift = cx;
        out->pad_left = (int)pad_l;
        out->pad_right = (int)pad_r;
        return;
    }
    if ((ws_view_manual || ws_view_camera_addr) && native_wide_frame() && ws_disp_w() <= 384 && gpu_packet_known()) {
        const uint32_t frame = gpu_frame_number();
        for (const WsViewLayer &l : ws_bg2d_state().ws_view_layers) {
            // A layer owns the half-open address range lo..hi and may be at most one frame old;
            // the first match wins over the current view.
            if (frame - l.frame <= 1 && a >= l.lo && a < l.hi) {
                *out = l.view;
                return;
            }
        }
    }
    ws_view_current(out);
}

void draw_area_host_x_bounds(int *left, int *right) {
    int l = (int)g_gpu.draw_area_left, r = (int)g_gpu.draw_area_right;
    const int o = ws_nw_offset();
    if (o > 0 && widening_applies()) {
        WsView v;
        ws_view_packet(&v);
        const int base = (int)g_gpu.draw_area_left;
        // The shift widens just the side it points to. With base 0, o 52, width 320 and shift 10,
        // the bounds are -62 and 371, both inclusive; they can extend the drawing area but not
        // shrink it.
        const int wl = base - o - (v.shift > 0 ? v.shift : 0);
        const int wr = base + o - 1 + ws_disp_w() - (v.shift < 0 ? v.shift : 0);
        if (wl < l) l = wl;
        if (wr > r) r = wr;
    }
    *left = l;
    *right = r;
}

int draw_area_out_bbox(const int *xs, const int *ys, int n) {
    int lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
    for (int k = 1; k < n; k++) {
        if (xs[k] < lx) lx = xs[k];
        if (xs[k] > hx) hx = xs[k];
        if (ys[k] < ly) ly = ys[k];
        if (ys[k] > hy) hy = ys[k];
    }
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    return hx < left || lx > right || hy < (int)g_gpu.draw_area_top || ly > (int)g_gpu.draw_area_bottom;
}

int draw_area_out_rect(int x, int y, int w, int h) {
    if (w < 1 || h < 1) return 1;
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    // The far edges x + w and y + h are exclusive, hence <= here where the vertex box test uses <.
    // With left 0, x -16 and w 16 end at column -1 and count as outside.
    return x + w <= left || x > right || y + h <= (int)g_gpu.draw_area_top || y > (int)g_gpu.draw_area_bottom;
}
