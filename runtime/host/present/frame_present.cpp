#include "frame_present.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cdrom.h"
#include "debug_png.h"
#include "frame_smooth60.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_fmv_hd.h"
#include "host_game_window.h"
#include "gpu_renderer_contexts.h"
#include "host_settings.h"
#include "host_osd.h"
#include "host_osd_layers.h"
#include "host_overlay.h"
#include "host_prompt.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "host_time.h"
#include "host_ws_projection.h"
#include "latency_ring.h"
#include "mdec.h"
#include "present_shot_gl.h"
#include "psx_clock.h"
#include "psx_machine.h"
#include "psx_netplay.h"
#include "video_telemetry.h"
#include "ws_engine.h"

uint32_t g_present_slow_count;
uint32_t g_fmv_timeline_epoch;

namespace {

constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kBlack = 0xFF000000;

PresentRecord s_pres_ring[kRingSize];
uint64_t s_pres_ring_total;
uint32_t s_last_bg2d;   // the 2D-background host generation at the previous record

struct HoldRecord {
    SDL_Rect src, dst;
    bool valid;
};
HoldRecord s_sw_hold;

int s_d24_prev_mdec, s_d24_saw_gap = 1, s_d24_cutover_blank;
int s_disabled_frame_presented, s_force_present_after_load;
int s_sw_scale_nearest = -1;
SDL_Texture *s_sw_scale_texture;   // the texture the cached scale mode was set on
std::vector<uint32_t> s_black_row;
uint64_t s_sdl_presents;

constexpr size_t kBlendMaxPixels = 0x50000;
std::vector<uint32_t> s_blend_prev;   // allocated on first use
size_t s_blend_prev_px;
int s_frame_blend = -1;               // PSX_FRAME_BLEND, read once

// PSX_FRAME_BLEND: each 1x frame shown as the average of itself and the one before.
void frame_blend(uint32_t *px, size_t n) {
    if (s_frame_blend < 0) {
        const char *v = std::getenv("PSX_FRAME_BLEND");
        s_frame_blend = v && v[0] == '1';
    }
    if (!s_frame_blend || n > kBlendMaxPixels) return;
    if (s_blend_prev.empty()) s_blend_prev.resize(kBlendMaxPixels);
    if (n != s_blend_prev_px) {
        std::memcpy(s_blend_prev.data(), px, n * 4);
        s_blend_prev_px = n;
        return;
    }
    for (size_t i = 0; i < n; i++) {
        const uint32_t cur = px[i];
        px[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7F) + ((s_blend_prev[i] >> 1) & 0x7F7F7F));
        s_blend_prev[i] = cur;
    }
}

std::mutex s_present_shot_mtx;
char s_present_shot_path[512];
int s_present_shot_pending;
// A shot of the present after the one the path above is taken at.
char s_present_shot_then[512];
int s_present_shot_then_pending;
std::atomic<int> s_present_shot_ok{0};
std::atomic<uint32_t> s_present_shot_seq{0};

bool path_inside_shots(const char *name) {
    if (!name[0] || name[0] == '/') return false;
    for (const char *p = name; *p;) {
        const char *end = std::strchr(p, '/');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        p += len;
        while (*p == '/') p++;
    }
    return true;
}

// A name that does not fit the staged path is refused whole, as a burst's is: a cut one would
// write another file than the one asked for.
bool shot_name_fits(const char *name) {
    const size_t len = std::strlen(name);
    if (len < sizeof s_present_shot_path) return true;
    std::fprintf(stderr, "psxzorvek: present shot name of %zu bytes is too long (at most %zu); nothing staged\n", len,
                 sizeof s_present_shot_path - 1);
    return false;
}

