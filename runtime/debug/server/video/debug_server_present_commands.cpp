// Presentation commands: the present cadence kept by the video telemetry, the host's present
// ring and the Vulkan presenter's per-present records.
#include <climits>
#include <cstdio>
#include <vector>

#include "debug_host_hooks.h"
#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "gpu_renderer_contexts.h"
#include "video_telemetry.h"

void handle_perf(int id, const char *line) {
    char text[512];
    int window_ms, reset;
    if (!debug_arg_int(id, line, "window_ms", 0, INT_MIN, INT_MAX, &window_ms) ||
        !debug_arg_int(id, line, "reset", 0, INT_MIN, INT_MAX, &reset))
        return;
    psx_video_telemetry_cadence_json(window_ms, reset, text, sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

// The newest "count" Vulkan present records (60 unless asked; at most the 256 kept), oldest first.
void handle_vk_perf(int id, const char *line) {
    static char text[49152];
    int count;
    if (!debug_arg_int(id, line, "count", 60, 0, INT_MAX, &count)) return;   // more than 256: the 256 kept
    vk_perf_json(text, (int)sizeof text, (unsigned)count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, text);
}

// The last n present records (1..4096, 300 unless asked), oldest first; the listing stops short
// of its buffer rather than writing past it.
void handle_present_ring(int id, const char *line) {
    const DebugHostHooks &host = debug_host_hooks();
    int n;
    if (!debug_arg_int_clamped(id, line, "n", 300, 1, 4096, &n)) return;
    const uint64_t total = host.present_ring_total ? host.present_ring_total() : 0;
    static const char *const kNames[4] = {"blank", "native43", "wide", "canonical"};
    const size_t size = (size_t)n * 128 + 96, stop = (size_t)n * 128 - 32;
    std::vector<char> buf;
    try {
        buf.resize(size);
    } catch (const std::bad_alloc &) {
        return debug_server_send_fail(id, "alloc failed");
    }
    size_t used = 0;
    const uint64_t first = total > (uint64_t)n ? total - (uint64_t)n : 0;
    bool comma = false;
    for (uint64_t i = first; i < total && used < stop && host.present_ring_get; i++) {
        DebugPresentRecord r{};
        if (!host.present_ring_get(i, &r)) continue;
        const int k = std::snprintf(buf.data() + used, size - used,
                                    "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%d,%u,%u,%u,%u]", comma ? "," : "",
                                    (unsigned long long)i, r.frame, r.kind < 4 ? kNames[r.kind] : "?",
                                    r.geometry[2], r.geometry[0], r.geometry[1], r.values[1], r.values[2],
                                    r.values[0], r.age, r.geometry[3], r.counters[0], r.counters[1], r.flag);
        if (k < 0 || (size_t)k >= size - used) break;
        used += (size_t)k;
        comma = true;
    }
    buf[used] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[%s]}", id,
                          (unsigned long long)total, buf.data());
}
