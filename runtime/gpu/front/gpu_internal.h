// State of the GPU front end shared by its source files (registers, GP0 port, dispatch,
// VBlank, snapshot, diagnostics). Main thread only.
#pragma once
#include <cstdint>

// Register state in snapshot order; widths and reset values as GPUSTAT and the record need.
struct GpuRegs {
    uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    uint32_t dither_enabled, draw_to_display, texture_disable, texture_window_value;
    uint32_t set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
    uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t draw_offset_x, draw_offset_y;
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
    uint32_t display_disabled, irq1_flag, dma_direction, lcf;
    uint32_t display_area_x, display_area_y;
    uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    uint32_t gpuread_latch;
    uint32_t gp0_state;   // GP0_IDLE ..
    uint32_t gp0_cmd_buf[16];
    uint32_t gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
    uint16_t polyline_color;
    int32_t polyline_prev_x, polyline_prev_y;
    uint16_t polyline_prev_c;
    uint32_t polyline_semi_trans, polyline_has_prev;
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;
    uint32_t vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    uint32_t d24_upload_x1;       // right edge of the latest 24-bit upload
    uint32_t d24_present_hold;    // 0..3 VBlanks
    uint32_t d24_present_skip;
    uint32_t d24_prev_disp_h;
    uint32_t texture_disable_allowed;   // GP1(09h) bit 0: GP0(E1h) bit 11 reaches texture_disable
};

enum : uint32_t {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_UPLOAD = 2,
    GP0_POLYLINE_FLAT = 3,
    GP0_POLYLINE_SHADED = 4,
    GP0_NO_SOURCE = 0xFFFFFFFFu,
};

extern GpuRegs g_gpu;
extern uint32_t g_gpustat_poll_count;   // GPUSTAT reads since the last VBlank

// Draw-offset statistics of this and the last frame (E5 commands and their y range).
struct GpuDoffStats {
    int32_t count, min_y, max_y;
};
extern GpuDoffStats g_doff_this, g_doff_last;

// Command counters.
struct GpuCounters {
    uint64_t write, nop, fill, draw, env, copy;
    uint32_t opcode[256];
};
extern GpuCounters g_gp0_counters;

// The frame number (low 32 bits of the frame counter).
uint32_t gpu_frame_number(void);

// 15-bit colour of a 0x00BBGGRR word.
inline uint16_t gpu_c15(uint32_t word) {
    return (uint16_t)(((word & 0xFF) >> 3) | (((word >> 8) & 0xFF) >> 3) << 5 | (((word >> 16) & 0xFF) >> 3) << 10);
}

// GP0 execution (dispatch and primitives).
void gp0_execute_command(void);
int gp0_command_word_count(uint32_t opcode);
void gp0_commit_cpu_to_vram(void);
void gp0_start_cpu_to_vram(void);
void gp0_start_vram_to_cpu(void);
void gp0_copy_vram(void);
void gp0_draw_primitive(uint8_t opcode);

// Vertex decoding and per-triangle preparation of the back end.
void parse_vertex(uint32_t word, int *x, int *y);
void prepare_precise_triangle(int i0, int i1, int i2, const int *xs, const int *ys);
// A mod packet's perspective weights and sub-pixel vertices (before the drawing offset) for the
// next triangles drawn; null clears them.
void gp0_set_mod_precision(const float *q3, const float *xy6);
void prepare_texture_triangle(int i0, int i1, int i2);
void setup_textured_draw(uint32_t colour24, int semi, int raw);

// Texture-correction counters of the draw options.
enum {
    GPU_TEXCORR_CALLS = 0,
    GPU_TEXCORR_APPLIED = 1,
    GPU_TEXCORR_DISABLED = 2,
    GPU_TEXCORR_NO_SOURCE = 3,
    GPU_TEXCORR_MISSING = 4,
    GPU_TEXCORR_COUNTERS = 5,
};
void gpu_texcorr_count(int counter);
void gpu_note_native_wide_vertex(void);   // a vertex restored beyond the 11-bit range

// The current packet: whether its guest address is known, and what mods and the widescreen
// engine say about it.
inline bool gpu_packet_known(void) { return g_gpu.gp0_cmd_source_addr != GP0_NO_SOURCE; }
bool gpu_packet_is_world(void);                        // primitive-role lookup: world geometry
bool gpu_guest_word(uint32_t phys, uint32_t *out);     // a main-RAM word; false outside RAM
// The draw target is a wide framebuffer (split-screen target, displayed area or a known base).
bool gpu_draws_to_wide_framebuffer(void);
// a + round((x - a) * ws_xnum / ws_xden), half away from zero.
int gpu_ws_squeeze_x(int a, int x);

// Widescreen tag tables: the 8-probe lookup of an entry that is active, at most 2 frames old
// and matches key, word count and content hash (gpu_packet_hash, gpu.h).
struct WsTag;
const WsTag *gpu_ws_tag_lookup(const WsTag *table, uint32_t size, uint32_t key, uint32_t word_count);
// The packet address as the address-keyed tables take it, or 0 when it is not a word-aligned
// main-RAM address.
uint32_t gpu_packet_ram_key(void);

// GP0 cases with handlers of their own: flat quads, textured quads, textured rectangles.
void gp0_exec_mono_quad(void);
void gp0_exec_textured_quad(void);
void gp0_exec_textured_rect(void);
// Repeats of a repeat-tagged textured rectangle into the wide margins.
void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y);
// Replays of a feedback-tagged rectangle's framebuffer source into the margins it covers.
void gp0_wide_feedback_replay(int x, int y, int w, int h, int u, int v);

// The view (shift and pads) of the current packet.
struct WsView;
void ws_view_packet(WsView *out);

// Drawing-area tests (bounds widened in native-wide mode).
void draw_area_host_x_bounds(int *left, int *right);
int draw_area_out_bbox(const int *xs, const int *ys, int n);
int draw_area_out_rect(int x, int y, int w, int h);

// Diagnostics hooks of the GP0 port and GPUREAD.
// A GP0 (port 0) or GP1 (port 1) command the GPU does not know or does not carry out: logged the
// first time its number arrives in a session, then ignored.
void gpu_unknown_command(int port, uint32_t cmd, uint32_t word, const char *what);
void gpu_unknown_commands_reset(void);

void gpu_diag_a0_begin(int x, int y, int w, int h);
void gpu_diag_a0_word(uint32_t word);
void gpu_diag_c0_begin(int x, int y, int w, int h);
void gpu_diag_c0_word(uint32_t word, int closed);
void gpu_diag_shaded_quad(const int *xs, const int *ys, const uint32_t *colours);

// Displayed-pixel colour mapping: true with the mapped colour when a screen table is in force.
bool gpu_screen_map555(uint16_t pixel, uint8_t *r, uint8_t *g, uint8_t *b);