int queue_shot(const char *path, const char *then = nullptr) {
    if (!path || !path[0] || host_settings().headless || g_video_session.vk_active || !path_inside_shots(path))
        return 0;
    if (then && !path_inside_shots(then)) return 0;
    if (!shot_name_fits(path) || (then && !shot_name_fits(then))) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path);
    s_present_shot_pending = 1;
    s_present_shot_then_pending = then != nullptr;
    if (then) std::snprintf(s_present_shot_then, sizeof s_present_shot_then, "%s", then);
    return 1;
}

void d24_cutover_track(const GpuDisplayInfo &info) {
    if (!info.depth24) {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = 1;
        return;
    }
    const int m3 = mdec_recently_active(3), m30 = mdec_recently_active(30);
    if (!m30) s_d24_saw_gap = 1;
    if (m3 && (!m30 || s_d24_saw_gap) && !s_d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = 0;
    }
    s_d24_prev_mdec = m3;
}

void depth24_stage_scanout(const GpuDisplayInfo &info, uint32_t *pixels, unsigned width) {
    const uint32_t margin = (uint32_t)host_settings().video_depth24_trailing_margin;
    const uint32_t rows = gpu_depth24_stage_scanout(&info, pixels, width, margin);
    if (rows && width >= 8 && s_d24_cutover_blank > 0) {
        s_d24_cutover_blank--;
        const uint32_t h = info.frame_height ? info.frame_height : info.visible_height;
        for (size_t i = 0; i < (size_t)width * h; i++) pixels[i] = kBlack;
    }
}

void present_and_time(SDL_Renderer *r) {
    const uint64_t t0 = psx_host_mono_ms();
    latency_ring_mark(2);
    software_present_with_telemetry(r);
    latency_ring_mark(3);
    if (psx_host_mono_ms() - t0 > 250 && !g_present_vsync_disabled && ++g_present_slow_count >= 3 &&
        SDL_SetRenderVSync(r, 0))
        g_present_vsync_disabled = 1;
}

int present_blank(const GpuDisplayInfo &info) {
    smooth_60_reset();
    present_ring_commit(0, (int)info.width, (int)info.visible_height, (int)info.width);
    if (s_disabled_frame_presented && !s_force_present_after_load) return 1;
    s_disabled_frame_presented = 1;
    s_force_present_after_load = 0;
    if (g_video_session.gl_active) {
        gl_renderer_present_blank();
        return 1;
    }
    if (g_video_session.vk_active) {
        vk_renderer_present_blank();
        return 1;
    }
    if (ensure_sw_sdl_present() != 0) return 0;
    SDL_SetRenderDrawColor(g_game_window.sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_game_window.sdl_renderer);
    host_osd_layers_draw_sdl(g_game_window.sdl_renderer);
    present_and_time(g_game_window.sdl_renderer);
    return 1;
}

// Uploads one opaque black row under the image so linear filtering at its bottom edge blends
// with black, not with stale texels.
void upload_black_row(int w, int y) {
    if (y >= g_game_window.sdl_texture_h) return;
    s_black_row.assign((size_t)w, kBlack);
    const SDL_Rect row = {0, y, w, 1};
    SDL_UpdateTexture(g_game_window.sdl_texture, &row, s_black_row.data(), w * 4);
}

}  // namespace

PresentRecord *present_ring_commit(int kind, int width, int height, int presented_width) {
    PresentRecord &r = s_pres_ring[s_pres_ring_total % kRingSize];
    r = PresentRecord{};
    r.frame = (uint32_t)psx_frame_count();
    r.display_width = (uint16_t)width;
    r.output_height = (uint16_t)height;
    r.presented_width = (uint16_t)presented_width;
    r.kind = (uint8_t)kind;
    WidescreenDebugInfo d;
    gpu_ws_get_debug(&d);
    r.ws_game_mode = (uint8_t)d.game_mode;
    r.ws_native43 = (uint8_t)d.present_native_43;
    const int64_t since = (int64_t)d.cur_frame - (int64_t)d.last_tag_frame;
    r.frames_since_ws_tag = (int32_t)std::clamp<int64_t>(since, INT32_MIN, INT32_MAX);
    r.gte_vertices = (uint16_t)std::min<uint32_t>(d.gte_verts, 0xFFFF);
    r.overlays = (uint16_t)std::min<uint32_t>(d.ovh_prims, 0xFFFF);
    // A 2D-background layer began since the previous record.
    r.background_2d = d.bg2d_generations != s_last_bg2d;
    s_last_bg2d = d.bg2d_generations;
    s_pres_ring_total++;
    return &r;
}

