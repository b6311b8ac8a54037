// Screenshot, frame-image and capture-mark commands. Pictures come from VRAM through the display
// colour rules, wide pictures from the back end's wide surface; every file lands in the shots
// folder.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "debug_frame_history.h"
#include "debug_host_hooks.h"
#include "debug_png.h"
#include "debug_server.h"
#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "present_image_ring.h"
#include "psx_machine.h"
#include "psx_rewind.h"
#include "savestate_menu.h"
#include "ws_engine.h"

namespace {

constexpr uint32_t kMaxShotWidth = 640, kMaxShotHeight = 512;

uint32_t s_capture_frozen = 0;
uint64_t s_capture_mark_count = 0;
uint64_t s_capture_mark_frame = 0;
char s_capture_wide_path[512] = "";
uint32_t s_capture_wide_ok = 0;

// The displayed area's pixels converted by the display colour rules, row by row. A 15-bit pixel's
// colour depends on its word alone (the mask bit is not shown): the rules are asked once per word
// value, over an image holding every value, and the table is kept until the colour mapping
// changes.
struct DisplayRows {
    GpuDisplayInfo info;
    uint32_t width;
    const uint32_t *word_rgb;   // R, G, B, 0 in memory order; null for 24-bit scanout
};

const uint32_t *word_rgb_table(void) {
    static std::vector<uint16_t> s_all_words;
    static std::vector<uint32_t> s_word_rgb;
    static uint32_t s_generation;
    static bool s_valid = false;
    const uint32_t generation = gpu_screen_map_generation();
    if (s_valid && s_generation == generation) return s_word_rgb.data();
    try {
        if (s_all_words.empty()) {
            s_all_words.resize(32768);
            for (uint32_t v = 0; v < 32768; v++) s_all_words[v] = (uint16_t)v;
            s_word_rgb.resize(32768);
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    GpuDisplayInfo all{};
    all.width = 1024;
    all.visible_height = 32;
    for (uint32_t v = 0; v < 32768; v++) {
        uint8_t c[4] = {0, 0, 0, 0};
        gpu_display_pixel_rgb_in(s_all_words.data(), &all, v & 1023, v >> 10, &c[0], &c[1], &c[2]);
        memcpy(&s_word_rgb[v], c, 4);
    }
    s_generation = generation;
    s_valid = true;
    return s_word_rgb.data();
}

// A PngRowFn: row y of the displayed area; 15-bit rows store four bytes a pixel (the row buffer
// has room for the last one's spare byte).
void display_row(void *ctx, uint32_t y, uint8_t *p) {
    const DisplayRows &d = *(const DisplayRows *)ctx;
    if (!d.word_rgb) {
        for (uint32_t x = 0; x < d.width; x++, p += 3) gpu_display_pixel_rgb(&d.info, x, y, &p[0], &p[1], &p[2]);
        return;
    }
    const uint16_t *row = gpu_get_vram_ptr() + ((d.info.y + y) & 511) * 1024;
    const uint32_t x0 = d.info.x & 1023;
    for (uint32_t x = 0; x < d.width; x++, p += 3) memcpy(p, &d.word_rgb[row[(x0 + x) & 1023] & 0x7FFF], 4);
}

// The displayed area as a PNG at path: null, or the refusal text.
const char *publish_display(const std::string &path, const GpuDisplayInfo &info, uint32_t w, uint32_t h) {
    DisplayRows rows{info, w, nullptr};
    if (!info.depth24 && !(rows.word_rgb = word_rgb_table())) return "alloc failed";
    return debug_png_publish_rows(path, w, h, display_row, &rows);
}

bool display_shown(const GpuDisplayInfo &info) { return !info.disabled && info.width && info.visible_height; }

void send_shot_reply(int id, const std::string &path, uint32_t w, uint32_t h, int scale) {
    char escaped[2048];
    json_escape_string(escaped, sizeof escaped, path.c_str());
    if (scale > 0)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id,
                              escaped, w, h, scale);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, escaped, w, h);
}

// screenshot_file and screenshot_hires at scale 1 (the software renderer's native size).
void write_display_shot(int id, const char *line, const char *default_name, bool hires) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (!display_shown(info)) return debug_server_send_fail(id, "display disabled");
    if (hires && info.depth24) return debug_server_send_fail(id, "24bpp scanout (unsupported)");
    gl_renderer_sync_cpu();   // OpenGL or Vulkan may hold the newer VRAM
    vk_renderer_sync_cpu();
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, default_name, &path, &error)) return debug_server_send_fail(id, error);
    const uint32_t w = info.width < kMaxShotWidth ? info.width : kMaxShotWidth;
    const uint32_t h = info.visible_height < kMaxShotHeight ? info.visible_height : kMaxShotHeight;
    if ((error = publish_display(path, info, w, h))) return debug_server_send_fail(id, error);
    send_shot_reply(id, path, w, h, hires ? 1 : 0);
}

