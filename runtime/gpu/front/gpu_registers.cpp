// GPU register side: power-on and reset, GPUSTAT, GPUREAD and the GP1 display-control commands.
#include <cstring>

#include "event_ring.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_vram.h"
#include "gpu_vram_dirty.h"
#include "psx_demand_zero.h"
#include "psx_env.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_trace_facts.h"
#include "psx_video_timing.h"
#include "ws_engine.h"

GpuRegs g_gpu;
uint32_t g_gpustat_poll_count;
int ws_fb_base[4];
int ws_fb_n;

namespace {
uint64_t s_substitute_vblanks;

// Changes the register and the video timing together, so the GPUSTAT bit and the VBlank timing
// cannot disagree.
void set_video_mode(uint32_t pal) {
    g_gpu.video_mode = pal ? 1 : 0;
    psx_video_timing_set_pal((int)g_gpu.video_mode);
}

// PSX_POLLHACK_VBLANK: on only when the value starts with "1".
bool pollhack_enabled(void) {
    // -1 means not read yet. The variable is looked up on first use and the answer kept, so later
    // changes to the environment have no effect.
    static int s_on = -1;
    if (s_on < 0) s_on = psx_env_text("PSX_POLLHACK_VBLANK", "").c_str()[0] == '1' ? 1 : 0;
    return s_on == 1;
}

// Remembers up to four distinct display start columns in order of first appearance; one already
// listed does not move. When full, {0, 320, 640, 512} followed by 256 becomes {320, 640, 512,
// 256}.
void note_display_start(int x) {
    for (int i = 0; i < ws_fb_n; i++)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n < 4) {
        ws_fb_base[ws_fb_n++] = x;
        return;
    }
    // Source and destination overlap, hence memmove.
    std::memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof ws_fb_base[0]);
    ws_fb_base[3] = x;
}

void set_vertical_range(uint32_t word) {
    // Two 10-bit fields: 0x40010 gives y1 = 16 and y2 = 256, a height of 240.
    g_gpu.v_display_y1 = word & 0x3FF;
    g_gpu.v_display_y2 = (word >> 10) & 0x3FF;
    const bool d24 = g_gpu.display_depth & 1;
    if (g_gpu.v_display_y1 < g_gpu.v_display_y2) {
        uint32_t h = g_gpu.v_display_y2 - g_gpu.v_display_y1;
        // In 24-bit mode a new height makes the recorded upload edge stale, so it is forgotten and
        // the present hold starts at 3. A previous height of 0 means none has been seen, so the
        // first one triggers nothing.
        if (d24 && g_gpu.d24_prev_disp_h && g_gpu.d24_prev_disp_h != h) {
            g_gpu.d24_upload_x1 = 0;
            g_gpu.d24_present_hold = 3;
        }
        // Recorded in 15-bit mode too, so a height set before the switch to 24-bit is what the
        // next range is compared with.
        g_gpu.d24_prev_disp_h = h;
    } else if (d24 && g_gpu.d24_prev_disp_h) {
        // An empty or inverted range counts as a change as well, but the previous height is kept
        // for comparison with the next valid range.
        g_gpu.d24_upload_x1 = 0;
        g_gpu.d24_present_hold = 3;
    }
}

void set_display_mode(uint32_t word) {
    g_gpu.hres1 = word & 3;
    g_gpu.vres = (word >> 2) & 1;
    set_video_mode((word >> 3) & 1);
    uint32_t depth = (word >> 4) & 1;
    // The upload edge belongs to the old depth and would mislead after a switch.
    if (depth != g_gpu.display_depth) g_gpu.d24_upload_x1 = 0;
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = (word >> 5) & 1;
    if (!g_gpu.vertical_interlace) g_gpu.interlace_field = 0;
    g_gpu.reverse_flag = (word >> 7) & 1;
    g_gpu.hres2 = (word >> 6) & 1;
}

// Loads the latch that the next GPUREAD returns when no transfer is active. Indexes without a case
// leave the previous latch value in place.
void gpu_info(uint32_t word) {
    const GpuRegs &r = g_gpu;
    switch (word & 0xF) {
    case 2: g_gpu.gpuread_latch = r.texture_window_value; break;
    case 3: g_gpu.gpuread_latch = r.draw_area_top << 10 | r.draw_area_left; break;
    case 4: g_gpu.gpuread_latch = r.draw_area_bottom << 10 | r.draw_area_right; break;
    case 5:
        // Both offsets are packed as 11-bit two's complement, so x = -1 and y = -1 give 0x3FFFFF.
        // Casting before the shift avoids shifting a negative number.
        g_gpu.gpuread_latch = (((uint32_t)r.draw_offset_y << 11) & 0x3FF800) | ((uint32_t)r.draw_offset_x & 0x7FF);
        break;
    case 7: g_gpu.gpuread_latch = 2; break;
    case 8: g_gpu.gpuread_latch = 0; break;
    default: break;
    }
}

}  // namespace

