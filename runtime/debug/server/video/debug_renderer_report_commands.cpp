// Reports of the presentation path: frame blending, the batching sites, HD movie frames and
// texture uploads, frame generation, the render thread and the present-image ring.
#include <cstdio>
#include <string>

#include "debug_server_reply.h"
#include "debug_video_commands.h"
#include "gl_renderer.h"
#include "gl_renderer_frame_gen.h"
#include "gpu_fmv_hd.h"
#include "gpu_hd_textures.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "present_image_ring.h"

namespace {

using ull = unsigned long long;

constexpr int kSitesPerKind = 128;
constexpr size_t kSitesReply = 8192, kSitesStop = 8128;

// The kind's [site, count] pairs after text, until the text reaches the stop.
void append_sites(std::string *text, int untextured) {
    int codes[kSitesPerKind];
    uint64_t counts[kSitesPerKind];
    const int n = gl_renderer_batch_sites(untextured, codes, counts, kSitesPerKind);
    for (int i = 0; i < n && text->size() < kSitesStop; i++) {
        char pair[48];
        std::snprintf(pair, sizeof pair, "%s[%d,%llu]", i ? "," : "", codes[i], (ull)counts[i]);
        *text += pair;
    }
}

// A service's members, or the fallback member when it wrote nothing (or did not fit).
const char *members_or(const char *text, int len, int size, const char *fallback) {
    return len > 0 && len < size && text[0] ? text : fallback;
}

}  // namespace

void handle_gl_interp(int id, const char *) {
    int enabled = 0, suspended = 0, history = 0, source = 0, period = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&source, &period, &captures, &duplicates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                          "\"duplicates\":%llu}",
                          id, enabled, suspended, history, host_hz, target_hz, (ull)swaps, source ? "flip" : "vblank",
                          (unsigned)period, (ull)captures, (ull)duplicates);
}

void handle_batch_sites(int id, const char *) {
    std::string text;
    text.reserve(kSitesReply);
    text = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"tex\":[";
    append_sites(&text, 0);
    text += "],\"flat\":[";
    append_sites(&text, 1);
    text += "]}";
    debug_server_send_line(text.c_str());
}

// The HD movie frames live with the HD textures, not in the renderer. The members take about
// 400 bytes; a text cut by its buffer is left out rather than sent broken.
void handle_fmv_hd(int id, const char *) {
    char text[2048];
    const int len = gpu_fmv_hd_debug_json(text, sizeof text);
    const bool whole = len > 0 && (size_t)len < sizeof text;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, whole ? "," : "", whole ? text : "");
}

void handle_hd_uploads(int id, const char *line) {
    static char text[16384];
    int x, y;
    if (!video_arg(id, line, "x", 0, &x) || !video_arg(id, line, "y", 0, &y)) return;
    const int count = gpu_hd_textures_debug_uploads_at(x, y, text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, count, text);
}

void handle_frame_gen(int id, const char *) {
    char text[4096];
    const int len = gl_renderer_frame_gen_json(text, (int)sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members_or(text, len, (int)sizeof text, "\"enabled\":0"));
}

void handle_render_thread(int id, const char *) {
    char text[4096];
    const int len = gl_renderer_render_thread_json(text, (int)sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members_or(text, len, (int)sizeof text, "\"active\":0"));
}

// The render thread finishes its queued work first, so the ring holds every image it was given.
void handle_present_image_ring_stats(int id, const char *) {
    gl_renderer_render_thread_sync("present_image_ring");
    uint32_t oldest = 0, newest = 0, oldest_seq = 0, newest_seq = 0;
    int count = 0;
    present_image_ring_span(&oldest, &newest, &count);
    present_image_ring_sequence_span(&oldest_seq, &newest_seq);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,"
                          "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":600,\"height\":120}",
                          id, oldest, newest, count, oldest_seq, newest_seq, present_image_ring_frozen());
}
