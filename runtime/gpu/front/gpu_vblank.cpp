// The GPU's side of each video frame: the VBlank event, the host's present callback and its
// deferral under netplay, the display geometry, displayed pixels and 24-bit scanout.
#include "gpu.h"
#include "gpu_internal.h"
#include "gpu_vram.h"
#include "gpu_mod_hooks.h"
#include "psx_irq.h"
#include "psx_netplay_facts.h"
#include "sio.h"
#include "ws_engine.h"

namespace {
void (*s_vblank_callback)(void);
uint64_t s_vblanks;
int s_present_pending;
int s_flushing_present;

// Guest positions of this game at which a deferred present must wait.
constexpr uint32_t kHoldPresentPc[2] = {0x8006CD54u, 0x800768C8u};

void roll_split_trace(void) {
    split_trace_last = split_trace_this;
    const WsSplitTrace &t = split_trace_this;
    auto age = [](uint8_t a, uint8_t flag) { return flag ? (uint8_t)0 : (uint8_t)(a < 255 ? a + 1 : 255); };
    if (t.display_w == 0 || (t.display_w == split_recent_display_w && t.display_h == split_recent_display_h)) {
        split_recent_left_age = age(split_recent_left_age, t.left);
        split_recent_right_age = age(split_recent_right_age, t.right);
    } else {
        split_recent_display_w = t.display_w;
        split_recent_display_h = t.display_h;
        split_recent_left_age = t.left ? 0 : 255;
        split_recent_right_age = t.right ? 0 : 255;
    }
    split_trace_this = WsSplitTrace{};
}

// Nominal width and video clocks per pixel of the horizontal mode.
void horizontal_mode(uint32_t *width, uint32_t *clocks) {
    static const uint32_t kWidth[4] = {256, 320, 512, 640}, kClocks[4] = {10, 8, 5, 4};
    if (g_gpu.hres2) {
        *width = 368;
        *clocks = 7;
    } else {
        *width = kWidth[g_gpu.hres1 & 3];
        *clocks = kClocks[g_gpu.hres1 & 3];
    }
}

void rgb_from(const uint16_t *image, const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g,
              uint8_t *b) {
    if (info->depth24) {
        const uint32_t d = 3 * x + 2 * (info->x & 0x3FF);
        if (d + 2 > 2047) {
            *r = *g = *b = 0;
            return;
        }
        const uint8_t *row = (const uint8_t *)(image + ((info->y + y) & 0x1FF) * PSX_VRAM_WIDTH);
        *r = row[d];
        *g = row[d + 1];
        *b = row[d + 2];
        return;
    }
    gpu_display_word_rgb(image[((info->y + y) & 0x1FF) * PSX_VRAM_WIDTH + ((info->x + x) & 0x3FF)], r, g, b);
}
}  // namespace

void gpu_set_vblank_callback(void (*callback)(void)) { s_vblank_callback = callback; }

void gpu_vblank_tick(void) {
    GpuRegs &r = g_gpu;
    r.lcf ^= 1;
    gpu_timeline_note(1, r.lcf, 0);
    if (r.vertical_interlace) r.interlace_field = !r.lcf;
    r.d24_present_skip = r.d24_present_hold > 0;
    if (r.d24_present_hold > 0) r.d24_present_hold--;
    if (g_doff_this.count) g_doff_last = g_doff_this;
    g_doff_this = GpuDoffStats{0, 2147483647, -2147483647};
    roll_split_trace();
    g_gpustat_poll_count = 0;
    s_vblanks++;
    if (void (*mod_vblank)(void) = gpu_mod_hooks().vblank) mod_vblank();
    psx_irq_raise(0, 0);
    if (!s_vblank_callback) return;
    if (!psx_netplay_active()) s_vblank_callback();
    else if (s_present_pending <= 0) s_present_pending = 1;
}

uint64_t gpu_vblank_count(void) { return s_vblanks; }

