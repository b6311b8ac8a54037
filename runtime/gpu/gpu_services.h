// Services of neighbouring subsystems that the back-end seam and the software rasteriser call
// (OpenGL and Vulkan renderers, HD textures, widescreen engine). Each stays a neutral
// stand-in (the *_stub.cpp files of this folder) until its module lands.
#pragma once
#include <cstddef>
#include <cstdint>

struct GpuBackend;

// OpenGL renderer.
int gl_renderer_texture_banks_supported(void);
// Precise-geometry hand-offs of the OpenGL renderer (asked only while it is the back end).
void gl_renderer_note_wide_triangle_recovery(int recovered);
int gl_renderer_frame_generation(void);
int gl_renderer_pgxp_render_wanted(void);
// The swap-timing members (no braces) into buf, never past size; returns the formatted length.
int gl_renderer_swap_timing_json(char *buf, int size);
void gl_renderer_fg_source(const uint32_t first_words[3], const float view[3][3], const float distance[3],
                           const int *xs, const int *ys);

// Vulkan renderer.
const GpuBackend *vk_backend_get(void);       // null: Vulkan unavailable

// HD texture replacement.
void gpu_hd_textures_set_vram(uint16_t *vram);
int gpu_hd_textures_active(void);
// The residency record saved beside a state (a heap buffer the caller frees; 0 when none), and
// its load after a state load (0 when refused).
int gpu_hd_textures_residency_save(uint8_t **data, size_t *length);
int gpu_hd_textures_residency_load(const uint8_t *data, size_t length);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_invalidate(uint32_t x, uint32_t y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_observe_draw(uint32_t texpage, int clut_x, int clut_y, const int32_t rect[4],
                                  uint32_t texture_window, int semi);

// Widescreen engine: the backdrop stretch of the wide surfaces.
extern int g_ws_bd_stretch_on;    // 1 at program start
extern int g_ws_bd_stretch_pct;   // 0 = stretch to the full wide width, else percent of 4:3
int psx_ws_prim_in_backdrop(void);

// Title settings of the OpenGL renderer, set once at start-up.
void gl_renderer_set_texture_window_batching(int on);
void gl_renderer_set_wide_fast(int on);

// HD replacement images for the OpenGL renderer's textured draws (HD-native authority only).
struct GpuHdImage {
    const uint8_t *rgba;        // rows of width x 4 bytes, stride bytes apart
    int width, height, stride;
    uint64_t key0, key1;        // the image's identity in the renderer's texture cache
    float origin_u, origin_v;   // texel-space origin of the mapping
    float extent_w, extent_h;   // native extent the image covers
    int mode;                   // 1..5
};
// 1 with the image for the draw (release it with gpu_hd_textures_release_image); 0 for none.
int gpu_hd_textures_image_for_draw(uint32_t texpage, int clut_x, int clut_y, const int32_t bounds[4],
                                   uint32_t texture_window, int semi, GpuHdImage *out);
void gpu_hd_textures_release_image(GpuHdImage *image);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);   // 0 an upload, 1 an eviction
