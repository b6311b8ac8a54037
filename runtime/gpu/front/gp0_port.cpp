// The GP0 port: assembles command words into commands, streams CPU-to-VRAM pixels straight into
// VRAM, draws polylines segment by segment and sets up the three VRAM transfers.
#include <cstdlib>

#include "dirty_ram.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_mod_hooks.h"
#include "gpu_vram.h"
#include "gpu_vram_dirty.h"
#include "psx_fatal.h"

namespace {
// Turns a stream of GP0 words into work through the state in g_gpu.gp0_state. An idle port reads a
// word as a new command, collects the rest of its packet and passes it to gp0_execute_command. An
// upload command leaves the port in the upload state, where words are pixels until
// gp0_commit_cpu_to_vram hands the finished rectangle to the back end and makes the port idle.
// Polylines have no fixed length and keep their own state until a terminator word arrives.
uint16_t s_vram_write_pixels[PSX_VRAM_WIDTH * PSX_VRAM_HEIGHT];   // staging image, pitch w

// Restores the execution phase on every way out of gpu_write_gp0.
struct ExecPhaseScope {
    // The member initialiser runs before the constructor body, so this captures the phase before
    // it is set to 4.
    uint32_t saved = g_exec_phase;
    ExecPhaseScope() { g_exec_phase = 4; }
    ~ExecPhaseScope() { g_exec_phase = saved; }
};

// Only the top four bits of each half are compared, so 0x55555555 and 0x50005000 both match.
bool is_terminator(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

void xy_of(uint32_t word, int *x, int *y) {
    *x = word & 0x3FF;
    *y = (word >> 16) & 0x1FF;
}

// A size of 0 stands for the full extent: 0 by 0 becomes 1024 by 512.
void size_of(uint32_t word, int *w, int *h) {
    *w = word & 0x3FF;
    *h = (word >> 16) & 0x1FF;
    if (*w == 0) *w = 1024;
    if (*h == 0) *h = 512;
}

void polyline_vertex(uint32_t word, int *x, int *y) {
    parse_vertex(word, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

// Both points already include the drawing offset, so it cancels out unless it changed in between.
bool segment_fits(int x, int y) {
    return std::abs(x - g_gpu.polyline_prev_x) <= 1023 && std::abs(y - g_gpu.polyline_prev_y) <= 511;
}

void flat_polyline_word(uint32_t word) {
    GpuRegs &r = g_gpu;
    // polyline_has_prev is 0 before the first vertex, 1 after it and 2 from the second on. A
    // terminator counts only from 2, so a matching word before that is taken as a vertex.
    if (r.polyline_has_prev > 1 && is_terminator(word)) {
        r.gp0_state = GP0_IDLE;
        return;
    }
    int x, y;
    polyline_vertex(word, &x, &y);
    // A segment that is too long is skipped, but its end point still becomes the start of the next
    // one.
    if (r.polyline_has_prev && segment_fits(x, y))
        gr_draw_line(r.polyline_prev_x, r.polyline_prev_y, x, y, r.polyline_color);
    r.polyline_has_prev = r.polyline_has_prev ? 2 : 1;
    r.polyline_prev_x = x;
    r.polyline_prev_y = y;
}

void shaded_polyline_word(uint32_t word) {
    GpuRegs &r = g_gpu;
    int x, y;
    // polyline_has_prev is the step here: 0 expects the first vertex, 1 the second colour, 2 a
    // vertex and 3 either a colour or the terminator. The first vertex takes its colour from the
    // command word.
    switch (r.polyline_has_prev) {
    case 0:
        polyline_vertex(word, &x, &y);
        r.polyline_prev_x = x;
        r.polyline_prev_y = y;
        r.polyline_prev_c = r.polyline_color;
        r.polyline_has_prev = 1;
        break;
    case 1:
        r.polyline_color = gpu_c15(word);
        r.polyline_has_prev = 2;
        break;
    case 2:
        polyline_vertex(word, &x, &y);
        if (segment_fits(x, y))
            gr_draw_shaded_line(r.polyline_prev_x, r.polyline_prev_y, r.polyline_prev_c, x, y, r.polyline_color);
        r.polyline_prev_x = x;
        r.polyline_prev_y = y;
        r.polyline_prev_c = r.polyline_color;
        r.polyline_has_prev = 3;
        break;
    default:
        // The terminator is recognised only where a colour is due, so a vertex word with the same
        // bit pattern does not end the line.
        if (is_terminator(word)) {
            r.gp0_state = GP0_IDLE;
        } else {
            r.polyline_color = gpu_c15(word);
            r.polyline_has_prev = 2;
        }
        break;
    }
}

void upload_word(uint32_t word) {
    GpuRegs &r = g_gpu;
    gpu_diag_a0_word(word);
    for (int half = 0; half < 2; half++) {
        // Wraps at the VRAM edges: start 1020 plus column 5 lands on column 1.
        const uint32_t x = (r.vram_write_x + r.vram_write_col) & 1023;
        const uint32_t y = (r.vram_write_y + r.vram_write_row) & 511;
        uint16_t pixel = (uint16_t)(word >> (16 * half));
        // With mask checking on, a pixel whose bit 15 is set keeps its value, but the write
        // position still advances.
        if (!(r.check_mask_bit && (gr_vram_read((int)x, (int)y) & 0x8000))) {
            if (r.set_mask_bit) pixel |= 0x8000;
            vram[y * PSX_VRAM_WIDTH + x] = pixel;
            if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
        }
        if (++r.vram_write_col >= r.vram_write_w) {
            r.vram_write_col = 0;
            if (++r.vram_write_row >= r.vram_write_h) {
                // Returning at once drops the spare upper half of an odd-sized upload: 3 by 1
                // takes two words and ignores the fourth pixel. It also keeps the count below from
                // being touched after the commit has zeroed it.
                gp0_commit_cpu_to_vram();
                return;
            }
        }
    }
    if (r.vram_write_remaining && --r.vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

void command_word(uint32_t word) {
    GpuRegs &r = g_gpu;
    const uint32_t opcode = word >> 24;
    const int n = gp0_command_word_count(opcode);
    if (n == 0) {   // F0..FE: one word, nothing done
        gpu_unknown_command(0, opcode, word, "unknown");
        return;
    }
    // A negative count marks a polyline. It bypasses gp0_execute_command, so the counters and the
    // blend mode for all its segments are set here.
    if (n < 0) {
        r.polyline_has_prev = 0;
        r.polyline_color = r.polyline_prev_c = gpu_c15(word);
        r.polyline_semi_trans = (word >> 25) & 1;
        gr_set_semi_transparency((int)r.polyline_semi_trans, (int)r.semi_transparency);
        g_gp0_counters.draw++;
        g_gp0_counters.opcode[opcode]++;
        r.gp0_state = (opcode & 0x10) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_FLAT;
        return;
    }
    r.gp0_cmd_buf[0] = word;
    // Latched with the first word, so the address stays that of the command word while later words
    // arrive.
    r.gp0_cmd_source_addr = r.gp0_next_source_addr;
    if (n == 1) {
        r.gp0_words_collected = r.gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    r.gp0_state = GP0_COLLECTING;
    r.gp0_words_collected = 1;
    r.gp0_words_needed = (uint32_t)n;
}
}  // namespace

// Returns the packet length including the command word, -1 for a polyline and 0 for F0..FE.
int gp0_command_word_count(uint32_t opcode) {
    opcode &= 0xFF;
    // 2C gives index 3: the command plus four vertices of two words, 9 in all.
    static const int kPolygon[8] = {4, 7, 5, 9, 6, 9, 8, 12};   // by bits 4, 3, 2 of 20..3F
    if (opcode == 0x02) return 3;
    if (opcode < 0x20) return 1;
    if (opcode < 0x40) return kPolygon[(opcode >> 2) & 7];
    if (opcode < 0x48) return 3;
    if (opcode < 0x50) return -1;
    if (opcode < 0x58) return 4;
    if (opcode < 0x60) return -1;
    if (opcode < 0x80) {
        static const int kRect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        return kRect[(opcode >> 2) & 7];
    }
    if (opcode < 0xA0) return 4;
    if (opcode < 0xE0) return 3;
    if (opcode < 0xF0) return 1;
    return opcode == 0xFF ? 1 : 0;
}

int gpu_gp0_command_word_count(uint32_t opcode) { return gp0_command_word_count(opcode); }

void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0_next_source_addr = address; }

void gpu_write_gp0(uint32_t word) {
    g_gp0_counters.write++;
    ExecPhaseScope phase;
    GpuRegs &r = g_gpu;
    switch (r.gp0_state) {
    case GP0_IDLE: command_word(word); break;
    case GP0_COLLECTING:
        // The longest packet in the tables is 12 words; the bound protects the 16 stored words
        // should the needed count ever be larger.
        if (r.gp0_words_collected < 16) r.gp0_cmd_buf[r.gp0_words_collected] = word;
        r.gp0_words_collected++;
        if (r.gp0_words_collected >= r.gp0_words_needed) {
            // Must come before the execution: an upload command sets GP0_UPLOAD there, and a later
            // reset would lose it.
            r.gp0_state = GP0_IDLE;
            gp0_execute_command();
        }
        break;
    case GP0_UPLOAD: upload_word(word); break;
    case GP0_POLYLINE_FLAT: flat_polyline_word(word); break;
    case GP0_POLYLINE_SHADED: shaded_polyline_word(word); break;
    default: r.gp0_state = GP0_IDLE; break;
    }
}

void gp0_commit_cpu_to_vram(void) {
    GpuRegs &r = g_gpu;
    const int x = r.vram_write_x, y = r.vram_write_y, w = r.vram_write_w, h = r.vram_write_h;
    // Reads the rectangle back from vram instead of keeping the incoming words, so pixels
    // protected by the mask bit reach the back end with their old values.
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            s_vram_write_pixels[row * w + col] = vram[((y + row) & 511) * PSX_VRAM_WIDTH + ((x + col) & 1023)];
    gr_vram_upload_commit(x, y, w, h, s_vram_write_pixels);
    // Tracks the rightmost edge of wide uploads while display_depth has its low bit set and the
    // hold has run out. The edge stops at 1024: x 768 with width 512 gives 1024.
    if ((r.display_depth & 1) && w >= 256 && (int32_t)r.d24_present_hold <= 0) {
        uint32_t edge = (uint32_t)(x + w) < 1024u ? (uint32_t)(x + w) : 1024u;
        if (edge > r.d24_upload_x1) r.d24_upload_x1 = edge;
    }
    r.gp0_state = GP0_IDLE;
    r.vram_write_remaining = 0;
    if (gpu_mod_hooks().vram_upload) gpu_mod_hooks().vram_upload(x, y, w, h);
}

void gp0_start_cpu_to_vram(void) {
    GpuRegs &r = g_gpu;
    int x, y, w, h;
    xy_of(r.gp0_cmd_buf[1], &x, &y);
    size_of(r.gp0_cmd_buf[2], &w, &h);
    r.vram_write_x = (uint16_t)x;
    r.vram_write_y = (uint16_t)y;
    r.vram_write_w = (uint16_t)w;
    r.vram_write_h = (uint16_t)h;
    gr_vram_upload_begin(x, y, w, h);
    gpu_diag_a0_begin(x, y, w, h);
    r.vram_write_col = r.vram_write_row = 0;
    // Two pixels per word, rounded up: 3 by 3 is 9 pixels in 5 words.
    r.vram_write_remaining = ((uint32_t)w * (uint32_t)h + 1) / 2;
    r.gp0_state = GP0_UPLOAD;
}

// Only sets up the read registers. The port stays idle, so following GP0 words are still commands.
void gp0_start_vram_to_cpu(void) {
    GpuRegs &r = g_gpu;
    int x, y, w, h;
    xy_of(r.gp0_cmd_buf[1], &x, &y);
    size_of(r.gp0_cmd_buf[2], &w, &h);
    r.vram_read_x = (uint16_t)x;
    r.vram_read_y = (uint16_t)y;
    r.vram_read_w = (uint16_t)w;
    r.vram_read_h = (uint16_t)h;
    r.vram_read_col = r.vram_read_row = 0;
    r.vram_read_active = 1;
    gpu_diag_c0_begin(x, y, w, h);
}

void gp0_copy_vram(void) {
    int sx, sy, dx, dy, w, h;
    xy_of(g_gpu.gp0_cmd_buf[1], &sx, &sy);
    xy_of(g_gpu.gp0_cmd_buf[2], &dx, &dy);
    size_of(g_gpu.gp0_cmd_buf[3], &w, &h);
    gr_copy_rect(sx, sy, dx, dy, w, h);
}