void gpu_vblank_flush_present(void) {
    if (s_flushing_present || s_present_pending <= 0 || psx_get_in_exception()) return;
    if (psx_netplay_active()) {
        if (sio_hold_present_for_card()) return;
        uint32_t pc = psx_compiled_irq_resume_pc();
        if (!pc) pc = psx_last_irq_check_pc();
        if (!pc) pc = psx_netplay_ask_sticky_bb_pc();
        if (pc == kHoldPresentPc[0] || pc == kHoldPresentPc[1]) return;
    }
    s_flushing_present = 1;
    while (s_vblank_callback && s_present_pending > 0) {
        s_present_pending--;
        s_vblank_callback();
    }
    if (!s_vblank_callback && s_present_pending > 0) s_present_pending = 0;
    s_flushing_present = 0;
}

void gpu_vblank_clear_deferred_present(void) { s_present_pending = s_flushing_present = 0; }

int gpu_vblank_arm_deferred_present(void) {
    const int prev = s_present_pending;
    if (prev <= 0) s_present_pending = 1;
    return prev;
}

int gpu_vblank_present_pending(void) { return s_present_pending > 0; }
void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

void gpu_get_display_info(GpuDisplayInfo *out) {
    const GpuRegs &r = g_gpu;
    GpuDisplayInfo d{};
    d.x = r.display_area_x;
    d.y = r.display_area_y;
    d.depth24 = r.display_depth & 1;
    d.disabled = r.display_disabled;
    uint32_t nominal, clocks;
    horizontal_mode(&nominal, &clocks);
    if (r.h_display_x1 < r.h_display_x2) {
        uint32_t w = ((r.h_display_x2 - r.h_display_x1) / clocks + 2) & ~3u;
        if (w == 0) w = 4;
        d.width = w > 640 ? 640 : w;
    } else {
        d.width = nominal;
    }
    const bool pal = r.video_mode & 1, interlaced = r.vres & 1;
    const int top = pal ? 20 : 16, bottom = pal ? 308 : 256, centre_sum = pal ? 326 : 272;
    const int H = pal ? 288 : 240, FH = pal ? 576 : 480;
    const int y1 = (int)r.v_display_y1, y2 = (int)r.v_display_y2;
    if (y1 >= y2) {
        d.visible_height = d.frame_height = interlaced ? 480 : 240;
        *out = d;
        return;
    }
    int K = y1 > top ? y1 : top;
    if (K > bottom) K = bottom;
    int J = y2 < bottom ? y2 : bottom;
    if (y2 < top) J = top;
    if (J <= K) {
        d.frame_height = d.depth24 ? (uint32_t)(interlaced ? FH : H) : 0;
        *out = d;
        return;
    }
    const int L = J - K, M = K - top, S = y1 < top ? top - y1 : 0;
    const int C = (J + K - centre_sum) / 2;
    if (!interlaced && !d.depth24) {
        d.visible_height = d.frame_height = (uint32_t)L;
        d.centre_offset = (uint32_t)C;
    } else if (!interlaced) {
        const int m = M < H ? M : H;
        d.frame_height = (uint32_t)H;
        d.top_margin = (uint32_t)m;
        d.first_source_line = (uint32_t)S;
        d.visible_height = M >= H ? 0 : (uint32_t)(H - m < L ? H - m : L);
        d.centre_offset = (uint32_t)C;
    } else if (!d.depth24) {
        d.visible_height = d.frame_height = 2 * L > 512 ? 512 : (uint32_t)(2 * L);
        d.centre_offset = (uint32_t)(2 * C);
    } else {
        const int m = 2 * M < FH ? 2 * M : FH;
        d.frame_height = (uint32_t)FH;
        d.top_margin = (uint32_t)m;
        d.first_source_line = (uint32_t)(2 * S);
        d.visible_height = 2 * M >= FH ? 0 : (uint32_t)(FH - m < 2 * L ? FH - m : 2 * L);
        d.centre_offset = (uint32_t)(2 * C);
    }
    *out = d;
}

