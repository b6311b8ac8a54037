// The drawing side's rings as listings, oldest first, each entry a fixed-position array (the
// PGXP word misses an object): the GPU timeline by frame window, the OpenGL renderer's present
// and VRAM coherence rings, and the precise-geometry word misses. Entries already overwritten
// are skipped; a listing cut by its buffer still closes its brackets.
#include <SDL3/SDL_timer.h>

#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "debug_server_reply.h"
#include "debug_video_commands.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "pgxp.h"

namespace {

using ull = unsigned long long;

constexpr uint64_t kTimelineRing = 32768;
constexpr size_t kTimelineReply = 0x50100, kTimelineStop = 327807;
constexpr int kTimelineListed = 4096;

// A listing buffer of size bytes, or false after the refusal.
bool listing(int id, std::vector<char> *buf, size_t size, const char *refusal) {
    try {
        buf->resize(size);
    } catch (const std::bad_alloc &) {
        debug_server_send_fail(id, refusal);
        return false;
    }
    (*buf)[0] = 0;
    return true;
}

// Appends one formatted entry below stop: false when it would not fit (the entry is dropped).
bool append(std::vector<char> *buf, size_t *used, size_t stop, const char *fmt, ...) PSX_PRINTF(4, 5);
bool append(std::vector<char> *buf, size_t *used, size_t stop, const char *fmt, ...) {
    if (*used >= stop) return false;
    va_list ap;
    va_start(ap, fmt);
    const int k = std::vsnprintf(buf->data() + *used, buf->size() - *used, fmt, ap);
    va_end(ap);
    if (k < 0 || (size_t)k >= buf->size() - *used) {
        (*buf)[*used] = 0;
        return false;
    }
    *used += (size_t)k;
    return true;
}

const char *present_kind(uint8_t k) {
    static const char *const kNames[6] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    return k < 6 ? kNames[k] : "?";
}

const char *coherence_kind(uint8_t k) {
    static const char *const kNames[12] = {"?",    "flush",  "fill",   "copy_src", "copy", "draw",
                                           "pack", "ensure", "present", "upload",  "peek", "diff"};
    return k < 12 ? kNames[k] : "?";
}

const char *miss_reason(uint8_t r) {
    static const char *const kNames[5] = {"?", "untracked", "mismatch", "partial", "no_z"};
    return r < 5 ? kNames[r] : "?";
}

}  // namespace

// Events of the frames from..to ("to" the newest event's frame, "from" 7 before it) among the
// ring's last 32768, at most 4096 of them.
void handle_gpu_timeline(int id, const char *line) {
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEntry e{};
    const uint32_t newest = total && gpu_timeline_get(total - 1, &e) ? e.frame : 0;
    int to, from;
    if (!video_arg(id, line, "to", INT_MIN, &to) || !video_arg(id, line, "from", INT_MIN, &from)) return;
    if (to == INT_MIN) to = (int)newest;
    if (from == INT_MIN) from = to - 7;
    if (from < 0) from = 0;
    if (to < from) return debug_server_send_fail(id, "to < from");
    std::vector<char> buf;
    if (!listing(id, &buf, kTimelineReply, "alloc failed")) return;
    const uint64_t first = total > kTimelineRing ? total - kTimelineRing : 0;
    uint32_t oldest = newest;
    bool have_oldest = false, truncated = false;
    size_t used = 0;
    int listed = 0;
    for (uint64_t i = first; i < total && used <= kTimelineStop; i++) {
        if (listed == kTimelineListed) {
            truncated = true;
            break;
        }
        if (!gpu_timeline_get(i, &e)) continue;
        if (!have_oldest) oldest = e.frame, have_oldest = true;
        if ((int64_t)e.frame < from || (int64_t)e.frame > to) continue;
        if (!append(&buf, &used, kTimelineReply, "%s[%llu,%llu,%u,\"%s\",%u,%u]", listed ? "," : "", (ull)i,
                    (ull)e.cycle, e.frame, gpu_timeline_kind_name(e.kind), e.a, e.b))
            break;
        listed++;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[%s],\"truncated\":%s}",
                          id, (ull)total, oldest, newest, buf.data(), truncated ? "true" : "false");
}