uint64_t present_ring_total(void) { return s_pres_ring_total; }

int present_ring_get(uint64_t n, PresentRecord *out) {
    if (!out || n >= s_pres_ring_total || s_pres_ring_total - n > kRingSize) return 0;
    *out = s_pres_ring[n % kRingSize];
    return 1;
}

// The local view's rectangle of an image of the given row width, moved to its top-left corner.
static void crop_local_view(uint32_t *px, int row, int x, int y, int w, int h) {
    for (int r = 0; r < h; r++) std::memmove(px + (size_t)r * w, px + (size_t)(y + r) * row + x, (size_t)w * 4);
}

int present_frame(void) {
    const HostSettings &set = host_settings();
    if (s_force_present_after_load && g_video_session.gl_active) gl_renderer_flush_cpu_uploads();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    d24_cutover_track(info);
    if (info.disabled || !info.width || !info.visible_height) return present_blank(info);
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    const int H = (int)(info.depth24 ? (info.frame_height ? info.frame_height : info.visible_height) : info.visible_height);
    const int W = (int)info.width, vis = (int)info.visible_height;
    // The force-4:3 flag: 24-bit movies, and every frame unless the widescreen engine is
    // engaged in a widening mode and says this one is not a 4:3 scene.
    const int force43 = info.depth24 || !g_video_session.ws_engaged || ws_mode == 0 || gpu_ws_present_native_43();
    const HostVideoSession &vs = g_video_session;
    const int net_authority = vs.netplay_sw_gpu_locked || vs.netplay_gl_present || vs.netplay_sim_native_scale;
    // Native-wide: the engine's wider picture, the display plus its extra columns.
    const int nw_extra = 2 * ws_nw_offset();
    // The netplay local view: the published part of the shared screen, unless this machine runs
    // behind its peers and shows the shared frame.
    int lx = 0, ly = 0, lw = 0, lh = 0;
    const bool local_crop =
        !info.depth24 && psx_netplay_local_view(W, vis, &lx, &ly, &lw, &lh) && !psx_netplay_local_view_shed();
    int kind = 3, PW = W;
    if (!local_crop && !force43 && ws_mode == 2 && gr_wide_supported() && nw_extra > 0) {
        kind = 2;
        PW = W + nw_extra;
    }
    int S = 1;
    if (!g_video_session.gl_active && !net_authority && set.video_scale >= 2 && !info.depth24 && kind != 2)
        S = set.video_scale > 4 ? 4 : set.video_scale;
    // The staging buffer holds the image at the scale it is rendered at: S x S pixels a pixel.
    const int s_max = gr_scale() > set.video_scale ? gr_scale() : set.video_scale;
    const size_t factor = s_max > 4 ? 16 : s_max >= 2 ? (size_t)s_max * s_max : 1;
    const size_t need = factor * (size_t)PW * (size_t)(vis > H ? vis : H);
    if (!ensure_sdl_pixel_buf_capacity(need)) {
        std::fprintf(stderr, "psxzorvek: failed to allocate %zu present pixels\n", need);
        return 0;
    }
    PresentRecord *rec = present_ring_commit(force43 ? 1 : kind, W, H, PW);
    if (!force43) rec->native_wide_offset = (uint16_t)nw_extra;
    uint32_t *px = g_game_window.sdl_pixel_buf;
    // The renderers' own presenters: OpenGL from its scaled surface, Vulkan from its VRAM
    // (24-bit movies as a staged CPU image); without a surface OpenGL shows the CPU image.
    // The native flag: the picture is shown 1:1 (native-wide), else squashed or 4:3.
    int native = 0;
    if (g_video_session.ws_engaged)
        native = set.netplay_local_viewport != 1 || set.netplay_local_viewport_projection ? set.ws_native_wide
                                                                                      : g_ws_projection.mode == 2;
    if (local_crop) native = 1;
    const int native_or_43 = native || force43;
    if (g_video_session.gl_active && set.gl_fbo_present && !info.depth24) {
        if (local_crop) {
            gl_renderer_present_vram((int)info.x + lx, (int)info.y + ly, lw, lh, set.video_aa, 1);
            return 1;
        }
        if (kind == 2 && gl_renderer_present_wide_fbo((int)info.x, (int)info.y, vis, set.video_aa)) return 1;
        gl_renderer_present_vram((int)info.x, (int)info.y, W, vis, set.video_aa, native_or_43);
        return 1;
    }
    if (g_video_session.gl_active && !info.depth24) gl_renderer_sync_cpu();
    if (g_video_session.vk_active) {
        if (info.depth24) {
            depth24_stage_scanout(info, px, (unsigned)W);
            vk_renderer_present_cpu(px, W, H, 0, force43);
        } else if (kind != 2 || !vk_renderer_present_wide((int)info.x, (int)info.y, vis, set.video_aa)) {
            vk_renderer_present_vram((int)info.x, (int)info.y, W, vis, set.video_aa, native_or_43);
        }
        return 1;
    }
    bool wide_image = false;
    if (kind == 2) {
        const int ws = gr_scale() < 1 ? 1 : gr_scale();
        if ((size_t)vis * ws * PW * ws <= g_game_window.sdl_pixel_buf_capacity &&
            gr_render_wide_display(px, PW * ws * 4, (int)info.x, (int)info.y, vis) > 0) {
            S = ws;
            wide_image = true;
        } else {
            // No wide picture this frame: the canonical 4:3 one, marked as a fallback.
            rec->kind = 3;
            rec->wide_fallback = 1;
            rec->presented_width = (uint16_t)W;
            PW = W;
        }
    }
    if (S > 1 && !wide_image && gr_render_display_hires(px, W * S * 4, (int)info.x, (int)info.y, W, vis) <= 0) S = 1;
    if (S == 1 && !wide_image) {
        if (info.depth24) {
            depth24_stage_scanout(info, px, (unsigned)W);
        } else {
            for (int y = 0; y < vis; y++)
                for (int x = 0; x < W; x++) px[(size_t)y * W + x] = gpu_display_pixel_argb(&info, (uint32_t)x, (uint32_t)y);
        }
    }
    int iw = PW * S, ih = H * S;
    if (local_crop) {
        crop_local_view(px, iw, lx * S, ly * S, lw * S, lh * S);
        iw = lw * S;
        ih = lh * S;
    }
    // Wide, squashed by the engine, or the local view enlarged.
    const bool fill_canvas = local_crop || (!force43 && !rec->wide_fallback);
    smooth_60_present(px, (unsigned)iw, (unsigned)ih, !vs.gl_active && !vs.vk_active && !info.depth24 && !force43);
    if (g_video_session.gl_active) {
        gl_renderer_set_fmv_filter(set.video_fmv_filter);
        gl_renderer_note_present_depth24((int)info.depth24);
        const FmvHdQuery movie = {psx_get_cycle_count(),         psx_frame_count(),           g_fmv_timeline_epoch,
                                  cdrom_get_stream_generation(), cdrom_get_stream_start_lba(), cdrom_get_delivered_lba(),
                                  mdec_get_decode_count()};
        gl_renderer_present(px, iw, ih, set.video_aa, native, 0, &movie);
        return 1;
    }
    if (S == 1 && !info.depth24 && !set.smooth_60fps) frame_blend(px, (size_t)iw * ih);
    if (ensure_sw_sdl_present() != 0 || !ensure_sdl_present_texture(iw, ih + 1)) return 0;
    const SDL_Rect area = {0, 0, iw, ih};
    SDL_UpdateTexture(g_game_window.sdl_texture, &area, px, iw * 4);
    gpu_timeline_note(6, 3, (info.y << 16) | info.x);
    const int P = net_authority ? 1 : (set.video_scale < 1 ? 1 : set.video_scale);
    if (ih < P * 576) upload_black_row(iw, ih);
    SDL_Rect dst;
    dst.w = P * 640;
    dst.x = (g_game_window.logical_w - dst.w) / 2;
    if (fill_canvas) {
        dst = SDL_Rect{0, 0, g_game_window.logical_w, P * 480};
    } else if (H > 239) {
        dst.y = 0;
        dst.h = P * 480;
    } else {
        dst.h = H * P * 480 < 225 ? 1 : 2 * H * P;
        dst.y = (P * 480 - dst.h) / 2;
    }
    const int nearest = info.depth24 || !set.video_aa;
    if (nearest != s_sw_scale_nearest || g_game_window.sdl_texture != s_sw_scale_texture) {
        SDL_SetTextureScaleMode(g_game_window.sdl_texture, nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
        s_sw_scale_nearest = nearest;
        s_sw_scale_texture = g_game_window.sdl_texture;
    }
    SDL_SetRenderDrawColor(g_game_window.sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_game_window.sdl_renderer);
    const SDL_FRect fs = {0, 0, (float)iw, (float)ih}, fd = {(float)dst.x, (float)dst.y, (float)dst.w, (float)dst.h};
    SDL_RenderTexture(g_game_window.sdl_renderer, g_game_window.sdl_texture, &fs, &fd);
    host_osd_layers_draw_sdl(g_game_window.sdl_renderer);
    s_sw_hold = HoldRecord{area, dst, true};
    present_and_time(g_game_window.sdl_renderer);
    host_osd_present_done();
    return 1;
}

static void software_present_capture(SDL_Renderer *renderer);

// Before each OpenGL swap: the layers over the picture, the HUD and overlay callbacks, the
// message box told its frame was shown, then the pending present shot of the window as drawn.
void gl_window_before_swap(int W, int H) {
    host_osd_layers_draw_gl(W, H);
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
    host_osd_present_done();
    present_shot_step(W, H, gl_renderer_read_window);
}

// A present replayed on the render thread drew its recorded layers already; the draw callbacks
// (safe on any presenting thread) and the shot remain.
void gl_window_before_recorded_swap(int W, int H) {
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
    present_shot_step(W, H, gl_renderer_read_window);
}

const VkPresentHooks kVkPresentHooks = {host_osd_layers_gather, host_osd_present_done, psx_video_telemetry_compose,
                                        psx_video_telemetry_present};

void software_present_with_telemetry(SDL_Renderer *renderer) {
    software_present_capture(renderer);
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    psx_video_telemetry_compose(1, gr_scale(), 0, 0, w, h, 0, 0);
    psx_video_telemetry_present(SDL_RenderPresent(renderer) ? 1 : 0);
    s_sdl_presents++;
}

uint64_t software_present_count(void) { return s_sdl_presents; }

// The present shot of the SDL renderer's current frame, when one is pending.
static void software_present_capture(SDL_Renderer *renderer) {
    char path[512];
    if (!present_shot_take(path, sizeof path)) return;
    int ok = 0;
    if (SDL_Surface *shot = SDL_RenderReadPixels(renderer, nullptr)) {
        if (SDL_Surface *rgb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGB24)) {
            std::vector<uint8_t> rows((size_t)rgb->w * rgb->h * 3);
            for (int y = 0; y < rgb->h; y++)
                std::memcpy(rows.data() + (size_t)y * rgb->w * 3, (const uint8_t *)rgb->pixels + (size_t)y * rgb->pitch,
                            (size_t)rgb->w * 3);
            ok = debug_png_publish(debug_shots_dir() + "/" + path, rows.data(), (uint32_t)rgb->w, (uint32_t)rgb->h) == nullptr;
            SDL_DestroySurface(rgb);
        }
        SDL_DestroySurface(shot);
    }
    present_shot_done(ok);
}