void gpu_display_word_rgb(uint16_t p, uint8_t *r, uint8_t *g, uint8_t *b) {
    if (gpu_screen_map555(p, r, g, b)) return;
    const uint8_t c[3] = {(uint8_t)(p & 31), (uint8_t)((p >> 5) & 31), (uint8_t)((p >> 10) & 31)};
    *r = (uint8_t)(c[0] << 3 | c[0] >> 2);
    *g = (uint8_t)(c[1] << 3 | c[1] >> 2);
    *b = (uint8_t)(c[2] << 3 | c[2] >> 2);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g, uint8_t *b) {
    rgb_from(vram, info, x, y, r, g, b);
}

void gpu_display_pixel_rgb_in(const uint16_t *vram_image, const GpuDisplayInfo *info, uint32_t x, uint32_t y,
                              uint8_t *r, uint8_t *g, uint8_t *b) {
    rgb_from(vram_image, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, uint32_t x, uint32_t y) {
    uint8_t r, g, b;
    rgb_from(vram, info, x, y, &r, &g, &b);
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

int gpu_display_is_depth24(void) { return (int)(g_gpu.display_depth & 1); }

void gpu_depth24_present_row(const GpuDisplayInfo *info, uint32_t row, uint32_t *out, uint32_t width) {
    const uint32_t x = info->x & 0x3FF;
    const uint8_t *src = (const uint8_t *)(vram + ((info->y + row) & 0x1FF) * PSX_VRAM_WIDTH);
    const uint32_t fit = x >= 1023 ? 0 : (2045 - 2 * x) / 3 + 1;
    for (uint32_t k = 0; k < width; k++) {
        if (k < fit) {
            const uint8_t *p = src + 2 * x + 3 * k;
            out[k] = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        } else {
            out[k] = 0xFF000000u;
        }
    }
}

uint32_t gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *out, uint32_t width, uint32_t right_margin) {
    if (!out || !width || !info || !info->frame_height) return 0;
    const uint32_t fh = info->frame_height;
    for (uint64_t i = 0; i < (uint64_t)width * fh; i++) out[i] = 0xFF000000u;
    if (info->top_margin >= fh) return 0;
    const uint32_t room = fh - info->top_margin;
    const uint32_t count = info->visible_height < room ? info->visible_height : room;
    for (uint32_t i = 0; i < count; i++)
        gpu_depth24_present_row(info, info->first_source_line + i, out + (uint64_t)(info->top_margin + i) * width, width);
    if (width > 7 && right_margin > 0 && right_margin < width) {
        uint32_t c = width - right_margin;
        const uint32_t x = info->x & 0x3FF, edge = g_gpu.d24_upload_x1;
        if ((g_gpu.display_depth & 1) && x < edge) {
            const uint32_t p = 2 * (edge - x) / 3;
            if (p < width && p < c && 2 * (edge - x) > 3) c = p;
        }
        for (uint32_t i = 0; i < count; i++) {
            uint32_t *row = out + (uint64_t)(info->top_margin + i) * width;
            for (uint32_t k = c; k < width; k++) row[k] = 0xFF000000u;
        }
    }
    return count;
}

uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t count) {
    if (!(g_gpu.display_depth & 1) || count == 0) return count;
    const int64_t d = 2 * ((int64_t)g_gpu.d24_upload_x1 - (int64_t)(x & 0x3FF));
    if (d <= 3) return 0;
    return (uint32_t)(d / 3) < count ? (uint32_t)(d / 3) : count;
}

void gpu_depth24_upload_span_reset(void) { g_gpu.d24_upload_x1 = 0; }
int gpu_depth24_present_hold_tick(void) { return (int)g_gpu.d24_present_skip; }

void gpu_depth24_on_savestate_loaded(void) {
    g_gpu.d24_present_hold = 0;
    g_gpu.d24_present_skip = 0;
}