// The last n GL present records (1..4096, 300 unless asked).
void handle_gl_present_ring(int id, const char *line) {
    int n;
    if (!debug_arg_int_clamped(id, line, "n", 300, 1, 4096, &n)) return;
    const size_t size = (size_t)n * 112 + 96, stop = (size_t)n * 112 - 64;
    std::vector<char> buf;
    if (!listing(id, &buf, size, "alloc failed")) return;
    const uint64_t total = gl_renderer_pres_total();
    size_t used = 0;
    bool comma = false;
    for (uint64_t i = total > (uint64_t)n ? total - (uint64_t)n : 0; i < total; i++) {
        GlPresentRecord r{};
        if (!gl_renderer_pres_get(i, &r)) continue;
        if (!append(&buf, &used, stop, "%s[%llu,%u,\"%s\",%u,[%u,%u,%u,%u],[%u,%u,%u,%u],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                    comma ? "," : "", (ull)i, r.frame, present_kind(r.path), r.ms, r.src[0], r.src[1], r.src[2],
                    r.src[3], r.dst[0], r.dst[1], r.dst[2], r.dst[3], r.win_rgb[0], r.win_rgb[1], r.win_rgb[2],
                    r.gl_error, r.src_rgb[0], r.src_rgb[1], r.src_rgb[2], r.src_valid))
            break;
        comma = true;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%llu,\"events\":[%s]}", id, (ull)total,
                          (ull)SDL_GetTicks(), buf.data());
}

// The last n coherence events (1..8192, 200 unless asked), with "frame_min" only those of that
// frame or later. The listing may fill (n + 1) x 64 bytes; 128 more stay free for the last entry,
// so that one record is always listed.
void handle_gl_coh_ring(int id, const char *line) {
    int n;
    if (!debug_arg_int_clamped(id, line, "n", 200, 1, 8192, &n)) return;
    int frame_min;
    if (!video_arg(id, line, "frame_min", -1, &frame_min)) return;
    const size_t stop = ((size_t)n + 1) * 64, size = stop + 128;
    std::vector<char> buf;
    if (!listing(id, &buf, size, "alloc failed")) return;
    const uint64_t total = gl_renderer_coh_total();
    size_t used = 0;
    bool comma = false;
    for (uint64_t i = total > (uint64_t)n ? total - (uint64_t)n : 0; i < total; i++) {
        uint8_t r[16];
        if (!gl_renderer_coh_get(i, r)) continue;
        uint32_t frame;
        int16_t x0, y0, x1, y1;
        std::memcpy(&frame, r, 4);
        std::memcpy(&x0, r + 6, 2);
        std::memcpy(&y0, r + 8, 2);
        std::memcpy(&x1, r + 10, 2);
        std::memcpy(&y1, r + 12, 2);
        if (frame_min >= 0 && frame < (uint32_t)frame_min) continue;
        if (!append(&buf, &used, stop, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", comma ? "," : "", (ull)i, frame,
                    coherence_kind(r[4]), x0, y0, x1 - x0 + 1, y1 - y0 + 1))
            break;
        comma = true;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[%s]}", id, (ull)total, buf.data());
}

// The newest "count" word misses still held (256 unless asked; a negative count lists none).
void handle_pgxp_miss_ring(int id, const char *line) {
    PgxpWordMiss *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &capacity);
    int count;
    if (!video_arg(id, line, "count", 256, &count)) return;
    uint64_t shown = count < 0 || !ring ? 0 : total;
    if (shown > capacity) shown = capacity;
    if (shown > (uint64_t)(count < 0 ? 0 : count)) shown = (uint64_t)count;
    std::vector<char> buf;
    if (!listing(id, &buf, (size_t)shown * 160 + 256, "oom")) return;
    size_t used = 0;
    for (uint64_t i = total - shown; i < total; i++) {
        const PgxpWordMiss &m = ring[i % capacity];
        if (!append(&buf, &used, buf.size(),
                    "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
                    "\"live\":%u,\"reason\":\"%s\"}",
                    i + shown == total ? "" : ",", (ull)m.seq, m.address, m.packet, m.shadow, m.flags, m.live,
                    miss_reason(m.reason)))
            break;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[%s]}", id, (ull)total, buf.data());
}
