// Handlers of the renderer's switches and reports, the render-pass statistics, the video, HD
// texture and widescreen settings, and the renderer and presentation diagnostics. Each writes
// one reply.
#pragma once
#include <climits>

#include "debug_server_reply.h"

// An integer key (any whole number in the int range; def when absent): false after the refusal
// that names the key.
inline bool video_arg(int id, const char *line, const char *key, int def, int *out) {
    return debug_arg_int(id, line, key, def, INT_MIN, INT_MAX, out);
}

// Renderer switches: set when given, the value in force read back.
void handle_gl_texwin_batch(int id, const char *line);
void handle_gl_wide_fast(int id, const char *line);
void handle_render_pass_refuse(int id, const char *line);
void handle_gl_ws_ablate(int id, const char *line);
void handle_dithering(int id, const char *line);
void handle_texture_filter(int id, const char *line);
void handle_accurate_blending(int id, const char *line);
void handle_texture_lod(int id, const char *line);
void handle_fmv_chroma(int id, const char *line);
void handle_post_aa(int id, const char *line);
void handle_bloom(int id, const char *line);
void handle_scanline(int id, const char *line);

// Presentation reports.
void handle_gl_interp(int id, const char *line);
void handle_batch_sites(int id, const char *line);
void handle_fmv_hd(int id, const char *line);
void handle_hd_uploads(int id, const char *line);
void handle_frame_gen(int id, const char *line);
void handle_render_thread(int id, const char *line);
void handle_present_image_ring_stats(int id, const char *line);

// Render passes.
void handle_render_pass_stats(int id, const char *line);
void handle_render_pass_dump(int id, const char *line);

// Video, HD texture and widescreen settings.
void handle_video_set(int id, const char *line);
void handle_dynres_check(int id, const char *line);
void handle_hd_textures(int id, const char *line);
void handle_post_shader(int id, const char *line);
void handle_ws_aspect(int id, const char *line);
void handle_ws_margin(int id, const char *line);
void handle_ws_hud_mode(int id, const char *line);
void handle_ws_aspect_cone_site(int id, const char *line);
void handle_ws_census(int id, const char *line);
void handle_nclip_stats(int id, const char *line);

// Renderer and presentation diagnostics.
void handle_gl_vram_diff(int id, const char *line);
void handle_gl_fbo_peek(int id, const char *line);
void handle_frame_perf(int id, const char *line);
void handle_gpu_timeline(int id, const char *line);
void handle_gl_present_ring(int id, const char *line);
void handle_gl_coh_ring(int id, const char *line);
void handle_pgxp_miss_ring(int id, const char *line);