void rewind_pause_present(void) {
    // Under OpenGL the last drawn frame again, with the layers of this moment over it.
    if (g_video_session.gl_active) {
        if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
        return;
    }
    // Under Vulkan a black frame, which still carries the menus and messages.
    if (g_video_session.vk_active) {
        vk_renderer_present_blank();
        return;
    }
    if (!g_game_window.sdl_renderer) return;
    SDL_SetRenderDrawColor(g_game_window.sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_game_window.sdl_renderer);
    if (s_sw_hold.valid && g_game_window.sdl_texture) {
        const SDL_FRect fs = {(float)s_sw_hold.src.x, (float)s_sw_hold.src.y, (float)s_sw_hold.src.w, (float)s_sw_hold.src.h};
        const SDL_FRect fd = {(float)s_sw_hold.dst.x, (float)s_sw_hold.dst.y, (float)s_sw_hold.dst.w, (float)s_sw_hold.dst.h};
        SDL_RenderTexture(g_game_window.sdl_renderer, g_game_window.sdl_texture, &fs, &fd);
    }
    host_osd_layers_draw_sdl(g_game_window.sdl_renderer);
    software_present_with_telemetry(g_game_window.sdl_renderer);
}

void present_state_reset(void) {
    smooth_60_reset();
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    s_sw_hold.valid = false;
    s_d24_saw_gap = 1;
    s_d24_prev_mdec = 0;
    s_d24_cutover_blank = 0;
}