uint32_t gpu_frame_number(void) { return (uint32_t)psx_frame_count(); }

static void gpu_reset_state(int hard);

void gpu_init(void) {
    gpu_unknown_commands_reset();
    gpu_reset_state(1);
    // Must follow the reset, which always selects mode 0 and would undo the power-on choice.
    set_video_mode((uint32_t)psx_video_timing_power_on_pal());
}

void gpu_set_power_on_video_mode(int pal) {
    psx_video_timing_set_power_on_pal(pal);
    set_video_mode((uint32_t)psx_video_timing_power_on_pal());
}

// A hard reset also clears VRAM and the texture-disable permission; a soft one, from GP1(00h),
// keeps both. Registers, frame trackers and tag tables start afresh either way.
static void gpu_reset_state(int hard) {
    ws_reset_frame_trackers(gpu_frame_number());
    // The back end first: one that draws elsewhere gives its VRAM back and queues the whole
    // console copy, which a hard reset then clears.
    gr_init(vram);
    if (hard) {
        psx_demand_zero(vram, sizeof vram);
        // Clearing the memory directly bypasses the normal write paths, so all of it has to be
        // marked changed.
        gpu_vram_dirty_mark_all();
    }
    ws_clear_frame_tag_tables();
    gr_set_dither(0);
    split_trace_this = split_trace_last = WsSplitTrace{};
    split_recent_display_w = split_recent_display_h = 0;
    split_recent_left_age = split_recent_right_age = 255;
    // Read before g_gpu is overwritten two steps below.
    const uint32_t allowed = hard ? 0 : g_gpu.texture_disable_allowed;   // GP1(00h) keeps GP1(09h)
    g_gpu = GpuRegs{};
    g_gpu.texture_disable_allowed = allowed;
    // 0 is a valid guest address, so the cleared fields need the explicit marker for an unknown
    // source.
    g_gpu.gp0_next_source_addr = g_gpu.gp0_cmd_source_addr = GP0_NO_SOURCE;
    g_gpu.display_disabled = 1;
    g_gpu.h_display_x1 = 0x200;
    g_gpu.h_display_x2 = 0xC00;
    g_gpu.v_display_y1 = 16;
    g_gpu.v_display_y2 = 256;
    set_video_mode(0);
    g_gpustat_poll_count = 0;
}

void gpu_get_vblank_diag(uint64_t *pollhack_raises, int *doff_min, int *doff_max, unsigned *doff_count) {
    *pollhack_raises = s_substitute_vblanks;
    *doff_min = g_doff_last.min_y;
    *doff_max = g_doff_last.max_y;
    *doff_count = (unsigned)g_doff_last.count;
}

uint32_t gpu_read_gpustat(void) {
    // True on the 1000th read since the counter was last cleared, when it stands at 999. The count
    // restarts even if the option is off.
    if (g_gpustat_poll_count + 1 >= 1000) {
        g_gpustat_poll_count = 0;
        if (pollhack_enabled()) {
            s_substitute_vblanks++;
            // Flipped before the status is assembled, so this same read already shows bit 31
            // changed to a guest loop waiting on it.
            g_gpu.lcf ^= 1;
            psx_irq_raise(0, 0);
            event_ring_record_aux(10, 16, 0xFFFFFFFFu);
        }
    } else {
        g_gpustat_poll_count++;
    }
    return gpu_peek_gpustat();
}

// Assembles the status without counting a poll or raising an interrupt, so it can be called
// without disturbing the guest.
uint32_t gpu_peek_gpustat(void) {
    const GpuRegs &r = g_gpu;
    // Each field is masked to its width before shifting, so an oversized value cannot spill into
    // its neighbour. Bits 26 and 28 are constantly set, and bit 25 is set whenever the DMA
    // direction is not 0.
    return (r.texpage_x & 0xF) | (r.texpage_y & 1) << 4 | (r.semi_transparency & 3) << 5 |
           (r.texpage_colors & 3) << 7 | (r.dither_enabled & 1) << 9 | (r.draw_to_display & 1) << 10 |
           (r.set_mask_bit & 1) << 11 | (r.check_mask_bit & 1) << 12 | (r.interlace_field & 1) << 13 |
           (r.reverse_flag & 1) << 14 | (r.texture_disable & 1) << 15 | (r.hres2 & 1) << 16 |
           (r.hres1 & 3) << 17 | (r.vres & 1) << 19 | (r.video_mode & 1) << 20 | (r.display_depth & 1) << 21 |
           (r.vertical_interlace & 1) << 22 | (r.display_disabled & 1) << 23 | (r.irq1_flag & 1) << 24 |
           (uint32_t)((r.dma_direction & 3) != 0) << 25 | 1u << 26 | (r.vram_read_active & 1) << 27 | 1u << 28 |
           (r.dma_direction & 3) << 29 | (r.lcf & 1) << 31;
}