// The lowest and highest frame the display ring holds ([0, 0] when it holds none).
void display_ring_span(uint32_t *lo, uint32_t *hi) {
    *lo = *hi = 0;
    bool any = false;
    for (uint32_t i = 0; i < DEBUG_DISPLAY_RING_SLOTS; i++) {
        const DebugDisplaySlot *slot = debug_display_ring_slot(i);
        if (!slot || !slot->valid) continue;
        if (!any || slot->frame < *lo) *lo = slot->frame;
        if (!any || slot->frame > *hi) *hi = slot->frame;
        any = true;
    }
}

// The GP0 word ring is not kept in this build: its span is [0, 0].
void send_capture_status(int id) {
    char escaped[1100];
    json_escape_string(escaped, sizeof escaped, s_capture_wide_path);
    uint32_t lo, hi;
    display_ring_span(&lo, &hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frozen\":%u,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\","
                          "\"wide_ok\":%u,\"display_ring\":[%u,%u],\"gp0_ring\":[0,0],\"frame\":%llu}",
                          id, s_capture_frozen, (unsigned long long)s_capture_mark_frame,
                          (unsigned long long)s_capture_mark_count, escaped, s_capture_wide_ok, lo, hi,
                          (unsigned long long)psx_frame_count());
}

}  // namespace

// Marks the current frame (freezes the GPU timeline and the GP0 ring) unless already frozen.
static void debug_server_capture_mark(void) {
    if (s_capture_frozen) return;
    s_capture_mark_count++;
    s_capture_mark_frame = psx_frame_count();
    snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "%s/capture_mark_%llu_wide.png",
             debug_shots_dir().c_str(), (unsigned long long)s_capture_mark_frame);
    gl_renderer_sync_cpu();
    s_capture_wide_ok = gr_wide_supported() && !write_wide_png(s_capture_wide_path, nullptr, nullptr) ? 1 : 0;
    s_capture_frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
}

int debug_server_captures_frozen(void) { return s_capture_frozen ? 1 : 0; }

static void debug_server_capture_release(void) {
    s_capture_frozen = 0;
    gpu_gp0_ring_set_frozen(0);
    present_image_ring_set_frozen(0);
    gpu_timeline_set_frozen(0);
}

void handle_screenshot_file(int id, const char *line) { write_display_shot(id, line, "psx_screenshot.png", false); }

// The widened picture while native-wide is engaged this frame, else the plain one.
void handle_screenshot(int id, const char *line) {
    if (gr_wide_supported() && ws_nw_extra() > 0) return handle_wide_shot(id, line);
    handle_screenshot_file(id, line);
}

void handle_screenshot_hires(int id, const char *line) {
    write_display_shot(id, line, "psx_screenshot_hires.png", true);
}

void handle_dump_buffer(int id, const char *line) {
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, "psx_buffer.png", &path, &error)) return debug_server_send_fail(id, error);
    int y;
    if (!debug_arg_int(id, line, "y", 0, 0, 511, &y)) return;   // rows past 511 wrap to the top
    GpuDisplayInfo info{};
    info.x = 0;
    info.y = (uint32_t)y;
    info.width = 512;
    info.visible_height = 240;
    info.frame_height = 240;
    if ((error = publish_display(path, info, 512, 240))) return debug_server_send_fail(id, error);
    char escaped[2048];
    json_escape_string(escaped, sizeof escaped, path.c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, escaped, y);
}

void handle_capture_mark(int id, const char *line) {
    char op[16] = "status";
    if (debug_arg_text(id, line, "op", op, sizeof op) < 0) return;
    if (strcmp(op, "mark") == 0) debug_server_capture_mark();
    else if (strcmp(op, "release") == 0) debug_server_capture_release();
    else if (strcmp(op, "status") != 0) return debug_server_send_fail(id, "op must be status|mark|release");
    send_capture_status(id);
}

