// What the session asks of the OpenGL and Vulkan renderers: their context on the game window,
// their shutdown, and the presentation settings pushed to them. A renderer that makes no context
// (a failed OpenGL or Vulkan set-up) leaves the session presenting through the software
// rasteriser.
#pragma once
#include <cstdint>

struct FmvHdQuery;
struct SDL_Window;

// 1 when the context was made on window; 0 after one line naming what is missing.
int gl_renderer_init_context(SDL_Window *window);
void gl_renderer_shutdown(void);
void gl_renderer_set_swap_interval(int interval);
void gl_renderer_set_display_aspect(int num, int den);
int gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_frame_generation(int on);
// Frame-interpolation blend: 0 linear crossfade, 1 change-adaptive, 2 hold.
int gl_renderer_set_interpolation_blend(int mode);   // 1 in hold mode
int gl_renderer_internal_scale_live_capable(void);
// The scale really applied (it may be lowered to fit the GPU), or 0 when refused.
int gl_renderer_set_internal_scale_live(int scale);
int gl_renderer_render_thread_running(void);
// The render thread (the recording back end and its replay) and the present thread on a shared
// context: the present-thread wish (slots 2..4) taken at the next start; start with 1..8 frames
// in flight (1 when running); stop; the frame boundary once per guest frame.
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_render_thread_start(int frames_ahead);
void gl_renderer_render_thread_stop(void);
int gl_renderer_render_thread_active(void);
int gl_renderer_present_thread_active(void);
// The widescreen backdrop of the last presented frame: its stretched backdrop draws, its draws
// into a wide surface, and that surface's state (current, display base, width, margin).
struct GlBackdropDiag {
    int applied, prims, wide_cur, base, wide_w, off;
};
void gl_renderer_backdrop_diag(GlBackdropDiag *out);
void gl_renderer_render_thread_frame_boundary(void);
// The render thread's frame-cost measurement: the switch (the previous value back) and the
// totals: frames, cost ns, CPU ns, GPU ns, frames with GPU time, dropped frames.
int gl_renderer_render_thread_measure(int on);
void gl_renderer_render_thread_costs(uint64_t out[6]);
// The debug server's fragments (no outer braces); the length written, never past size.
int gl_renderer_render_thread_json(char *buf, int size);
int gl_renderer_present_thread_json(char *buf, int size);
// After a state load: the whole VRAM uploaded again from the console copy, and the present
// history forgotten (the next presents are forced).
// 1 when the CPU copy is the authority (dual raster or HD-native).
int gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_invalidate_present(void);
// The present probe's counters since the last take (then cleared), and whether a rectangle of
// VRAM changed since the last present.
void gl_renderer_present_probe_take(uint64_t *swaps, uint64_t *skipped, uint64_t *dirty_marks, int *forced_left);
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
int gl_renderer_vendor_is_nvidia(void);
// 1 when the context draws on the CPU (Mesa's llvmpipe or softpipe, a generic software driver).
int gl_renderer_is_software_rasteriser(void);
// Look options pushed at session start and when a plug-in changes them. The precise-geometry
// setters answer whether the renderer now wants precise depth per triangle.
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_set_pgxp_seam(int mode);               // 0..2
void gl_renderer_set_pgxp_depth_threshold(float threshold);
int gl_renderer_set_fmv_chroma_smoothing(int on);
void gl_renderer_set_fmv_filter(int mode);             // 0..3; larger values are ignored
void gl_renderer_set_texture_lod(int on, int aniso);
void gl_renderer_set_accurate_blending(int on);
void gl_renderer_set_dithering(int mode);              // 0..2

int vk_renderer_init_context(SDL_Window *window);
// The Vulkan renderer without a window (nothing is presented) at an internal scale of 1..4: 1
// when its table is ready, else 0 after one "psxzorvek: vulkan: " line.
int vk_renderer_init_headless(int scale);
void vk_renderer_shutdown(void);
void vk_renderer_set_present_mode(int interval);
void vk_renderer_set_display_aspect(int num, int den);
void vk_renderer_restage_vram_after_savestate(void);
// The console VRAM made current from the Vulkan renderer's images (dumps, screenshots, before
// handing drawing to the software rasteriser).
void vk_renderer_sync_cpu(void);

