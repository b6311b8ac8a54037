// Services of neighbouring subsystems that the back-end seam and the software rasteriser call:
// the OpenGL and Vulkan renderers' and the widescreen engine's.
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
// Triangles drawn from projected vertices (GpuRendererHooks in gpu_backend.h).
int gl_renderer_projective_supported(void);
void gl_renderer_draw_projected_triangle(const double vertices[3][8], int page, int clut_x, int clut_y, int raw,
                                         int blend, int correct);

// What HD textures ask of the OpenGL renderer (its replacement-texture cache, its HD texture
// mode and the parking of its render thread); the renderer installs them in the session's table.
void gl_renderer_clear_hd_texture_cache(void);
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, uint32_t *width, uint32_t *height);
void gl_renderer_set_hd_texture_mode(int mode);
void gl_renderer_render_thread_sync(const char *reason);

// Vulkan renderer.
const GpuBackend *vk_backend_get(void);       // null: Vulkan unavailable

// Widescreen engine: the backdrop stretch of the wide surfaces.
extern int g_ws_bd_stretch_on;     // 1 at program start
extern int g_ws_bd_stretch_pct;    // 0 = stretch to the full wide width, else percent of 4:3
extern int g_ws_bd_phase_thresh;
extern int g_ws_bd_phase_mode;     // backdrop draws tagged by their backdrop class (0 at start)
// Stores each value that is 0 or more (a negative one leaves its setting).
void ws_backdrop_stretch_apply(int on, int pct, int thresh, int phase_mode);
int psx_ws_prim_in_backdrop(void);
// The same answer, counted in neither the tag statistics nor the debug selection.
int psx_ws_prim_in_backdrop_uncounted(void);

// Title settings of the OpenGL renderer, set once at start-up.
void gl_renderer_set_texture_window_batching(int on);
void gl_renderer_set_wide_fast(int on);