namespace {

// Steps shared by display_ring_get and display_ring_aux: the slot that holds the frame, or null
// after the refusal was sent.
const DebugDisplaySlot *display_ring_request(int id, const char *line, int *frame, std::string *path) {
    if (!debug_arg_int(id, line, "frame", -1, INT_MIN, INT_MAX, frame)) return nullptr;
    if (*frame < 0) return debug_server_send_fail(id, "missing frame"), nullptr;
    char text[512];
    const int has_path = debug_arg_text(id, line, "path", text, sizeof text);
    if (has_path < 0) return nullptr;
    if (has_path == 0) return debug_server_send_fail(id, "missing path"), nullptr;
    const char *error = nullptr;
    if (!debug_shot_path(line, text, path, &error)) return debug_server_send_fail(id, error), nullptr;
    const DebugDisplaySlot *slot = debug_display_ring_slot((uint32_t)*frame);
    if (!slot) return debug_server_send_fail(id, "display ring not started"), nullptr;
    if (!slot->valid || slot->frame != (uint32_t)*frame)
        return debug_server_send_fail(id, "frame not in display ring"), nullptr;
    return slot;
}

}  // namespace

void handle_display_ring_get(int id, const char *line) {
    int frame;
    std::string path;
    const DebugDisplaySlot *slot = display_ring_request(id, line, &frame, &path);
    if (!slot) return;
    const uint32_t w = std::min<uint32_t>(slot->info.width, 640), h = std::min<uint32_t>(slot->info.visible_height, 512);
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint8_t *p = &rgb[((size_t)y * w + x) * 3];
            gpu_display_pixel_rgb_in((const uint16_t *)slot->pixels, &slot->info, x, y, &p[0], &p[1], &p[2]);
        }
    if (const char *error = debug_png_publish(path, rgb.data(), w, h)) return debug_server_send_fail(id, error);
    char escaped[1100];
    json_escape_string(escaped, sizeof escaped, path.c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"depth24\":%u}", id,
                          frame, escaped, w, h, slot->info.depth24 ? 1u : 0u);
}

void handle_display_ring_aux(int id, const char *line) {
    int frame;
    std::string path;
    const DebugDisplaySlot *slot = display_ring_request(id, line, &frame, &path);
    if (!slot) return;
    // Through the shots folder's own publication: a link planted under the name is not followed.
    if (const char *error = debug_shot_publish_bytes(path, slot->pixels, 1048576)) return debug_server_send_fail(id, error);
    char escaped[1100];
    json_escape_string(escaped, sizeof escaped, path.c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, escaped,
                          0x80000u);
}

// A thumbnail from the presented-image ring, by sequence number when one is given, else by frame.
void handle_present_image_ring_get(int id, const char *line) {
    gl_renderer_render_thread_sync("present_image_ring");
    int frame, sequence;
    char name[512];
    if (!debug_arg_int(id, line, "frame", -1, INT_MIN, INT_MAX, &frame) ||
        !debug_arg_int(id, line, "sequence", -1, INT_MIN, INT_MAX, &sequence))
        return;
    const int has_path = debug_arg_text(id, line, "path", name, sizeof name);
    if (has_path < 0) return;
    if ((frame < 0 && sequence < 0) || has_path == 0) return debug_server_send_fail(id, "need frame or sequence and path");
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, name, &path, &error)) return debug_server_send_fail(id, error);
    uint8_t *rgb = nullptr;
    int w = 0, h = 0;
    uint32_t found_frame = (uint32_t)(frame < 0 ? 0 : frame);
    const int held = sequence >= 0
                         ? present_image_ring_get_sequence_rgb((uint32_t)sequence, &rgb, &w, &h, &found_frame)
                         : present_image_ring_get_rgb(found_frame, &rgb, &w, &h);
    if (!held) return debug_server_send_fail(id, "image not in presented-image ring");
    error = debug_png_publish(path, rgb, (uint32_t)w, (uint32_t)h);
    std::free(rgb);
    if (error) return debug_server_send_fail(id, strstr(error, "shots folder") ? error : "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id,
                          found_frame, sequence, w, h);
}

namespace {

struct ArgbRows {
    const uint32_t *pixels;
    uint32_t width;
};

// A PngRowFn over 0xAARRGGBB pixels (alpha dropped).
void argb_row(void *ctx, uint32_t y, uint8_t *p) {
    const ArgbRows &a = *(const ArgbRows *)ctx;
    const uint32_t *row = a.pixels + (size_t)y * a.width;
    for (uint32_t x = 0; x < a.width; x++, p += 3) {
        p[0] = (uint8_t)(row[x] >> 16);
        p[1] = (uint8_t)(row[x] >> 8);
        p[2] = (uint8_t)row[x];
    }
}

// An image of a source written as PNG at the request's path: the refusal text, or null.
const char *publish_argb(const char *line, const char *name, const uint32_t *pixels, int w, int h) {
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, name, &path, &error)) return error;
    ArgbRows rows{pixels, (uint32_t)w};
    return debug_png_publish_rows(path, (uint32_t)w, (uint32_t)h, argb_row, &rows);
}

}  // namespace