// Set before the context is made: dynamic resolution, post anti-aliasing (0 off, 1 FXAA, 2
// high-quality FXAA), bloom strength and post shader name.
int gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_set_post_aa(int mode);   // 1
int gl_renderer_set_bloom(float strength);   // whether primitives are marked for the mask
int gl_renderer_set_post_shader(const char *name);   // likewise
// Temporal frame blending: on, host refresh (Hz), present rate (Hz, 0 the host refresh), guest
// rate (Hz), mode (1 change-adaptive, 2 hold, else linear).
void gl_renderer_set_interpolation(int on, double host_refresh_hz, double rate, double guest_hz, int mode);
void gl_renderer_set_interpolation_source(int source);

// Presenting a frame: smooth filters the picture; force_4_3 fits it by 4:3 instead of the
// display aspect. An unchanged area is not drawn again (the window keeps its picture).
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
// The native-wide surface of the display at VRAM x = base (rows y .. y + h - 1) fitted by the
// display aspect; 1 when presented or skipped as unchanged, 0 when no surface serves base.
int gl_renderer_present_wide_fbo(int base, int y, int h, int smooth);
void gl_renderer_present_blank(void);
// The last drawn frame shown again (paused guest, menus); 1 when there was one.
int gl_renderer_present_hold_last(void);
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);
int gl_renderer_note_present_depth24(int depth24);
// A CPU-side ARGB image (blue in the low byte) with the columns shown (0: all) and its movie
// context (gpu_fmv_hd.h; may be null): a 24-bit movie frame is shown as its HD replacement when
// the HD movie folder has one.
void gl_renderer_present(const uint32_t *pixels, int w, int h, int smooth, int force_4_3, int visible_width,
                         const FmvHdQuery *movie);
// Vulkan presents, once per VBlank on the game window: the displayed VRAM area (0 without a
// context; 1 also when the frame was skipped), a wide surface whose base is x (0 when there is
// none: present the VRAM area instead), a CPU-side ARGB frame, or black. smooth filters the
// picture; force43 fits it by 4:3 instead of the display aspect.
int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int force43);
int vk_renderer_present_wide(int x, int y, int h, int smooth);
void vk_renderer_present_cpu(const uint32_t *pixels, int w, int h, int smooth, int force43);
void vk_renderer_present_blank(void);
// The last max_records presents' timings and counters as a JSON array, oldest first; the number
// of characters written (never past size).
int vk_perf_json(char *buffer, int size, unsigned max_records);
struct GlOsdLayers;
// What the Vulkan presenter asks of the host at each present: its overlay images, the word that
// they were shown, and the video telemetry's two calls; set before the context is made.
struct VkPresentHooks {
    int (*layers)(GlOsdLayers *out);   // its result is not needed: every present is drawn
    int (*present_done)(void);
    void (*telemetry_compose)(int backend, int scale, int src_w, int src_h, int out_w, int out_h, int a, int b);
    void (*telemetry_present)(int result);
};
void vk_renderer_set_hooks(const VkPresentHooks *hooks);

// Bezel artwork drawn around the picture: 8-bit RGBA rows (width x 4 bytes each), copied by the
// renderer; the presenter draws it over the window where the picture does not cover it. Null
// pixels remove it (1); 0 without a context to hold the texture.
int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height);
// The size of the artwork the renderer holds: 1, or 0 without any.
int gl_renderer_bezel_size(int *width, int *height);

// The on-screen layers of one OpenGL present, ARGB images (blue in the low byte; null: none),
// drawn in this order over the picture, each replacing the pixels of its rectangle: the message
// box at the margin's corner, the volume bar at the right edge's middle, the rewind strip across
// the bottom shown by slide (0..1) of its height, the host menu over the whole window.
enum GlOsdLayer { GL_OSD_MESSAGE, GL_OSD_VOLUME, GL_OSD_REWIND, GL_OSD_MENU, GL_OSD_LAYERS };
struct GlOsdImage {
    const uint32_t *px;
    int w, h;
};
struct GlOsdLayers {
    GlOsdImage image[GL_OSD_LAYERS];
    float slide;
};
void gl_renderer_draw_osd_layers(const GlOsdLayers *layers, int window_w, int window_h);
// The layers' scale and margin in a window H pixels high: 1 and 8 below 480 rows, H/480 and
// 8 times it up to 8 and 64 from 4320 rows.
void gl_osd_layer_scale(int window_h, int *scale, int *margin);
// The window as top-down RGBA rows; 1 when read.
int gl_renderer_read_window(uint8_t *rgba);

// Dual raster: the software raster stays authoritative while OpenGL draws the picture.
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