uint32_t gpu_read_gpuread(void) {
    GpuRegs &r = g_gpu;
    // Outside a transfer the latch answers: the last transfer word or the latest GP1 information
    // value.
    if (!r.vram_read_active) return r.gpuread_latch;
    uint32_t word = 0;
    // Packs two pixels, the first in the low half. The loop stops when the rectangle ends, so a
    // 3x1 read gives two pixels, then one with a zero upper half.
    for (int half = 0; half < 2 && r.vram_read_active; half++) {
        // Coordinates wrap at the VRAM edges: column 1023 is followed by column 0, and row 511 by
        // row 0.
        int x = (r.vram_read_x + r.vram_read_col) & 0x3FF;
        int y = (r.vram_read_y + r.vram_read_row) & 0x1FF;
        word |= (uint32_t)gr_vram_read(x, y) << (16 * half);
        if (++r.vram_read_col >= r.vram_read_w) {
            r.vram_read_col = 0;
            if (++r.vram_read_row >= r.vram_read_h) r.vram_read_active = 0;
        }
    }
    // Comes after the loop, so that the active flag tells whether this word finished the transfer
    // and the record should be closed.
    gpu_diag_c0_word(word, !r.vram_read_active);
    r.gpuread_latch = word;
    return word;
}

void gpu_write_gp1(uint32_t word) {
    // Six bits are decoded, so the commands repeat every 0x40: 0x43 acts as 0x03.
    const uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
    case 0x00: gpu_reset_state(0); break;
    case 0x01:
        // The back end is told to close its upload while the state still says one is open; after
        // the next assignment that could no longer be known.
        if (g_gpu.gp0_state == GP0_UPLOAD) gr_vram_upload_set_open(0);
        g_gpu.gp0_state = GP0_IDLE;
        g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
        g_gpu.vram_write_remaining = 0;
        break;
    case 0x02: g_gpu.irq1_flag = 0; break;
    case 0x03:
        // Acts only on the change from shown to hidden, so it must test display_disabled before
        // the new value is stored. It clears the wide margins of each remembered display start.
        if (ws_clear_reveal && (word & 1) && !g_gpu.display_disabled && ws_mode == 2 && ws_fb_n > 0)
            for (int i = 0; i < ws_fb_n; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
        g_gpu.display_disabled = word & 1;
        break;
    case 0x04: g_gpu.dma_direction = word & 3; break;
    case 0x05:
        g_gpu.display_area_x = word & 0x3FF;
        g_gpu.display_area_y = (word >> 10) & 0x1FF;
        // Feeds the list of display starts that the margin clearing under GP1(03h) walks.
        note_display_start((int)g_gpu.display_area_x);
        gpu_timeline_note(2, g_gpu.display_area_x, g_gpu.display_area_y);
        break;
    case 0x06:
        g_gpu.h_display_x1 = word & 0xFFF;
        g_gpu.h_display_x2 = (word >> 12) & 0xFFF;
        break;
    case 0x07: set_vertical_range(word); break;
    case 0x08: set_display_mode(word); break;
    case 0x09: g_gpu.texture_disable_allowed = word & 1; break;
    default:
        if (cmd >= 0x10 && cmd <= 0x1F) gpu_info(word);
        else gpu_unknown_command(1, cmd, word, "unknown");
        break;
    }
}

uint16_t *gpu_get_vram(void) { return vram; }
uint16_t *gpu_get_vram_ptr(void) { return vram; }

uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    // Coordinates outside VRAM give 0 here, where a GPUREAD transfer would wrap.
    if (x >= PSX_VRAM_WIDTH || y >= PSX_VRAM_HEIGHT) return 0;
    return gr_vram_read((int)x, (int)y);
}

// Kept for the debug server's gpu_state command.
void gpu_get_draw_area(int32_t out[6]) {
    // Order is left, top, right, bottom, then the signed x and y drawing offsets.
    out[0] = (int32_t)g_gpu.draw_area_left;
    out[1] = (int32_t)g_gpu.draw_area_top;
    out[2] = (int32_t)g_gpu.draw_area_right;
    out[3] = (int32_t)g_gpu.draw_area_bottom;
    out[4] = g_gpu.draw_offset_x;
    out[5] = g_gpu.draw_offset_y;
}