void handle_host_osd_shot(int id, const char *line) {
    char path[512];
    const int has_path = debug_arg_text(id, line, "path", path, sizeof path);
    if (has_path < 0) return;
    if (has_path == 0) return debug_server_send_fail(id, "need path");
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.osd_image || !host.osd_image(&pixels, &w, &h) || !pixels || w <= 0 || h <= 0)
        return debug_server_send_fail(id, "no host OSD text image");
    if (const char *error = publish_argb(line, path, pixels, w, h))
        return debug_server_send_fail(id, strstr(error, "shots folder") ? error : "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

// The save-state menu and the rewind strip draw their images only while open.
void handle_overlay_image(int id, const char *line) {
    char panel[32], path[1024];
    const int has_panel = debug_arg_text(id, line, "panel", panel, sizeof panel);
    const int has_path = has_panel < 0 ? 0 : debug_arg_text(id, line, "path", path, sizeof path);
    if (has_panel < 0 || has_path < 0) return;
    if (!has_panel || !has_path) return debug_server_send_fail(id, "panel and path required");
    const bool save_states = strcmp(panel, "save_states") == 0;
    if (!save_states && strcmp(panel, "rewind") != 0)
        return debug_server_send_fail(id, "panel must be save_states or rewind");
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    const int shown = save_states ? psx_savestate_menu_overlay_image(&pixels, &w, &h)
                                  : psx_rewind_overlay_image(&pixels, &w, &h);
    if (!shown || !pixels || w <= 0 || h <= 0 || w > 2048 || h > 2048)
        return debug_server_send_fail(id, "overlay is not open");
    if (const char *error = publish_argb(line, path, pixels, w, h))
        return debug_server_send_fail(id, strstr(error, "shots folder") ? error : "overlay PNG write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

// Staged for the next present, which writes the file; a client polls "seq" until it grows.
void handle_present_shot(int id, const char *line) {
    char name[512] = "";
    if (debug_arg_text(id, line, "path", name, sizeof name) < 0) return;
    if (!name[0]) std::snprintf(name, sizeof name, "psx_present_shot.png");
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, name, &path, &error)) return debug_server_send_fail(id, error);
    // "then" names a second shot, of the present right after the first one's.
    char then[512] = "";
    std::string then_path;
    const int has_then = debug_arg_text(id, line, "then", then, sizeof then);
    if (has_then < 0) return;
    const bool pair = has_then > 0;
    if (pair && !then[0]) return debug_server_send_fail(id, "then must name a file");
    if (pair && !debug_shot_path("{}", then, &then_path, &error)) return debug_server_send_fail(id, error);
    // The shot is written at a later present: a folder it cannot be written into (missing, or
    // reached through a link) is refused now rather than staged.
    if ((error = debug_shot_folder_check(path)) || (pair && (error = debug_shot_folder_check(then_path))))
        return debug_server_send_fail(id, error);
    const DebugHostHooks &host = debug_host_hooks();
    const bool staged = pair ? host.present_shot_request_pair && host.present_shot_request_pair(name, then)
                             : host.present_shot_request && host.present_shot_request(name);
    if (!staged || !host.present_shot_seq)
        return debug_server_send_fail(
            id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    char escaped[1100];
    json_escape_string(escaped, sizeof escaped, path.c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%u}", id, escaped,
                          (unsigned)host.present_shot_seq());
}

namespace {

// A PngRowFn over 0xAARRGGBB pixels written as grey from their alpha.
void alpha_row(void *ctx, uint32_t y, uint8_t *p) {
    const ArgbRows &a = *(const ArgbRows *)ctx;
    const uint32_t *row = a.pixels + (size_t)y * a.width;
    for (uint32_t x = 0; x < a.width; x++, p += 3) p[0] = p[1] = p[2] = (uint8_t)(row[x] >> 24);
}

// Pixels of a wide surface dump, or empty when the allocation is refused.
std::vector<uint32_t> pixel_buffer(size_t n) {
    try {
        return std::vector<uint32_t>(n);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

}  // namespace

const char *write_wide_png(const char *path, int *out_width, int *out_height) {
    const int extra = ws_nw_extra();
    if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (!display_shown(info)) return "display disabled";
    const int scale = std::max(gr_scale(), 1);
    const int w = ((int)info.width + extra) * scale, h = (int)info.visible_height * scale;
    std::vector<uint32_t> pixels = pixel_buffer((size_t)w * h);
    if (pixels.empty()) return "alloc failed";
    if (gr_render_wide_display(pixels.data(), w * 4, (int)info.x, (int)info.y, (int)info.visible_height) < 1)
        return "no wide surface for displayed buffer";
    ArgbRows rows{pixels.data(), (uint32_t)w};
    if (const char *error = debug_png_publish_rows(path, (uint32_t)w, (uint32_t)h, argb_row, &rows)) return error;
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
    return nullptr;
}

void handle_wide_shot(int id, const char *line) {
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, "psx_wide.png", &path, &error)) return debug_server_send_fail(id, error);
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return debug_server_send_fail(id, "active backend has no wide compositor");
    int w = 0, h = 0;
    if ((error = write_wide_png(path.c_str(), &w, &h))) return debug_server_send_fail(id, error);
    send_shot_reply(id, path, (uint32_t)w, (uint32_t)h, 0);
}

void handle_screenshot_wide_hires(int id, const char *line) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || !info.visible_height) return debug_server_send_fail(id, "display disabled");
    std::string path;
    const char *error = nullptr;
    if (!debug_shot_path(line, "psx_screenshot_wide_hires.png", &path, &error)) return debug_server_send_fail(id, error);
    gl_renderer_sync_cpu();
    const int d = std::max(gr_scale(), 1);
    int base_x;
    if (!debug_arg_int(id, line, "base_x", (int)info.x, INT_MIN, INT_MAX, &base_x)) return;
    const uint64_t want = (uint64_t)d * d * (info.y + info.visible_height) * (uint64_t)std::max(ws_nw_present_width(), 0);
    const size_t capacity = want >= 0x4000001u && want <= 0xFFFFFFFu ? (size_t)want : 0x4000000u;
    std::vector<uint32_t> pixels = pixel_buffer(capacity);
    if (pixels.empty()) return debug_server_send_fail(id, "alloc failed");
    int w = 0, h = 0;
    if (gr_wide_dump_full(pixels.data(), (int)capacity, &w, &h, base_x) <= 0 || w <= 0 || h <= 0)
        return debug_server_send_fail(id, "no wide surface (native-wide not engaged?)");
    const int top = d * (int)info.y;
    const int rows_n = std::min(d * (int)info.visible_height, h - top);
    if (rows_n <= 0) return debug_server_send_fail(id, "display band outside the surface");
    ArgbRows rows{pixels.data() + (size_t)top * w, (uint32_t)w};
    if ((error = debug_png_publish_rows(path, (uint32_t)w, (uint32_t)rows_n, argb_row, &rows)))
        return debug_server_send_fail(id, error);
    send_shot_reply(id, path, (uint32_t)w, (uint32_t)rows_n, d);
}