void present_force_after_load(void) {
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
}

void present_d24_after_load(int rearm, int prev_mdec) {
    s_d24_cutover_blank = 0;
    if (!rearm) return;
    s_d24_saw_gap = 0;
    s_d24_prev_mdec = prev_mdec ? 1 : 0;
}

void present_smoothing_reset(void) {
    smooth_60_reset();
    s_blend_prev_px = 0;
}

void present_load_flags(PresentLoadFlags *out) {
    *out = PresentLoadFlags{s_disabled_frame_presented, s_force_present_after_load, s_d24_prev_mdec,
                            s_d24_saw_gap,              s_d24_cutover_blank,        s_blend_prev_px != 0};
}

int present_shot_request(const char *path) { return queue_shot(path); }
int present_shot_request_pair(const char *path, const char *then) { return then && queue_shot(path, then); }

int psx_video_telemetry_capture(const char *path) { return queue_shot(path); }

int present_shot_take(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    std::snprintf(buf, (size_t)size, "%s", s_present_shot_path);
    s_present_shot_pending = s_present_shot_then_pending;
    if (s_present_shot_then_pending) std::memcpy(s_present_shot_path, s_present_shot_then, sizeof s_present_shot_path);
    s_present_shot_then_pending = 0;
    return 1;
}

void present_shot_done(int ok) {
    s_present_shot_ok.store(ok ? 1 : 0);
    s_present_shot_seq.fetch_add(1);
}

uint32_t present_shot_seq(void) { return s_present_shot_seq.load(); }
int present_shot_ok(void) { return s_present_shot_ok.load(); }

void frame_present_reset_for_test(void) {
    s_pres_ring_total = 0;
    present_state_reset();
    g_present_slow_count = 0;
    s_sw_scale_nearest = -1;
    s_sw_scale_texture = nullptr;
    s_blend_prev_px = 0;
    s_frame_blend = -1;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    s_present_shot_pending = s_present_shot_then_pending = 0;
}