void handle_wide_full(int id, const char *line) {
    std::string path;
    const char *error = nullptr;
    int base_x, alpha;
    if (!debug_arg_int(id, line, "base_x", 0, INT_MIN, INT_MAX, &base_x) ||
        !debug_arg_int(id, line, "alpha", 0, INT_MIN, INT_MAX, &alpha))
        return;
    if (!debug_shot_path(line, "psx_wide_full.png", &path, &error)) return debug_server_send_fail(id, error);
    gl_renderer_sync_cpu();
    constexpr int kCapacity = 0x400000;
    std::vector<uint32_t> pixels = pixel_buffer(kCapacity);
    if (pixels.empty()) return debug_server_send_fail(id, "alloc failed");
    int w = 0, h = 0;
    if (gr_wide_dump_full(pixels.data(), kCapacity, &w, &h, base_x) <= 0 || w <= 0 || h <= 0)
        return debug_server_send_fail(id, "no wide surface (SW backend? native-wide engaged?)");
    ArgbRows rows{pixels.data(), (uint32_t)w};
    const PngRowFn row = alpha ? alpha_row : argb_row;
    if ((error = debug_png_publish_rows(path, (uint32_t)w, (uint32_t)h, row, &rows))) return debug_server_send_fail(id, error);
    send_shot_reply(id, path, (uint32_t)w, (uint32_t)h, 0);
}
